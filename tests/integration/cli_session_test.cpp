// kestrane-cli running many actions in one session against a real handheld
// host: command-line sequences, scripts, key names and typing into Notes,
// expect and wait-still, status, --version and screenshots to stdout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "rapi/host_query.h"
#include "tests/integration/cli_test_support.h"

namespace {

// Runs kestrane-cli as a separate program and judges it from both ends: by its exit status,
// printed text and pictures, and by what the host reports back. The CliSession tests start a host
// of their own in SetUp, then read its event log through events() and its counters through
// hostValue, which gives -1 when the status can't be fetched or lacks the key. The CliCommandLine
// tests need no host: they use ports where nothing listens, so that a refusal is the expected
// answer. Screens are compared as RGB bytes, the PNG read back against the host's own screen
// widened from RGB565.
int64_t hostValue(const char* key) {
  std::string text;
  int64_t value = -1;
  if (RapiFetchHostStatus(&text) != 0 || !RapiStatusValue(text, key, &value)) return -1;
  return value;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct CliSession : CliHostTest {
  // The time is fixed so that pictures taken at different moments can be compared pixel by pixel.
  void SetUp() override { startHost({"--fixed-time", "2024-05-01T09:30"}); }
  // The log file is read afresh on each call and covers the host's whole life, so events of
  // earlier runs in the same test are still in it.
  std::string events() {
    const std::vector<uint8_t> bytes = ReadBytes(host.eventLog);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(CliSession, ATenActionScriptRunsInOneSession) {
  // References are checked with the script, before anything is sent: this
  // one is made beforehand. Its top bar is the same in Notes.
  ASSERT_EQ(RunCli({"screenshot", scratch + "/today.png"}, host).status, 0);
  // The screenshot above was a run of its own, so the counter is taken here and only its growth is
  // checked.
  const int64_t sessionsBefore = hostValue("sessions_started");
  // Ten actions, with the script syntax mixed in: whole-line and trailing comments, a blank line,
  // both quote styles, and options as "--interval 5" and "--interval=0". The C++ escapes leave \"
  // in the file, so the second text typed is: A "quoted" b.
  WriteText(scratch + "/script.txt",
            "# open Notes and write in it\n"
            "key notes\n"
            "wait-still --ms 150\n"
            "tap 20 60\n"
            "drag 40 100 200 250 --steps 3 --interval 5   # a stroke\n"
            "type 'Hi there'\n"
            "key enter\n"
            "type \"A \\\"quoted\\\" b\" --interval=0\n"
            "\n"
            "wait-still --ms 200\n"
            "screenshot " + scratch + "/notes.png\n"
            "expect " + scratch + "/today.png --region 0,0,22,22 --timeout 2000\n");
  const auto start = std::chrono::steady_clock::now();
  const CliRun run = RunCli({"run", scratch + "/script.txt"}, host);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The time is only printed for the reader; no limit is checked, so a slow machine doesn't fail
  // the test.
  std::printf("ten actions in one session: %.2f s\n", seconds);
  ASSERT_EQ(run.status, 0) << run.output;
  // Output holds standard output and error together, so a successful script must print nothing at
  // all.
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(hostValue("sessions_started"), sessionsBefore + 1);
  const std::string log = events();
  EXPECT_TRUE(contains(log, "keybd_event vk=0xC5")) << log;
  // The spaces at both ends keep x=20 y=60 from matching inside longer numbers such as y=600.
  EXPECT_TRUE(contains(log, " x=20 y=60 ")) << log;
  int32_t width = 0, height = 0;
  // The screenshot is the last but one action and the expect after it only looks, so the host's
  // screen now is still the one that was saved.
  EXPECT_EQ(ReadPngRgb(scratch + "/notes.png", &width, &height),
            ExpectedHighRgb(SettledTrueScreen()));
}

TEST_F(CliSession, KeyNamesChordsAndTypedTextReachTheHandheld) {
  // Four actions on one command line, each key or type followed by its one argument: a key name, a
  // text, a chord and a raw key code.
  const CliRun run = RunCli({"key", "notes", "type", "Hi!", "key", "ctrl-c", "key", "0x0D"}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  // Each event without its time: the hardware button goes with the Windows
  // key, shift wraps the capital and the '!', ctrl the c.
  std::vector<std::string> lines;
  const std::string log = events();
  // Cuts the log into lines and keeps the part before " scan=", adding " up" where the flags have
  // the Win32 key-up bit: a line starting "keybd_event vk=0x10 scan=" with flags=0x2 becomes
  // "keybd_event vk=0x10 up". A line without " scan=" is kept whole, as find then returns npos.
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    // A last line with no newline ends at the end of the log; at then passes the size and the loop
    // stops.
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    lines.push_back(line.substr(0, line.find(" scan=")) + (contains(line, "flags=0x2") ? " up" : ""));
    at = end + 1;
  }
  // Order matters here. Shift and ctrl are released after the key they wrap, but the Windows key
  // (0x5B) goes up before the button 0xC5. The small i has the same code as a capital, 0x49, and
  // differs only by having no shift around it; '!' is shift with the 1 key, 0x31.
  const std::vector<std::string> expected = {
      "keybd_event vk=0x5B", "keybd_event vk=0xC5", "keybd_event vk=0x5B up", "keybd_event vk=0xC5 up",
      "keybd_event vk=0x10", "keybd_event vk=0x48", "keybd_event vk=0x48 up", "keybd_event vk=0x10 up",
      "keybd_event vk=0x49", "keybd_event vk=0x49 up",
      "keybd_event vk=0x10", "keybd_event vk=0x31", "keybd_event vk=0x31 up", "keybd_event vk=0x10 up",
      "keybd_event vk=0x11", "keybd_event vk=0x43", "keybd_event vk=0x43 up", "keybd_event vk=0x11 up",
      "keybd_event vk=0x0D", "keybd_event vk=0x0D up",
  };
  EXPECT_EQ(lines, expected) << log;
  // The host is new for this test, so the count can be checked as it stands: four actions, one
  // session.
  EXPECT_EQ(hostValue("sessions_started"), 1);
}

TEST_F(CliSession, ExpectMatchesAPictureOrTimesOutAndKeepsTheLastScreen) {
  const std::string today = scratch + "/today.png";
  ASSERT_EQ(RunCli({"screenshot", today}, host).status, 0);
  // The Start flag is the same in Notes; the rest of the screen is not.
  CliRun run = RunCli({"expect", today, "key", "notes", "wait-still", "--ms", "150", "expect", today,
                       "--region", "0,0,22,22", "--max-diff", "0", "--timeout", "3000"},
                      host);
  // The first expect matches the untouched screen; after the key, only the 22 by 22 corner is
  // compared, with no differing pixel allowed.
  EXPECT_EQ(run.status, 0) << run.output;
  // 76800 is 240 x 320, every pixel of the screen, so even a wholly different picture is within
  // the limit.
  run = RunCli({"expect", today, "--max-diff", "76800"}, host);  // anything matches
  EXPECT_EQ(run.status, 0) << run.output;
  const auto start = std::chrono::steady_clock::now();
  // The failing expect ends the run: the tap after it is never sent.
  run = RunCli({"expect", today, "--timeout", "400", "tap", "120", "160"}, host);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  // Status 1 means an action failed while running; a command line or script that can't be
  // understood gives 2.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "kestrane-cli: expect: no match for " + today + " within 400 ms: "))
      << run.output;
  // The name comes from the reference: today.png gives today.last.png in the same folder, leaving
  // the reference as it was.
  EXPECT_TRUE(contains(run.output, "the last screen is in " + scratch + "/today.last.png"));
  EXPECT_LT(ms, 3000);
  // The earlier runs in this test sent only a key, so any mouse event in the log could only come
  // from the tap.
  EXPECT_FALSE(contains(events(), "mouse_event")) << events();
  int32_t width = 0, height = 0;
  EXPECT_EQ(ReadPngRgb(scratch + "/today.last.png", &width, &height),
            ExpectedHighRgb(SettledTrueScreen()));
}

TEST_F(CliSession, ScreenshotToStandardOutputAndWaitStill) {
  std::string output;
  // The action "-" writes the PNG itself to standard output, which is captured together with
  // standard error: a stray message would spoil the picture and fail the comparison below.
  const int status = RunProgram({KESTRANE_CLI_EXECUTABLE, "wait-still", "--ms", "200", "screenshot", "-"},
                                {"KESTRANE_HANDHELD=" + HostEnvironment(host)}, 20000, &output);
  ASSERT_EQ(status, 0);
  WriteText(scratch + "/stdout.png", output);
  int32_t width = 0, height = 0;
  EXPECT_EQ(ReadPngRgb(scratch + "/stdout.png", &width, &height), ExpectedHighRgb(SettledTrueScreen()));
  EXPECT_EQ(width, 240);
}

TEST_F(CliSession, StatusSaysWhetherTheHandheldAnswers) {
  // The environment names a port where nothing listens, so an answer shows that --handheld wins
  // over KESTRANE_HANDHELD.
  const CliRun named = RunCliAt({"--handheld", HostEnvironment(host), "status"}, "127.0.0.1:1", 10000);
  EXPECT_EQ(named.status, 0) << named.output;
  EXPECT_TRUE(contains(named.output, "answers\nsession: none\n")) << named.output;
  // Asking for the status must not itself open a session.
  EXPECT_TRUE(contains(named.output, "\nsessions_started=0\n")) << named.output;
  const CliRun none = RunCliAt({"status", "--handheld", "127.0.0.1:1"}, "", 10000);
  EXPECT_EQ(none.status, 1) << none.output;
  EXPECT_EQ(none.output, "handheld 127.0.0.1:1: refused\n");
  // The .invalid domain is reserved and never resolves, so this fails at the name lookup and not
  // at the connection.
  const CliRun unknown = RunCliAt({"status", "--handheld", "nosuch.invalid:9710"}, "", 10000);
  EXPECT_EQ(unknown.output, "handheld nosuch.invalid:9710: no such host\n");
}

TEST_F(CliSession, PlayShowsItsProgressOnATerminal) {
  WriteText(scratch + "/keys.txt", "0 CMD_KEY_DOWN key=0x41 data=1\n60 CMD_KEY_UP key=0x41 data=1\n");
  // The text events are first built into a recording, the form that play is given below.
  ASSERT_EQ(RunCli({"rec", "build", scratch + "/keys.txt", scratch + "/keys.rec"}, host).status, 0);
  // script(1) gives the program a terminal of its own.
  std::string output;
  // script takes the command as one string for a shell, so the paths in it must not contain
  // spaces.
  const std::string command = std::string(KESTRANE_CLI_EXECUTABLE) + " play " + scratch + "/keys.rec";
  // With -e, script returns the exit status of the command it ran, so a failed play fails here
  // too; -q drops script's own messages.
  ASSERT_EQ(RunProgram({"/usr/bin/script", "-qec", command, "/dev/null"},
                       {"KESTRANE_HANDHELD=" + HostEnvironment(host)}, 20000, &output),
            0)
      << output;
  // The carriage return redraws one terminal line, but the captured output keeps each version of
  // it, so both counts can be found.
  EXPECT_TRUE(contains(output, "\rplaying: 1 of 2 events")) << output;
  EXPECT_TRUE(contains(output, "\rplaying: 2 of 2 events")) << output;
  EXPECT_TRUE(contains(output, "played 2 events in ")) << output;
}

}  // namespace

TEST(CliCommandLine, VersionsAndHelpOfBothPrograms) {
  std::string output;
  EXPECT_EQ(RunProgram({KESTRANE_CLI_EXECUTABLE, "--version"}, {}, 5000, &output), 0);
  // rfind with position 0 looks only at the start of the text, so this is a prefix test that
  // leaves the version number open.
  EXPECT_EQ(output.rfind("kestrane-cli ", 0), 0u) << output;
  EXPECT_EQ(RunProgram({HandheldExecutable(), "--version"}, {}, 5000, &output), 0);
  EXPECT_EQ(output.rfind("kestrane-handheld ", 0), 0u) << output;
  EXPECT_EQ(RunProgram({HandheldExecutable(), "-h"}, {}, 5000, &output), 0);
  EXPECT_EQ(output.rfind("usage: kestrane-handheld", 0), 0u) << output;
  EXPECT_EQ(RunProgram({KESTRANE_CLI_EXECUTABLE, "-h"}, {}, 5000, &output), 0);
  EXPECT_TRUE(contains(output, "3 the link to the handheld was lost")) << output;
  // No gateway there: said plainly, from the option or the environment.
  EXPECT_EQ(RunProgram({KESTRANE_CLI_EXECUTABLE, "--via", "http://127.0.0.1:1", "tap", "1", "2"}, {},
                       5000, &output),
            1);
  EXPECT_EQ(output,
            "kestrane-cli: tap: cannot reach the gateway at http://127.0.0.1:1: Connection refused\n");
  // Port 2 here against port 1 above: the message shows that the address was taken from
  // KESTRANE_VIA.
  EXPECT_EQ(RunProgram({KESTRANE_CLI_EXECUTABLE, "tap", "1", "2"}, {"KESTRANE_VIA=http://127.0.0.1:2"}, 5000,
                       &output),
            1);
  EXPECT_EQ(output,
            "kestrane-cli: tap: cannot reach the gateway at http://127.0.0.1:2: Connection refused\n");
}

TEST(CliCommandLine, ABadScriptLineIsNamedBeforeAnythingIsSent) {
  const std::string scratch = MakeScratch();
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"key notes\n# fine\ntap 1 y\n", "s.txt:3: tap: Y must be"},
      {"type \"open\n", "s.txt:1: a double quote is not closed"},
      {"key notes\nsnap out.png\n", "s.txt:2: 'snap' is not an action"},
      {"tap 1 2 3\n", "s.txt:1: '3' is not an action after tap"},
  };
  for (const Case& c : cases) {
    WriteText(scratch + "/s.txt", c.text);
    // Nothing listens at this address, so a run that connected before checking the script would
    // report a refusal instead of the script's line.
    const CliRun run = RunCliAt({"run", scratch + "/s.txt"}, "127.0.0.1:1", 5000);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(run.output.rfind("kestrane-cli: " + scratch + "/" + c.message, 0), 0u) << run.output;
    EXPECT_LT(run.elapsedMs, 2000);
  }
  // These tests have no fixture to remove the folder for them.
  RemoveScratch(scratch);
}

TEST(CliCommandLine, WaitingForTheHandheldIsSaidOnceWhenAskedFor) {
  const CliRun quiet = RunCliAt({"tap", "1", "2", "--wait", "600"}, "127.0.0.1:1", 5000);
  EXPECT_EQ(quiet.output, "kestrane-cli: tap: no handheld at 127.0.0.1:1 (refused for 600 ms)\n");
  const CliRun verbose = RunCliAt({"--verbose", "tap", "1", "2", "--wait=600"}, "127.0.0.1:1", 5000);
  // The whole output is compared, so a waiting line repeated on each new try would fail.
  EXPECT_EQ(verbose.output,
            "waiting for the handheld at 127.0.0.1:1 to start...\n"
            "kestrane-cli: tap: no handheld at 127.0.0.1:1 (refused for 600 ms)\n");
  EXPECT_EQ(verbose.status, 1);
}
