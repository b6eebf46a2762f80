// kestrane-cli screenshot and watch against a real handheld host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/cli_test_support.h"

namespace {

// Compares what kestrane-cli saves or prints about the screen with the true screen read from the
// host itself. A still picture gives exact results for both colour modes, both file formats and
// the frame lines of watch; the live shell adds a screen that changes in answer to input. The true
// screen is 16-bit, so it is first turned into the RGB that the mode in question should give.
struct CliScreen : CliHostTest {

  void startWithPicture() {
    const std::string picture = scratch + "/picture.ppm";
    ASSERT_TRUE(WriteTestPicture(picture));
    startHost({"--image", picture});
  }
};

TEST_F(CliScreen, ScreenshotEqualsTheTrueScreenInBothModesAsPngAndBmp) {
  startWithPicture();
  const std::vector<uint16_t> truth = TrueScreen();
  // 240 x 320 pixels. The expected pictures are worked out from this one reading, which holds for
  // all cases as the picture does not change.
  ASSERT_EQ(truth.size(), 76800u);
  struct Case {
    bool low;
    // The name in capitals checks that the format is chosen by the extension whatever its case.
    const char* file;
  } cases[] = {{false, "high.png"}, {false, "high.BMP"}, {true, "low.png"}, {true, "low.bmp"}};
  for (const Case& c : cases) {
    const std::string out = scratch + "/" + c.file;
    std::vector<std::string> args = {"screenshot", out};
    // Puts the option between the command and the file name: screenshot --low low.png.
    if (c.low) args.insert(args.begin() + 1, "--low");
    const CliRun run = RunCli(args, host);
    ASSERT_EQ(run.status, 0) << run.output;
    int32_t width = 0, height = 0;
    // The last letter is enough to tell the two formats apart, as bmp ends in p and png in g.
    const bool bmp = out.back() == 'p' || out.back() == 'P';
    const std::vector<uint8_t> rgb =
        bmp ? ReadBmpRgb(out, &width, &height) : ReadPngRgb(out, &width, &height);
    ASSERT_EQ(width, 240) << c.file;
    ASSERT_EQ(height, 320) << c.file;
    const std::vector<uint8_t> expected = c.low ? ExpectedLowRgb(truth) : ExpectedHighRgb(truth);
    ASSERT_EQ(rgb.size(), expected.size());
    // Counts the differing bytes, so that a failure prints one number and not two pictures of
    // 230400 bytes. The size check above keeps the loop inside both.
    size_t differing = 0;
    for (size_t i = 0; i < rgb.size(); ++i) differing += rgb[i] != expected[i];
    EXPECT_EQ(differing, 0u) << c.file;
  }
}

TEST_F(CliScreen, ScreenshotOfTheLiveShell) {
  HostProcessOptions options;
  // The fixed time keeps the clock from changing the screen between the screenshot and the reading
  // of the true screen.
  options.arguments = {"--fixed-time", "2024-05-01T09:30"};
  std::string error;
  ASSERT_TRUE(StartHost(options, &host, &error)) << error;
  PointClientAtHost(host);
  const std::string out = scratch + "/shell.png";
  const CliRun run = RunCli({"screenshot", out}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  int32_t width = 0, height = 0;
  EXPECT_EQ(ReadPngRgb(out, &width, &height), ExpectedHighRgb(TrueScreen()));
}

TEST_F(CliScreen, AScreenshotRightAfterInputShowsWhatTheInputDrew) {
  // The handheld draws an answer to input on its next redraw: the screenshot
  // must wait for it, not take the screen from before. Each case starts on
  // Today and is run a few times, as the race was lost only most of the time.
  const std::vector<std::vector<std::string>> cases = {
      {"key", "notes", "drag", "40", "100", "200", "250", "type", "Hello"},  // the README's example
      {"tap", "120", "150"},  // Today's Contacts line opens Contacts
  };
  for (const std::vector<std::string>& input : cases) {
    // A new host for every round puts the shell back on its first screen, which the inputs rely
    // on.
    for (int run = 0; run < 3; ++run) {
      startHost({"--fixed-time", "2024-05-01T09:30"});
      const std::string out = scratch + "/after-input.png";
      std::vector<std::string> args = input;
      // The screenshot belongs to the same run as the input, so it follows without the delay that
      // starting a second CLI would add.
      args.insert(args.end(), {"screenshot", out});
      const CliRun cli = RunCli(args, host);
      ASSERT_EQ(cli.status, 0) << cli.output;
      int32_t width = 0, height = 0;
      const std::vector<uint8_t> shot = ReadPngRgb(out, &width, &height);
      // The truth is read once the screen has settled, so it includes what the input drew. A
      // screenshot taken too early would lack it and differ.
      const std::vector<uint8_t> truth = ExpectedHighRgb(SettledTrueScreen());
      // Comparing inside EXPECT_TRUE keeps a failure to the short message instead of printing both
      // pictures.
      EXPECT_TRUE(shot == truth) << input[0] << " " << input.back() << ", run " << run;
      stopHost();
    }
  }
}

TEST_F(CliScreen, WatchPrintsALinePerFrameAndASummary) {
  startWithPicture();
  // Nothing changes after the first frame, so the second and third must be reported as unchanged,
  // at 16 bytes each.
  const CliRun run = RunCli({"watch", "--frames", "3", "--interval", "20"}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  // The picture's first columns are black: the whole screen from the first column pair on.
  EXPECT_NE(run.output.find("frame 1: (2,0)-(239,319) "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" bytes, decode "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("frame 2: unchanged, 16 bytes"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("frame 3: unchanged, 16 bytes"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("3 frames in "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" frames per second, "), std::string::npos) << run.output;
  // Puts the measured summary into the test's output for a reader. The speed is not checked, as it
  // depends on the machine.
  std::printf("[ figure ] %s", run.output.substr(run.output.rfind("3 frames in")).c_str());

  // In low mode just the form of the lines is checked, not the bounds of the frame.
  const CliRun low = RunCli({"watch", "--low", "--frames", "1"}, host);
  ASSERT_EQ(low.status, 0) << low.output;
  EXPECT_NE(low.output.find("frame 1: ("), std::string::npos) << low.output;
  EXPECT_NE(low.output.find("1 frames in "), std::string::npos) << low.output;
}

}  // namespace
