// Getting around the shell: Today's entries, the hardware buttons, the
// Windows key, the Start menu, "ok", and the list programs' own input.
#include "tests/unit/handheld/shell_test_support.h"

namespace {

constexpr uint8_t VK_ACTION = 0x86;
constexpr uint8_t VK_LWIN = 0x5B;

struct EntryCase {
  int32_t entry;
  ProgramId program;
  uint8_t button;
};

constexpr EntryCase ENTRIES[] = {
    {0, ProgramId::Calendar, 0xC1}, {1, ProgramId::Contacts, 0xC2}, {2, ProgramId::Inbox, 0xC3},
    {3, ProgramId::Tasks, 0xC4},    {4, ProgramId::Notes, 0xC5},
};

int32_t EntryCentreY(int32_t entry) { return 92 + 19 + 38 * entry; }

TEST(ShellNavigation, TapOnTodayEntryOpensItsProgram) {
  for (const EntryCase& c : ENTRIES) {
    SCOPED_TRACE(static_cast<int>(c.entry));
    ShellDriver tapped;
    Frame today = tapped.Render();
    tapped.Tap(120, EntryCentreY(c.entry));
    EXPECT_EQ(tapped.program(), c.program);
    Frame opened = tapped.Render();
    EXPECT_NE(opened, today);

    // The same program started from its hardware button looks the same.
    ShellDriver pressed;
    pressed.Button(c.button);
    EXPECT_EQ(pressed.program(), c.program);
    EXPECT_EQ(pressed.Render(), opened);
  }
}

TEST(ShellNavigation, PenLiftedElsewhereOpensNothing) {
  ShellDriver driver;
  driver.Pen(PenAction::Down, 120, EntryCentreY(0));
  driver.Pen(PenAction::Move, 120, EntryCentreY(2));
  driver.Pen(PenAction::Up, 120, EntryCentreY(2));
  EXPECT_EQ(driver.program(), ProgramId::Today);
}

TEST(ShellNavigation, ArrowsMoveTheHighlightAndActionOpensIt) {
  ShellDriver driver;
  Frame start = driver.Render();
  driver.Key(0x28);  // down
  Frame moved = driver.Render();
  EXPECT_NE(moved, start);
  driver.Key(0x28);
  driver.Key(0x26);  // up
  driver.Key(0x28);
  // The action key arrives as the viewer sends it, behind the Windows key.
  driver.Button(VK_ACTION);
  EXPECT_EQ(driver.program(), ProgramId::Inbox);

  ShellDriver second;
  second.Key(0x26);  // up at the top stays on the first entry
  second.Key(0x0D);  // Return opens like the action key
  EXPECT_EQ(second.program(), ProgramId::Calendar);
}

TEST(ShellNavigation, HardwareButtonsStartProgramsFromAnywhere) {
  ShellDriver driver;
  for (const EntryCase& c : ENTRIES) {
    driver.Button(c.button);
    EXPECT_EQ(driver.program(), c.program);
  }
  // The application keys alone (no Windows key) do the same.
  ShellKey(driver.shell(), 0xC2, true);
  EXPECT_EQ(driver.program(), ProgramId::Contacts);
}

TEST(ShellNavigation, WindowsKeyAloneShowsToday) {
  ShellDriver driver;
  Frame today = driver.Render();
  driver.Button(0xC5);
  driver.Key(0x41);  // some typing in Notes
  driver.Render();
  driver.Key(VK_LWIN);
  EXPECT_EQ(driver.program(), ProgramId::Today);
  EXPECT_EQ(driver.Render(), today);
}

TEST(ShellNavigation, StartMenuOpensProgramsAndClosesOnATapOutside) {
  ShellDriver driver;
  Frame today = driver.Render();
  driver.Tap(30, 12);
  EXPECT_TRUE(ShellStartMenuShown(driver.shell()));
  EXPECT_NE(driver.Render(), today);
  driver.Tap(200, 280);  // outside the menu
  EXPECT_FALSE(ShellStartMenuShown(driver.shell()));
  EXPECT_EQ(driver.program(), ProgramId::Today);
  EXPECT_EQ(driver.Render(), today);

  driver.Tap(30, 12);
  driver.Tap(60, 25 + 4 + 2 * 20 + 10);  // third item: Contacts
  EXPECT_EQ(driver.program(), ProgramId::Contacts);
  EXPECT_FALSE(ShellStartMenuShown(driver.shell()));

  driver.Tap(30, 12);
  driver.Key(0x26);  // from Contacts up to Calendar
  driver.Key(VK_ACTION);
  EXPECT_EQ(driver.program(), ProgramId::Calendar);
}

TEST(ShellNavigation, OkClosesAnOpenEntryThenTheProgram) {
  ShellDriver driver;
  driver.Button(0xC3);
  Frame list = driver.Render();
  driver.Tap(120, 48 + 16);  // the first message
  Frame message = driver.Render();
  EXPECT_NE(message, list);
  driver.Tap(225, 12);  // ok
  EXPECT_EQ(driver.program(), ProgramId::Inbox);
  Frame back = driver.Render();
  EXPECT_NE(back, message);
  EXPECT_NE(back, list);  // the message now reads as read
  driver.Tap(225, 12);
  EXPECT_EQ(driver.program(), ProgramId::Today);
}

TEST(ShellPrograms, TapOnATaskTogglesItsCheckBox) {
  ShellDriver driver;
  driver.Button(0xC4);
  driver.Key(0x28);  // highlight the second task, so that the tap changes only the box
  Frame before = driver.Render();
  driver.Tap(120, 48 + 10);
  Frame ticked = driver.Render();
  EXPECT_GT(ChangedPixels(before, ticked, 0, 48, 24, 68), 0);
  driver.Key(0x28);
  driver.Key(0x26);
  driver.Key(VK_ACTION);  // the action key toggles it back
  EXPECT_EQ(ChangedPixels(before, driver.Render(), 0, 48, 24, 68), 0);
}

TEST(ShellPrograms, ListArrowsMoveAndScrollAndTheCalendarChangesDay) {
  ShellDriver driver;
  driver.Button(0xC2);
  Frame top = driver.Render();
  for (int i = 0; i < 19; ++i) driver.Key(0x28);  // to the last contact: the list scrolls
  Frame bottom = driver.Render();
  EXPECT_GT(ChangedPixels(top, bottom, 0, 46, 229, 294), 1000);
  for (int i = 0; i < 25; ++i) driver.Key(0x26);
  EXPECT_EQ(driver.Render(), top);

  driver.Button(0xC1);
  Frame today = driver.Render();
  driver.Key(0x27);  // next day
  EXPECT_NE(driver.Render(), today);
  driver.Key(0x25);
  EXPECT_EQ(driver.Render(), today);
}

TEST(ShellPrograms, TodaySummaryFollowsTheTasks) {
  ShellDriver driver;
  Frame before = driver.Render();
  driver.Button(0xC4);
  driver.Key(VK_ACTION);  // tick the first task
  driver.Key(VK_LWIN);
  EXPECT_GT(ChangedPixels(before, driver.Render(), 0, 206, 240, 244), 0);  // the Tasks entry
}

}  // namespace
