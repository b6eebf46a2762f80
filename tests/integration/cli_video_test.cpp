// kestrane-cli video against a real handheld host: the film is decoded with
// FFmpeg's libraries and its frames compared with the host's screens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/integration/cli_test_support.h"
#include "tests/integration/film_decoder.h"

namespace {

// The largest difference in any channel between a frame and a picture of the
// screen at the film's scale.
int32_t largestDifference(const Frame& frame, const std::vector<uint8_t>& screen, int32_t scale) {
  int32_t largest = 0;
  const int32_t width = 240 * scale;
  for (int32_t y = 0; y < 320 * scale; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t a = frame.rgb[(static_cast<size_t>(y) * width + x) * 3 + c];
        const int32_t b = screen[(static_cast<size_t>(y / scale) * 240 + x / scale) * 3 + c];
        largest = std::max(largest, std::abs(a - b));
      }
    }
  }
  return largest;
}

double meanDifference(const Frame& frame, const std::vector<uint8_t>& screen) {
  double sum = 0;
  for (size_t i = 0; i < screen.size(); ++i) sum += std::abs(frame.rgb[i] - screen[i]);
  return sum / static_cast<double>(screen.size());
}

// The first frame within `tolerance` of the screen, or -1.
int32_t findFrame(const Film& film, const std::vector<uint8_t>& screen, int32_t tolerance,
                  int32_t from = 0) {
  for (size_t i = static_cast<size_t>(from); i < film.frames.size(); ++i) {
    if (largestDifference(film.frames[i], screen, 1) <= tolerance) return static_cast<int32_t>(i);
  }
  return -1;
}

std::vector<uint8_t> readScreenshot(const std::string& path) {
  int32_t width = 0, height = 0;
  return ReadPngRgb(path, &width, &height);
}

constexpr int32_t LOSSLESS_TOLERANCE = 3;  // the 4:4:4 colour conversion's rounding, both ways

using CliVideo = CliHostTest;

TEST_F(CliVideo, AScriptFilmedWhileItRunsHoldsEachScreenAtItsTime) {
  startHost({"--fixed-time", "2024-05-01T09:30"});
  const std::string film = scratch + "/run.mp4";
  const std::string script = scratch + "/film.txt";
  WriteText(script,
            "video start " + film + " --lossless --pen\n"
            "screenshot " + scratch + "/home.png\n"
            "pause 300\n"
            "key 0xC5  # Notes\n"
            "wait-still --ms 300\n"
            "screenshot " + scratch + "/notes.png\n"
            "drag 40 150 200 150 --steps 8 --interval 40\n"
            "wait-still --ms 300\n"
            "screenshot " + scratch + "/inked.png\n"
            "pause 600\n"
            "video stop\n");
  const CliRun run = RunCli({"run", script}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  Film decoded;
  ASSERT_TRUE(DecodeFilm(film, &decoded));
  EXPECT_EQ(decoded.codec, "h264");
  ASSERT_EQ(decoded.width, 240);
  ASSERT_EQ(decoded.height, 320);
  ASSERT_GE(decoded.frames.size(), 3u);
  for (size_t i = 1; i < decoded.frames.size(); ++i) {
    EXPECT_GT(decoded.frames[i].ms, decoded.frames[i - 1].ms) << "frame " << i;
  }
  const Frame& first = decoded.frames.front();
  const Frame& last = decoded.frames.back();
  EXPECT_EQ(first.ms, 0);
  // The still stretches cost nothing: a frame per change, not per look.
  EXPECT_LT(decoded.frames.size(), 40u);

  const std::vector<uint8_t> home = readScreenshot(scratch + "/home.png");
  const std::vector<uint8_t> notes = readScreenshot(scratch + "/notes.png");
  const std::vector<uint8_t> inked = readScreenshot(scratch + "/inked.png");
  EXPECT_LE(largestDifference(first, home, 1), LOSSLESS_TOLERANCE) << "at 0 ms: the home screen";
  const int32_t notesAt = findFrame(decoded, notes, LOSSLESS_TOLERANCE, 1);
  ASSERT_GT(notesAt, 0) << "no frame shows the Notes page";
  // 300 ms of pause before the key: Notes cannot show earlier.
  EXPECT_GE(decoded.frames[notesAt].ms, 250);
  const int32_t inkedAt = findFrame(decoded, inked, LOSSLESS_TOLERANCE, notesAt + 1);
  ASSERT_GT(inkedAt, notesAt) << "no frame shows the ink after the Notes page";
  EXPECT_LE(largestDifference(last, inked, 1), LOSSLESS_TOLERANCE) << "at the end: the ink";
  // The film lasts past the last change by the 600 ms pause (and the wait before it).
  EXPECT_GE(last.ms - decoded.frames[inkedAt].ms, 550);

  // While the pen was down, a red dot on it; none once it is up.
  bool dotSeen = false;
  for (int32_t i = notesAt; i < inkedAt && !dotSeen; ++i) {
    for (int32_t x = 40; x <= 200 && !dotSeen; x += 20) {
      const uint8_t* p = &decoded.frames[i].rgb[(150 * 240 + x) * 3];
      dotSeen = p[0] > 200 && p[1] < 60 && p[2] < 70;
    }
  }
  EXPECT_TRUE(dotSeen) << "no pen dot on the stroke";
}

TEST_F(CliVideo, AStillScreenFilmedAtScaleTwoIsOnePictureHeldForTheSeconds) {
  const std::string picture = scratch + "/picture.ppm";
  ASSERT_TRUE(WriteTestPicture(picture));
  startHost({"--image", picture});
  const std::string film = scratch + "/still.mp4";
  const CliRun run = RunCli({"video", film, "--seconds", "1", "--scale", "2"}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  Film decoded;
  ASSERT_TRUE(DecodeFilm(film, &decoded));
  ASSERT_EQ(decoded.width, 480);
  ASSERT_EQ(decoded.height, 640);
  // The picture, and the same again at the end so that the film lasts its second.
  ASSERT_EQ(decoded.frames.size(), 2u);
  EXPECT_EQ(decoded.frames[0].ms, 0);
  EXPECT_GE(decoded.frames[1].ms, 950);
  EXPECT_LE(decoded.frames[1].ms, 1500);
  // Lossy 4:2:0 at scale 2 keeps a colour per device pixel; the picture's fine
  // detail costs a few levels at the default quality: close, not exact.
  const std::vector<uint8_t> expected = ExpectedHighRgb(TrueScreen());
  std::vector<uint8_t> scaled(static_cast<size_t>(480) * 640 * 3);
  for (int32_t y = 0; y < 640; ++y) {
    for (int32_t x = 0; x < 480; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        scaled[(static_cast<size_t>(y) * 480 + x) * 3 + c] = expected[((y / 2) * 240 + x / 2) * 3 + c];
      }
    }
  }
  for (const Frame& frame : decoded.frames) EXPECT_LT(meanDifference(frame, scaled), 4.0);
}

TEST_F(CliVideo, BadRequestsAreRefusedAndAnUnstoppedFilmIsStillClosed) {
  startHost({"--fixed-time", "2024-05-01T09:30"});
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"video", "x.mp4", "--scale", "3"}, 2, "--scale"},
      {{"video", "x.mp4", "--seconds", "0"}, 2, "--seconds"},
      {{"video", "start"}, 2, "expected 1 argument"},
      {{"video", "-", "--seconds", "1"}, 2, "not to standard output"},
      {{"video", "stop"}, 2, "no film is running"},
      {{"video", "start", scratch + "/a.mp4", "video", "start", scratch + "/b.mp4"}, 2,
       "already running"},
      {{"video", "--seconds", "1", scratch + "/missing/x.mp4"}, 1, "cannot create"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args, host);
    EXPECT_EQ(run.status, c.status) << c.args[1] << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  // The first film of the double start was closed at the end of the run.
  Film left;
  ASSERT_TRUE(DecodeFilm(scratch + "/a.mp4", &left));
  EXPECT_GE(left.frames.size(), 1u);

  const std::string film = scratch + "/unstopped.mp4";
  const CliRun run = RunCli({"video", "start", film, "pause", "300"}, host);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("no 'video stop'"), std::string::npos) << run.output;
  Film decoded;
  ASSERT_TRUE(DecodeFilm(film, &decoded));
  ASSERT_GE(decoded.frames.size(), 1u);
  // Lossy 4:2:0 at scale 1 smears colour across text edges: close on the whole.
  EXPECT_LT(meanDifference(decoded.frames.front(), ExpectedHighRgb(TrueScreen())), 3.0);
}

}  // namespace
