#pragma once
// The two bars every screen has and the Start menu: the navigation bar across
// the top (Start flag, program title, status, clock, and the "ok" box of a
// running program), the command bar across the bottom (menu names, an
// optional button, the input-panel symbol) and the menu that drops from Start.
#include <cstdint>
#include <string>

#include "handheld/shell/shell_ui.h"

struct NavBarLook {
  const char* title = "";
  std::string clock;
  bool showOk = false;       // a program is running: the "ok" box closes it
  bool startPressed = false;
  bool okPressed = false;
};

void DrawNavBar(const DrawContext& context, const NavBarLook& look);
bool NavBarStartHit(int32_t x, int32_t y);
bool NavBarOkHit(int32_t x, int32_t y);

constexpr int32_t MAX_MENUS = 3;
constexpr int32_t COMMAND_BUTTON = 100;  // CommandBarHit: the drawn button
constexpr int32_t COMMAND_INPUT = 101;   // CommandBarHit: the input-panel symbol

struct CommandBarLook {
  const char* menus[MAX_MENUS] = {};
  const char* button = nullptr;  // e.g. "Clear"; none when null
  int32_t pressed = -1;          // a menu index, COMMAND_BUTTON, COMMAND_INPUT or -1
};

void DrawCommandBar(const DrawContext& context, const CommandBarLook& look);
// The item under (x, y) on the command bar, or -1.
int32_t CommandBarHit(Fonts* fonts, const CommandBarLook& look, int32_t x, int32_t y);

constexpr int32_t START_MENU_ITEMS = 9;
void DrawStartMenu(const DrawContext& context, int32_t highlight);
bool StartMenuContains(int32_t x, int32_t y);
// The menu item under (x, y), or -1 (outside the menu, or on its separator).
int32_t StartMenuItemAt(int32_t x, int32_t y);
// The program an item starts; false for the items that start nothing.
bool StartMenuProgram(int32_t item, ProgramId* program);
