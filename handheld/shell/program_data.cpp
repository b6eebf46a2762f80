/*
 * Defines the fixed tables that the programs show, each with its number of entries beside it. The
 * inbox uses its row number directly as the index, so the order of the messages here is the order
 * on screen. The tables are constant: what the user changes, such as a message being read, is kept
 * in the programs' state, which copies its starting value from here. Including the header matters,
 * since its extern declarations are what make these const objects visible to other files.
 */
#include "handheld/shell/program_data.h"

#include <iterator>

// Times are written as hours * 60 + minutes, so 17 * 60 + 30 is 1050, or 17:30. Entries run by
// weekday and then by start time, and none overlap within a day. An empty note means there is
// none.
const Appointment APPOINTMENTS[] = {
    {0, 17 * 60, 18 * 60 + 30, "Dinner with the family", "Home", "Bring dessert."},
    {1, 9 * 60, 9 * 60 + 30, "Team meeting", "Room 4", "Weekly status round."},
    {1, 12 * 60 + 30, 13 * 60 + 30, "Lunch with Anna", "Harbour Cafe", ""},
    {1, 15 * 60, 16 * 60, "Budget review", "Room 2", "Bring the Q1 figures."},
    {2, 10 * 60, 10 * 60 + 30, "Dentist", "Harbour Clinic", "Check-up."},
    {2, 14 * 60, 15 * 60 + 30, "Supplier call", "Phone", "Dial-in number in the invite."},
    {2, 17 * 60 + 30, 18 * 60, "Pick up prints", "Photo shop", ""},
    {3, 8 * 60 + 30, 9 * 60, "Gym", "Sports centre", ""},
    {3, 11 * 60, 12 * 60, "Design review", "Room 1", "New case colours."},
    {3, 16 * 60, 17 * 60, "Interview: J. Ortiz", "Room 3", "Second round."},
    {4, 9 * 60 + 30, 11 * 60, "Training: sync set-up", "Lab", ""},
    {4, 13 * 60, 13 * 60 + 30, "One-to-one with Sam", "Room 4", ""},
    {5, 10 * 60, 11 * 60, "Release planning", "Room 2", "Agree the dates."},
    {5, 16 * 60 + 30, 18 * 60, "Sailing club drinks", "Marina", ""},
    {6, 10 * 60, 12 * 60, "Market with the kids", "Old Town", ""},
};
// The size can be taken only here, where the initializer fixes it; the header declares the array
// without one. Adding an entry updates the count by itself.
const int32_t APPOINTMENT_COUNT = static_cast<int32_t>(std::size(APPOINTMENTS));

// Sorted by surname, with a different first letter for each entry; Q, U, V, X, Y and Z have none.
// The company is empty for exactly those whose number is not a work number.
const Contact CONTACTS[] = {
    {"Abbott, Claire", "Northwind Traders", "555-0142", 'w', "claire@northwind.example"},
    {"Baker, Tom", "", "555-0188", 'm', "tom.baker@mail.example"},
    {"Castillo, Maria", "Harbour Clinic", "555-0107", 'w', "m.castillo@clinic.example"},
    {"Dubois, Henri", "Fabrikam", "555-0163", 'w', "henri@fabrikam.example"},
    {"Evans, Sarah", "", "555-0121", 'h', "sarah.evans@mail.example"},
    {"Fischer, Jan", "Contoso", "555-0190", 'w', "jan.fischer@contoso.example"},
    {"Garcia, Luis", "", "555-0134", 'm', "luis@mail.example"},
    {"Hughes, Emma", "Lakeside School", "555-0156", 'w', "e.hughes@school.example"},
    {"Ito, Kenji", "Contoso", "555-0111", 'w', "kenji.ito@contoso.example"},
    {"Jensen, Mette", "", "555-0175", 'm', "mette@mail.example"},
    {"Kowalski, Piotr", "Fabrikam", "555-0129", 'w', "piotr@fabrikam.example"},
    {"Lambert, Anna", "", "555-0148", 'm', "anna.lambert@mail.example"},
    {"Murphy, Sean", "Marina Sailing Club", "555-0167", 'w', "sean@marina.example"},
    {"Novak, Eva", "", "555-0115", 'h', "eva.novak@mail.example"},
    {"Ortiz, Julia", "", "555-0182", 'm', "julia.ortiz@mail.example"},
    {"Patel, Ravi", "Northwind Traders", "555-0139", 'w', "ravi@northwind.example"},
    {"Rossi, Marco", "", "555-0153", 'm', "marco.rossi@mail.example"},
    {"Schmidt, Lena", "Contoso", "555-0171", 'w', "lena.schmidt@contoso.example"},
    {"Taylor, Sam", "Fabrikam", "555-0126", 'w', "sam@fabrikam.example"},
    {"Weber, Paul", "", "555-0194", 'h', "paul.weber@mail.example"},
};
// Also feeds the line on the Today screen, which reads "20 contacts" with this table.
const int32_t CONTACT_COUNT = static_cast<int32_t>(std::size(CONTACTS));

// New messages belong at the top, because the received text is only displayed and nothing in the
// inbox sorts by it. The first two start unread, so the summary begins as "2 unread messages".
// Adjacent string pieces are joined as they stand, so each piece needs its own space at the break.
const Message MESSAGES[] = {
    {"Anna Lambert", "Lunch on Monday?", "10:12", true,
     "Hi! Are we still on for lunch on Monday? The Harbour Cafe has a new menu and I "
     "would love to try it. Half past twelve suits me best.\n\nAnna"},
    {"Sam Taylor", "Release dates", "09:47", true,
     "Here is the draft plan for the next release. Please look at the dates before "
     "Friday's meeting and tell me if anything clashes with the training week."},
    {"Harbour Clinic", "Appointment reminder", "Yesterday", false,
     "This is a reminder of your appointment on Tuesday at 10:00. Please arrive a few "
     "minutes early. Call 555-0107 if you need to change the time."},
    {"Sean Murphy", "Club newsletter", "Fri", false,
     "Spring season starts in two weeks. The slipway has been repaired and the new "
     "dinghies arrive on Saturday. Drinks at the marina on Friday evening."},
    {"Jan Fischer", "Sync cable", "Thu", false,
     "The replacement cradle is on its way. Until it arrives, the serial cable in the "
     "lab drawer works with the same settings."},
    {"Lena Schmidt", "Photos from the trip", "Wed", false,
     "I put the photos from the trip on the shared drive. The prints should be ready "
     "at the photo shop on Tuesday afternoon."},
    {"Ravi Patel", "Order 4471 shipped", "3/4", false,
     "Your order 4471 has shipped and should arrive within three working days."},
};
// Bounds the inbox list, the unread flags made at reset and the check before a message is opened.
const int32_t MESSAGE_COUNT = static_cast<int32_t>(std::size(MESSAGES));

// The due text is shown wording, not a date, and is empty for tasks without one. Two of the seven
// start as done.
const TaskEntry TASKS[] = {
    {"Send the Q1 figures to Sam", true, "Due: Today", false},
    {"Book the car service", false, "Due: Fri", false},
    {"Renew club membership", false, "Due: 3/31", false},
    {"Buy a birthday present for Eva", true, "Due: Sat", false},
    {"Back up the handheld", false, "", true},
    {"Return library books", false, "Due: Mon", true},
    {"Call the plumber", false, "", false},
};
const int32_t TASK_COUNT = static_cast<int32_t>(std::size(TASKS));
