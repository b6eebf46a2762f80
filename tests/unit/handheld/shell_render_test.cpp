// When ShellRender draws, what it draws for a given time, and the animations.
#include <string>

#include "tests/unit/handheld/shell_test_support.h"

namespace {

// Checks when ShellRender draws and which frame it draws. Its result says whether it wrote a
// frame, and buffers filled beforehand with this value reveal a write that should not have
// happened. Time is passed in with each call, so the tests move the clock and the animations
// through that argument without waiting.
constexpr uint16_t SENTINEL = 0x1234;

TEST(ShellRender, ReturnsFalseAndLeavesPixelsAloneUntilSomethingChanges) {
  ShellOptions options = ShellDriver::DefaultOptions();
  std::string error;
  Shell* shell = ShellCreate(options, &error);
  ASSERT_NE(shell, nullptr) << error;
  Frame pixels(240 * 320, SENTINEL);
  EXPECT_TRUE(ShellRender(shell, pixels.data(), TEST_TIME_MS));
  Frame first = pixels;

  Frame untouched(240 * 320, SENTINEL);
  // Five seconds later there is still nothing to draw, because these options freeze the clock.
  EXPECT_FALSE(ShellRender(shell, untouched.data(), TEST_TIME_MS + 5000));
  EXPECT_EQ(untouched, Frame(240 * 320, SENTINEL));

  ShellKey(shell, 0x28, true);  // the highlight moves
  // The time is the same as in the first call, so only the key press can cause this redraw. The
  // next call finds it already drawn and returns false.
  EXPECT_TRUE(ShellRender(shell, pixels.data(), TEST_TIME_MS));
  EXPECT_NE(pixels, first);
  EXPECT_FALSE(ShellRender(shell, pixels.data(), TEST_TIME_MS));

  // Input that changes nothing on the screen is no change either.
  ShellPen(shell, PenAction::Down, 120, 75);  // the owner line
  ShellPen(shell, PenAction::Up, 120, 75);
  ShellKey(shell, 0x5A, true);  // a letter on Today
  EXPECT_FALSE(ShellRender(shell, untouched.data(), TEST_TIME_MS));
  EXPECT_EQ(untouched, Frame(240 * 320, SENTINEL));
  ShellDestroy(shell);
}

TEST(ShellRender, FixedTimeGivesTheSameFramesForTheSameInput) {
  auto script = [](ShellDriver* driver) {
    driver->Key(0x28);
    driver->Button(0xC5);
    driver->Pen(PenAction::Down, 40, 100);
    driver->Pen(PenAction::Move, 90, 170);
    driver->Pen(PenAction::Up, 150, 120);
    driver->Key(0x4B);
  };
  ShellDriver a, b;
  script(&a);
  script(&b);
  // The clock is frozen: a later drawing time does not matter.
  EXPECT_EQ(a.Render(TEST_TIME_MS), b.Render(TEST_TIME_MS + 3 * 3600 * 1000));
}

TEST(ShellRender, TheClockTicksEachMinuteOrEachSecond) {
  // Rounds down to the start of a minute, so that adding 10 seconds stays within it and adding 60
  // reaches the next.
  int64_t minute = (TEST_TIME_MS / 60000) * 60000;
  for (bool seconds : {false, true}) {
    SCOPED_TRACE(seconds);
    // Plain options, not DefaultOptions, whose fixed time would stop the clock under test.
    ShellOptions options;
    options.showSeconds = seconds;
    std::string error;
    Shell* shell = ShellCreate(options, &error);
    ASSERT_NE(shell, nullptr) << error;
    Frame pixels(240 * 320);
    EXPECT_TRUE(ShellRender(shell, pixels.data(), minute + 10000));
    EXPECT_FALSE(ShellRender(shell, pixels.data(), minute + 10400));
    // 10000 and 10400 fall in the same second, so neither setting redraws. 11000 begins a new
    // second, which shows only with seconds switched on.
    EXPECT_EQ(ShellRender(shell, pixels.data(), minute + 11000), seconds);
    EXPECT_TRUE(ShellRender(shell, pixels.data(), minute + 60000));
    ShellDestroy(shell);
  }
}

TEST(ShellRender, TheFixedTimeShowsOnTodayAsUtc) {
  // Different fixed days give different Today screens, in any time zone.
  ShellOptions other = ShellDriver::DefaultOptions();
  // Exactly one day later the time of day is the same, so the difference must come from the date.
  other.fixedTimeMs = TEST_TIME_MS + 24 * 3600 * 1000;
  ShellDriver tuesday, wednesday(other);
  EXPECT_GT(ChangedPixels(tuesday.Render(), wednesday.Render(), 0, 26, 240, 64), 0);
}

TEST(ShellAnimation, UnknownNamesAndBadPeriodsAreRefused) {
  // The refused list covers unknown or missing names, wrong case, and periods that are empty,
  // zero, negative, too long or in an unknown unit. The accepted list below shows that the period,
  // and its unit, may be left out.
  for (const char* animation : {"spin", "Bounce", "noise:", "noise:0", "noise:5ms", "noise:fast",
                           "bounce:100us", "scroll:61s", "clock:-5", ":100ms"}) {
    ShellOptions options = ShellDriver::DefaultOptions();
    options.animation = animation;
    std::string error;
    Shell* shell = ShellCreate(options, &error);
    EXPECT_EQ(shell, nullptr) << animation;
    EXPECT_FALSE(error.empty()) << animation;
    // The shell is expected to be null here, so ShellDestroy has to accept null.
    ShellDestroy(shell);
  }
  for (const char* animation : {"bounce", "noise:100ms", "scroll:20", "clock:1s"}) {
    ShellOptions options = ShellDriver::DefaultOptions();
    options.animation = animation;
    std::string error;
    Shell* shell = ShellCreate(options, &error);
    EXPECT_NE(shell, nullptr) << animation << ": " << error;
    ShellDestroy(shell);
  }
}

TEST(ShellAnimation, EachFrameDependsOnTheFrameNumberAlone) {
  for (const char* animation : {"bounce:50ms", "noise:50ms", "scroll:50ms", "clock:50ms"}) {
    SCOPED_TRACE(animation);
    ShellOptions options = ShellDriver::DefaultOptions();
    options.animation = animation;
    ShellDriver a(options), b(options);
    Frame frame7 = a.Render(7 * 50);
    // The frame number is the time divided by the period: 350 and 399 both give 7, as does 370
    // below, and 400 starts frame 8.
    EXPECT_EQ(b.Render(7 * 50 + 49), frame7);  // same frame number, same pixels
    Frame pixels(240 * 320);
    EXPECT_FALSE(ShellRender(a.shell(), pixels.data(), 7 * 50 + 20));
    EXPECT_TRUE(ShellRender(a.shell(), pixels.data(), 8 * 50));
    EXPECT_NE(pixels, frame7);
  }
}

TEST(ShellAnimation, NoiseChangesTheWholeScreenAndBounceOnlyABox) {
  ShellOptions options = ShellDriver::DefaultOptions();
  options.animation = "noise:100ms";
  ShellDriver noise(options);
  Frame one = noise.Render(100), two = noise.Render(200);
  // Nine tenths, 69120 of 76800 pixels, leaves room for noise that happens to repeat a color.
  EXPECT_GT(ChangedPixels(one, two, 0, 0, 240, 320), 240 * 320 * 9 / 10);

  options.animation = "bounce:100ms";
  ShellDriver bounce(options);
  Frame before = bounce.Render(100), after = bounce.Render(200);
  int32_t changed = ChangedPixels(before, after, 0, 0, 240, 320);
  EXPECT_GT(changed, 0);
  // A moving box changes pixels only where it was and where it now is, so the limit is two areas
  // of 56 x 56, or 6272 pixels.
  EXPECT_LT(changed, 2 * 56 * 56);
  // The shell still answers under the box.
  bounce.Button(0xC2);
  EXPECT_EQ(bounce.program(), ProgramId::Contacts);
}

}  // namespace
