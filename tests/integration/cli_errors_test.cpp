// kestrane-cli's failures: a clear line on standard error and a non-zero exit,
// quickly, for an unreachable handheld, an agent that can't be invoked, a link
// that breaks mid-command, bad arguments and bad files.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/command_packet.h"
#include "tests/integration/cli_test_support.h"
#include "viewer/core/device_link.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The port comes from UnusedPort, so connections to it are refused and the CLI can fail without
// sitting out a time limit. Only the case with --wait goes on trying, for 600 ms, and its message
// says so.
TEST(CliErrors, NoHandheldIsReportedAtOnceOrWaitedForWithWait) {
  const uint16_t port = UnusedPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // Nothing listens: no time limit to sit out (the test's own bound would end a wait).
      {{"tap", "1", "2"}, "tap: no handheld at " + address},
      {{"screenshot", "/tmp/never.png"}, "screenshot: no handheld at " + address},
      {{"watch", "--timeout", "500"}, "watch: no handheld at " + address},
      {{"tap", "1", "2", "--wait", "600"},
       "tap: no handheld at " + address + " (refused for 600 ms)"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCliAt(c.args, address, 5000);
    EXPECT_EQ(run.status, 1) << run.output;
    // The whole output is compared, so an extra progress line fails the test as surely as a wrong
    // message does.
    EXPECT_EQ(run.output, "kestrane-cli: " + c.message + "\n");
  }
}

TEST(CliErrors, WaitWaitsForAHandheldThatIsStarting) {
  const uint16_t port = UnusedPort();
  CliRun run;
  // RunCliAt returns only when the command has ended, so it runs on its own thread while the host
  // is started here. The thread writes run, which may be read only after join.
  std::thread cli([&] {
    run = RunCliAt({"tap", "1", "2", "--wait", "15000"}, "127.0.0.1:" + std::to_string(port),
                   30000);
  });
  // The pause lets the CLI meet a refused connection first. With the host already up, the test
  // would pass without any waiting having been tried.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  HostProcess host;
  HostProcessOptions options;
  options.port = port;
  std::string error;
  // The result is kept and asserted only after the join: a failing ASSERT returns from the test at
  // once, and destroying a thread that is still joinable ends the whole process.
  const bool started = StartHost(options, &host, &error);
  cli.join();
  ASSERT_TRUE(started) << error;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  StopHost(&host);
}

struct CliHostErrors : CliHostTest {
  // With installAgent false the host still accepts connections but has no agent library to load,
  // so a command gets as far as invoking the agent and fails there.
  void start(bool installAgent) {
    HostProcessOptions options;
    options.installAgent = installAgent;
    options.arguments = {"--fixed-time", "2024-05-01T09:30"};
    startHost(options);
  }
};

TEST_F(CliHostErrors, AMissingAgentAndABusyHandheldSayWhy) {
  start(false);
  CliRun run = RunCli({"key", "65"}, host);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "kestrane-cli: key: cannot invoke the agent \\Windows\\tidewell_a.dll on the handheld: "
            "the library is missing\n");
  // The first host has to end here because start(true) sets up another in the same fixture member.
  StopHost(&host);

  start(true);
  DeviceLink viewer;  // another client holds the one session
  ASSERT_EQ(viewer.open(), RAPI_S_OK);
  viewer.sendCode(CMD_INIT);
  // The CLI waits for a running session to end, within its time limit.
  run = RunCli({"key", "65", "--timeout", "600", "--verbose"}, host);
  EXPECT_EQ(run.status, 1);
  // rfind with position 0 can match only at the very start, so a result of 0 means the output
  // begins with this text. The other prefix checks below work the same way.
  EXPECT_EQ(run.output.rfind("the handheld at " + HostEnvironment(host) +
                                 " is busy with another session; waiting...\n", 0),
            0u)
      << run.output;
  // The lower bound shows that the CLI waited instead of giving up at the first refusal, with 100
  // ms of slack under its 600 ms limit. The upper bound shows that the limit was kept.
  EXPECT_GE(run.elapsedMs, 500);
  EXPECT_LT(run.elapsedMs, 3000);
  EXPECT_TRUE(contains(run.output, "key: cannot invoke the agent")) << run.output;
  EXPECT_TRUE(contains(run.output, "another session is running")) << run.output;
  // Closed only after the CLI has finished, so the session stays taken for its whole wait.
  viewer.close();
}

TEST_F(CliHostErrors, ALinkThatBreaksDuringPlaybackEndsItWithAnError) {
  start(true);
  std::string text;
  // Sixty moves 100 ms apart put the last at 59 * 100 = 5900 ms, so playback is far from done when
  // the host is killed. Y runs from 50 to 109 and stays on the screen.
  for (int i = 0; i < 60; ++i) {
    text += std::to_string(i * 100) + " CMD_MOUSE_MOVE x=10 y=" + std::to_string(50 + i) +
            " param=1\n";
  }
  WriteText(scratch + "/long.txt", text);
  ASSERT_EQ(RunCli({"rec", "build", scratch + "/long.txt", scratch + "/long.rec"}, host).status, 0);
  CliRun run;
  std::thread player([&] { run = RunCli({"play", scratch + "/long.rec"}, host, 15000); });
  // One second has to cover the CLI's start and connection as well. A host killed before the link
  // stands would give a different error from the one expected below.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  KillHost(&host);
  player.join();
  // Status 3 sets a link lost during a command apart from 1, for a handheld or agent that can't be
  // reached, and 2, for bad arguments.
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_EQ(run.output.rfind("kestrane-cli: play: the link to the handheld broke", 0), 0u)
      << run.output;
  // One line end in all: the records left to play must not each report the broken link.
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  // Well short of the recording's 5.9 seconds, so playback ended at the break and did not run out
  // its schedule.
  EXPECT_LT(run.elapsedMs, 3000);
  // This host was killed and gets no StopHost, so its folder is removed here.
  RemoveHostFolder(&host);
}

TEST(CliErrors, BadArgumentsGetAUsageErrorAndExitTwo) {
  // Many cases sit one step past a limit: 32768 and -32769 for 16 bits, 10001 steps, a region 241
  // wide, X 240 and Y 320 on a 240 x 320 screen.
  const std::vector<std::vector<std::string>> cases = {
      {"tap", "1"},
      {"tap", "1", "y"},
      {"tap", "32768", "0"},
      {"tap", "0", "-32769"},
      {"tap", "1", "2", "--bogus"},
      {"tap", "1", "2", "--timeout"},
      {"tap", "1", "2", "--timeout", "soon"},
      {"drag", "0", "0", "1", "1", "--steps", "0"},
      {"drag", "0", "0", "1", "1", "--steps", "10001"},
      {"key", "0x0"},
      {"key", "entr"},
      {"key", "ctrl-"},
      {"key", "hyper-c"},
      {"type", "tab\there"},
      {"expect", "x.png", "--region", "0,0,241,1"},
      {"wait-still", "--ms", "0"},
      {"tap", "1", "2", "--handheld", "host:"},
      {"tap", "1", "2", "frobnicate"},
      {"key", "0x100"},
      {"key", "12abc"},
      {"screenshot"},
      {"watch", "--frames", "0"},
      {"tap", "17", "330"},
      {"tap", "-5", "10"},
      {"tap", "240", "5"},
      {"drag", "17", "330", "20", "20"},
      {"tap", "10", "10", "tap", "10", "320"},  // the whole list is checked before connecting
      {"wait-still", "--ms", "1000", "--timeout", "500"},
      {"screenshot", "x.jpg"},
      {"--handheld", "junk", "tap", "1", "1"},
      {"--record", "", "tap", "1", "1"},
      {"watch", "extra"},
      {"play"},
      {"rec", "dump"},
      {"rec", "load", "x.rec"},
      {"frobnicate"},
  };
  for (const std::vector<std::string>& args : cases) {
    const CliRun run = RunCliAt(args, "127.0.0.1:1", 5000);
    // A command that got past its argument checks would try to connect and end with 1, so 2 proves
    // the refusal came earlier. The guard on args[1] is for cases of a single word.
    EXPECT_EQ(run.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_EQ(run.output.rfind("kestrane-cli: ", 0), 0u) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
}

TEST(CliErrors, BadArgumentsSayWhatIsWrongWithThem) {
  // The address is part of each case so that the last one can spoil it while its arguments are
  // good. Positions in the messages count characters from 1: the bytes C3 A9 are one character,
  // U+00E9, the fourth.
  struct Case {
    std::vector<std::string> args;
    std::string handheld;
    std::string message;
  } cases[] = {
      {{"tap", "17", "330"}, "127.0.0.1:1",
       "tap: Y must be a whole number from 0 to 319 (got '330'): the pen goes down on the "
       "240 x 320 screen"},
      {{"type", "caf\xC3\xA9!"}, "127.0.0.1:1",
       "type: cannot type '\xC3\xA9' (U+00E9), character 4: only printable ASCII and line ends "
       "can be typed"},
      {{"type", "a\tb"}, "127.0.0.1:1",
       "type: cannot type U+0009, character 2: only printable ASCII and line ends can be typed"},
      {{"type", "ab\xFF"}, "127.0.0.1:1",
       "type: cannot type the byte 0xFF (not UTF-8), character 3: only printable ASCII and line "
       "ends can be typed"},
      {{"wait-still", "--ms", "1000", "--timeout", "500"}, "127.0.0.1:1",
       "wait-still: the screen can never stay still for --ms 1000 within --timeout 500"},
      {{"screenshot", "shot.JPG"}, "127.0.0.1:1",
       "screenshot: cannot write shot.JPG: the picture is saved as .png or .bmp"},
      {{"tap", "1", "1"}, "junk",
       "KESTRANE_HANDHELD must be PORT or HOST:PORT with a port from 1 to 65535 (got 'junk')"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCliAt(c.args, c.handheld, 5000);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(run.output, "kestrane-cli: " + c.message + "\n");
  }
}

TEST(CliErrors, OptionsMayFollowAnyActionAndHelpNamesEachOnce) {
  // The tap before --version is complete and valid, yet the status is 0 with no handheld to
  // answer: the version is printed in place of running the action.
  const CliRun version = RunCliAt({"tap", "1", "1", "--version"}, "127.0.0.1:1", 5000);
  EXPECT_EQ(version.status, 0) << version.output;
  EXPECT_EQ(version.output.rfind("kestrane-cli ", 0), 0u) << version.output;
  for (const char* command : {"expect", "wait-still", "tap"}) {
    const CliRun help = RunCliAt({command, "--help"}, "127.0.0.1:1", 5000);
    size_t lines = 0;
    // The line end and two spaces before the name, and the space after it, count only the option's
    // own entry and not a mention within a sentence. Starting again at at + 1 finds any repeat.
    for (size_t at = help.output.find("\n  --timeout "); at != std::string::npos;
         at = help.output.find("\n  --timeout ", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << help.output;
  }
}

TEST(CliErrors, EveryCommandHasHelp) {
  for (const char* command : {"screenshot", "tap", "drag", "key", "play", "rec", "watch"}) {
    const CliRun run = RunCliAt({command, "--help"}, "127.0.0.1:1", 5000);
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_EQ(run.output.rfind(std::string("usage: kestrane-cli ") + command, 0), 0u) << run.output;
  }
}

TEST(CliRecordings, BadFilesAreRefusedAndNothingIsWritten) {
  const std::string scratch = MakeScratch();
  // 17 bytes are one whole 16-byte event and one byte over, the smallest excess.
  WriteText(scratch + "/odd.rec", std::string(17, '\x04'));
  WriteText(scratch + "/bad.txt", "# fine\n100 CMD_KEY_DOWN key=0x41 data=1\n200 CMD_QUIT\n");
  // Here message is only the start of the expected line. The last case gives just "rec: " because
  // both its input and its output folder are bad, and either may be reported.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"play", scratch + "/absent.rec"},
       "play: cannot open " + scratch + "/absent.rec: No such file or directory"},
      {{"play", scratch + "/odd.rec"},
       "play: " + scratch + "/odd.rec is cut short: its size (17 bytes) is not a whole number of 16-byte events"},
      {{"rec", "dump", scratch + "/odd.rec"}, "rec: " + scratch + "/odd.rec is cut short: its size (17 bytes)"},
      {{"rec", "build", scratch + "/bad.txt", scratch + "/out.rec"},
       "rec: " + scratch + "/bad.txt: line 3: 'CMD_QUIT' is not a pen or key command"},
      {{"rec", "build", scratch + "/absent.txt", scratch + "/out.rec"},
       "rec: cannot open " + scratch + "/absent.txt"},
      {{"rec", "build", scratch + "/bad.txt", scratch + "/no-folder/out.rec"}, "rec: "},
  };
  for (const Case& c : cases) {
    // No handheld anywhere: a bad file must be refused before any connection is tried.
    const CliRun run = RunCliAt(c.args, "127.0.0.1:1", 5000);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.rfind("kestrane-cli: " + c.message, 0), 0u) << run.output;
    EXPECT_LT(run.elapsedMs, 2000);
  }
  // Two of the refused builds named bad.txt or absent.txt as input and this file as output;
  // neither may leave bytes in it.
  EXPECT_TRUE(ReadBytes(scratch + "/out.rec").empty());
  const CliRun empty = RunCliAt({"play", scratch + "/empty.rec"}, "127.0.0.1:1", 5000);
  EXPECT_EQ(empty.status, 1);  // absent, so far
  // The same command now succeeds: zero bytes are a whole number of events, namely none. Status 0
  // at an address without a handheld shows that no connection is needed.
  WriteText(scratch + "/empty.rec", "");
  const CliRun none = RunCliAt({"play", scratch + "/empty.rec"}, "127.0.0.1:1", 5000);
  EXPECT_EQ(none.status, 0) << none.output;
  EXPECT_EQ(none.output, scratch + "/empty.rec holds no events; nothing sent\n");
  RemoveScratch(scratch);
}

TEST(CliRecordings, DumpAndBuildRoundTripByteForByte) {
  const std::string scratch = MakeScratch();
  // The three lines use different spellings: key with data, x with y, and raw data with param. The
  // point -3, 400 lies off the screen, which a recording may hold although tap refuses it.
  WriteText(scratch + "/in.txt",
            "1500 CMD_KEY_DOWN key=0x41 data=0x00000001\n"
            "1555 CMD_MOUSE_DOWN x=-3 y=400 param=1\n"
            "1600 CMD_DOUBLE_CLICK data=0x0014000A param=0x9\n");
  ASSERT_EQ(RunCliAt({"rec", "build", scratch + "/in.txt", scratch + "/a.rec"}, "", 5000).status, 0);
  const std::vector<uint8_t> first = ReadBytes(scratch + "/a.rec");
  ASSERT_EQ(first.size(), 48u);
  // The first event byte by byte: the command 0x06, param 0x41 and data 1 in four bytes each, low
  // byte first, three zero bytes, then the time. 1500 is 0x05DC, stored as DC 05 00 00.
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 16),
            (std::vector<uint8_t>{0x06, 0x41, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0xDC, 0x05, 0, 0}));
  const CliRun dumped = RunCliAt({"rec", "dump", scratch + "/a.rec"}, "", 5000);
  ASSERT_EQ(dumped.status, 0);
  // The dump writes key and param side by side for the same value, so the build below must accept
  // both on one line.
  EXPECT_TRUE(contains(dumped.output,
                       "\n1500 CMD_KEY_DOWN key=0x41 param=0x00000041 data=0x00000001\n"))
      << dumped.output;
  WriteText(scratch + "/dump.txt", dumped.output);
  ASSERT_EQ(RunCliAt({"rec", "build", scratch + "/dump.txt", scratch + "/b.rec"}, "", 5000).status, 0);
  // Comparing the files and not their texts catches a field that the dump leaves out or the build
  // reads differently.
  EXPECT_EQ(ReadBytes(scratch + "/b.rec"), first);
  RemoveScratch(scratch);
}

}  // namespace
