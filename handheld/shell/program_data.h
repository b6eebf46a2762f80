#pragma once
// The made-up content of the shell's programs: a week of appointments,
// an address book, a mailbox and a task list. Fixed, so that every run and
// every test sees the same screens.
#include <cstdint>

struct Appointment {
  int32_t weekday;       // 0 Sunday to 6 Saturday: the pattern repeats every week
  int32_t startMinute;   // minutes after midnight
  int32_t endMinute;
  const char* title;
  const char* location;
  const char* note;
};

struct Contact {
  const char* name;      // "Last, First", the order the list is sorted in
  const char* company;
  const char* phone;
  char phoneKind;        // 'w' work, 'm' mobile, 'h' home
  const char* email;
};

struct Message {
  const char* from;
  const char* subject;
  const char* received;  // as the list shows it
  bool unread;           // at start
  const char* body;
};

struct TaskEntry {
  const char* subject;
  bool highPriority;
  const char* due;
  bool done;             // at start
};

extern const Appointment APPOINTMENTS[];
extern const int32_t APPOINTMENT_COUNT;
extern const Contact CONTACTS[];
extern const int32_t CONTACT_COUNT;
extern const Message MESSAGES[];
extern const int32_t MESSAGE_COUNT;
extern const TaskEntry TASKS[];
extern const int32_t TASK_COUNT;
