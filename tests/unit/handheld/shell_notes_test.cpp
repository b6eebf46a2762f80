// Notes: ink follows the pen, keys type, "Clear" empties the page.
#include "tests/unit/handheld/shell_test_support.h"

#include "handheld/shell/shell_internal.h"

namespace {

constexpr int32_t CLEAR_X = 182, CLEAR_Y = 307;  // the "Clear" button on the command bar

class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.Button(0xC5);
    blank = driver.Render();
  }
  ShellDriver driver;
  Frame blank;
};

TEST_F(NotesTest, PenDrawsInkAlongItsPathAndClearRemovesIt) {
  // A stroke between two ruled lines: right, then down and back left.
  driver.Pen(PenAction::Down, 30, 144);
  driver.Pen(PenAction::Move, 120, 144);
  driver.Pen(PenAction::Move, 200, 144);
  driver.Pen(PenAction::Move, 200, 200);
  driver.Pen(PenAction::Up, 60, 200);
  Frame inked = driver.Render();
  for (int32_t x = 30; x <= 200; x += 10) EXPECT_LT(Brightness(driver.Pixel(x, 144)), 100) << x;
  for (int32_t y = 150; y <= 196; y += 8) EXPECT_LT(Brightness(driver.Pixel(200, y)), 100) << y;
  for (int32_t x = 60; x <= 190; x += 10) EXPECT_LT(Brightness(driver.Pixel(x, 200)), 100) << x;
  // Away from the stroke the page is as it was.
  EXPECT_EQ(ChangedPixels(blank, inked, 0, 26, 240, 138), 0);
  EXPECT_EQ(ChangedPixels(blank, inked, 0, 150, 190, 194), 0);

  driver.Tap(CLEAR_X, CLEAR_Y);
  EXPECT_EQ(driver.Render(), blank);
}

TEST_F(NotesTest, MovesWithoutThePenDownDrawNothing) {
  driver.Pen(PenAction::Move, 50, 150);
  driver.Pen(PenAction::Move, 150, 150);
  driver.Pen(PenAction::Up, 150, 150);
  EXPECT_EQ(driver.Render(), blank);
}

TEST_F(NotesTest, InkStaysOnThePageWhenThePenLeavesIt) {
  driver.Pen(PenAction::Down, 100, 200);
  driver.Pen(PenAction::Move, 100, 400);   // below the screen
  driver.Pen(PenAction::Move, -50, -50);   // and off to the top left
  driver.Pen(PenAction::Up, -50, -50);
  Frame inked = driver.Render();
  EXPECT_LT(Brightness(driver.Pixel(100, 250)), 100);
  EXPECT_EQ(ChangedPixels(blank, inked, 0, 0, 240, 26), 0);     // navigation bar untouched
  EXPECT_EQ(ChangedPixels(blank, inked, 0, 294, 240, 320), 0);  // command bar untouched
  EXPECT_EQ(driver.program(), ProgramId::Notes);

  // Points at the ends of the 32-bit range are taken as far off the screen.
  driver.Pen(PenAction::Down, 120, 100);
  driver.Pen(PenAction::Move, INT32_MAX, INT32_MIN);
  driver.Pen(PenAction::Up, INT32_MIN, INT32_MAX);
  EXPECT_LT(Brightness(driver.Render()[100 * 240 + 120]), 100);
}

TEST_F(NotesTest, KeysTypeTextAndBackspaceTakesItBack) {
  for (uint8_t key : {0x48, 0x49, 0x20, 0x31}) driver.Key(key);  // "Hi 1"
  Frame typed = driver.Render();
  EXPECT_GT(ChangedPixels(blank, typed, 0, 26, 240, 46), 20);
  EXPECT_EQ(ChangedPixels(blank, typed, 0, 50, 240, 294), 0);
  driver.Key(0x0D);  // Return: the caret goes to the next line
  EXPECT_GT(ChangedPixels(typed, driver.Render(), 0, 46, 240, 66), 0);
  for (int i = 0; i < 5; ++i) driver.Key(0x08);
  EXPECT_EQ(driver.Render(), blank);
  driver.Key(0x08);  // nothing left to delete
  EXPECT_EQ(driver.Render(), blank);
}

TEST_F(NotesTest, ShiftTypesCapitalsAndSymbolsWhileItIsHeld) {
  Shell* shell = driver.shell();
  auto shifted = [&](uint8_t key) {
    ShellKey(shell, 0x10, true);
    driver.Key(key);
    ShellKey(shell, 0x10, false);
  };
  // "hI, a~`b! [x]" : the first letter is a sentence start and comes out capital.
  driver.Key('H');
  shifted('I');
  driver.Key(0xBC);
  driver.Key(' ');
  driver.Key('A');
  shifted(0xC0);
  driver.Key(0xC0);
  driver.Key('B');
  shifted('1');
  driver.Key(' ');
  driver.Key(0xDB);
  driver.Key('X');
  driver.Key(0xDD);
  shifted(0xDE);
  EXPECT_EQ(shell->notes.text, "HI, a~`b! [x]\"");
}

TEST_F(NotesTest, AFullPageTakesNoMoreText) {
  for (int i = 0; i < 2000; ++i) driver.Key(i % 7 == 6 ? 0x20 : 0x4D);  // "MMMMMM "
  Frame full = driver.Render();
  driver.Key(0x4D);
  EXPECT_EQ(driver.Render(), full);
  driver.Tap(CLEAR_X, CLEAR_Y);
  EXPECT_EQ(driver.Render(), blank);
}

}  // namespace
