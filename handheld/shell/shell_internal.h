#pragma once
// The shell's whole state, shared by shell.cpp (creation and drawing) and
// shell_input.cpp (pen and keys). Tests include it to ask which program runs.
#include <cstdint>
#include <string>
#include <vector>

#include "handheld/shell/animation.h"
#include "handheld/shell/home_screen.h"
#include "handheld/shell/list_programs.h"
#include "handheld/shell/notes_program.h"
#include "handheld/shell/shell.h"

// Where the pen went down; moves and the lift go to the same place.
enum class PenZone : uint8_t { None, Start, Ok, StartMenu, CommandBar, Content };

struct Shell {
  ShellOptions options;
  AnimationSpec animation;
  Fonts* fonts = nullptr;
  bool imageMode = false;
  std::vector<uint16_t> picture;  // image mode: the fitted picture

  std::vector<uint16_t> frame;    // drawn here first
  std::vector<uint16_t> shown;    // what the last true ShellRender handed out
  bool everShown = false;
  bool dirty = true;              // input changed something since the last drawing
  int64_t lastTimeKey = 0;        // the clock's minute (or second) last drawn
  int64_t lastAnimationFrame = 0;

  ProgramId program = ProgramId::Today;
  HomeState home;
  CalendarState calendar;
  ContactsState contacts;
  InboxState inbox;
  TasksState tasks;
  NotesState notes;
  ClockTime now;                  // the time of the last drawing, for input that needs the date

  bool startMenuOpen = false;
  int32_t startHighlight = 0;
  int32_t startPressed = -1;      // menu item the pen went down on
  PenZone penZone = PenZone::None;
  bool startButtonPressed = false;
  bool okPressed = false;
  int32_t barPressed = -1;        // command bar item, programs other than Notes

  bool windowsKeyDown = false;
  bool windowsKeyCombined = false;  // another key went down while it was held
  bool shiftDown = false;
};

// The command bar of the running program, with the item under the pen.
CommandBarLook ShellCommandBar(const Shell& shell);
// Applies what a screen asked for after an input.
void ShellApply(Shell* shell, const Request& request);
void ShellOpen(Shell* shell, ProgramId program);

// For tests.
inline ProgramId ShellCurrentProgram(const Shell* shell) { return shell->program; }
inline bool ShellStartMenuShown(const Shell* shell) { return shell->startMenuOpen; }
