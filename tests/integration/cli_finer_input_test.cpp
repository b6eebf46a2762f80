// kestrane-cli's finer input against a real handheld host: pen and keys held
// across actions and let go at the end of the run, pictures found on the
// screen and tapped, and what a run sends recorded and played back.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/cli_test_support.h"

// Runs kestrane-cli as a child process against a host that is started anew for each test, and
// judges it by exit status, printed text and the input events in the host's log. The log fills a
// moment after the CLI has sent its packets, so events() polls it until enough lines have come.
// Pictures to search for are cut from a screenshot of the same host, plain or with a known colour
// shift, which makes the expected match and its tolerance exact. The tests that signal the CLI
// start it with spawnCli, as they have to act while it is still running.
extern char** environ;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The CLI started in the background, for a test that signals it; -1 if it could not start.
pid_t spawnCli(const std::vector<std::string>& args) {
  // The pointers lead into the strings of args, so args must outlive the spawn call. posix_spawn
  // wants a null pointer at the end of the array and, unlike posix_spawnp, does not search PATH,
  // so the first argument has to be a path to the program.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The child gets this process's environment. That matters because the callers name no host
  // address among the arguments.
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Starts a host before each test and gives the tests two views of it: the events it logged and the
// screen as the CLI saves it.
struct CliFinerInput : CliHostTest {
  void SetUp() override { startHost({"--fixed-time", "2024-05-01T09:30"}); }
  // Uses the same fixed time as SetUp, so that a screen from before the restart can be compared
  // with one from after it. The call is qualified because this method hides the base's method of
  // the same name.
  void restartHost() { HostTest::restartHost({"--fixed-time", "2024-05-01T09:30"}); }
  // The event log once it holds at least `count` events (the host writes
  // them as its agent injects them, a moment after the CLI has sent them).
  std::vector<std::string> events(size_t count = 0) {
    std::vector<std::string> lines = EventLogLines(ReadFileText(host.eventLog));
    // Waits for at most 250 rounds of 20 ms, about 5 s, and then returns what there is: a
    // shortfall shows up in the caller's comparison, not here. With count 0 the loop is skipped
    // and the log is read once.
    for (int i = 0; i < 250 && lines.size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      lines = EventLogLines(ReadFileText(host.eventLog));
    }
    return lines;
  }
  // The screen as the CLI sees it, RGB.
  std::vector<uint8_t> screenshot(const std::string& name) {
    const CliRun run = RunCli({"screenshot", scratch + "/" + name}, host);
    EXPECT_EQ(run.status, 0) << run.output;
    int32_t width = 0, height = 0;
    return ReadPngRgb(scratch + "/" + name, &width, &height);
  }
};

TEST_F(CliFinerInput, HeldPenAndKeysReachTheHandheldInOrder) {
  // Options such as --ms and --hold follow the action they belong to, and up takes no position of
  // its own. The whole sequence goes through one run because the pen and shift have to stay held
  // from one action to the next.
  const CliRun run = RunCli({"down", "40", "100", "move", "60", "110", "move", "80", "120", "up",
                             "press", "10", "20", "--ms", "150", "double-tap", "30", "40",
                             "key-down", "shift", "key", "a", "key-up", "shift", "tap", "5", "6",
                             "--hold", "100", "key", "enter", "--hold", "50"},
                            host);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "") << "nothing was left held: no warning";
  // The logged dx is x * 273 and dy is y * 204, the whole parts of 65535 / 240 and 65535 / 320:
  // x=40 gives 10920 and y=100 gives 20400. A pen move is logged with the same flags as a pen
  // down, 0x8003, while 0x8005 is the pen going up. For keys, flag 0x2 is the release.
  const std::vector<std::string> expected = {
      "mouse_event flags=0x8003 dx=10920 dy=20400 x=40 y=100",
      "mouse_event flags=0x8003 dx=16380 dy=22440 x=60 y=110",
      "mouse_event flags=0x8003 dx=21840 dy=24480 x=80 y=120",
      "mouse_event flags=0x8005 dx=21840 dy=24480 x=80 y=120",  // up where the stroke was
      "mouse_event flags=0x8003 dx=2730 dy=4080 x=10 y=20",
      "mouse_event flags=0x8005 dx=2730 dy=4080 x=10 y=20",
      // A double tap: two taps from one command.
      "mouse_event flags=0x8003 dx=8190 dy=8160 x=30 y=40",
      "mouse_event flags=0x8005 dx=8190 dy=8160 x=30 y=40",
      "mouse_event flags=0x8003 dx=8190 dy=8160 x=30 y=40",
      "mouse_event flags=0x8005 dx=8190 dy=8160 x=30 y=40",
      "keybd_event vk=0x10 scan=0x01 flags=0x0",
      "keybd_event vk=0x41 scan=0x01 flags=0x0",
      "keybd_event vk=0x41 scan=0x01 flags=0x2",
      "keybd_event vk=0x10 scan=0x01 flags=0x2",
      "mouse_event flags=0x8003 dx=1365 dy=1224 x=5 y=6",
      "mouse_event flags=0x8005 dx=1365 dy=1224 x=5 y=6",
      "keybd_event vk=0x0D scan=0x01 flags=0x0",
      "keybd_event vk=0x0D scan=0x01 flags=0x2",
  };
  // Waits until all 18 events are there. The comparison is of whole lists, so a wrong order or a
  // surplus event already in the log fails as well.
  EXPECT_EQ(events(expected.size()), expected) << ReadFileText(host.eventLog);
  // The long press and the held tap and key took their time.
  EXPECT_GE(run.elapsedMs, 150 + 100 + 50);
}

TEST_F(CliFinerInput, WhatARunStillHoldsIsLetGoAtItsEndWithAWarning) {
  // One key-down with ctrl-a holds two keys, 0x11 and then 0x41, and so leads to two warnings.
  // Things left held are no error: the status stays 0.
  CliRun run = RunCli({"down", "50", "60", "move", "70", "80", "key-down", "ctrl-a"}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "warning: the pen was still down at the end of the run: "
                                   "lifted at (70, 80)")) << run.output;
  EXPECT_TRUE(contains(run.output, "warning: key 0x41 was still down")) << run.output;
  EXPECT_TRUE(contains(run.output, "warning: key 0x11 was still down")) << run.output;
  // The pen is lifted first, at the last place it moved to and not where it went down. The keys
  // follow in the reverse of the order they were pressed in.
  const std::vector<std::string> expected = {
      "mouse_event flags=0x8003 dx=13650 dy=12240 x=50 y=60",
      "mouse_event flags=0x8003 dx=19110 dy=16320 x=70 y=80",
      "keybd_event vk=0x11 scan=0x01 flags=0x0",
      "keybd_event vk=0x41 scan=0x01 flags=0x0",
      "mouse_event flags=0x8005 dx=19110 dy=16320 x=70 y=80",
      "keybd_event vk=0x41 scan=0x01 flags=0x2",  // the key before its modifier
      "keybd_event vk=0x11 scan=0x01 flags=0x2",
  };
  EXPECT_EQ(events(expected.size()), expected) << ReadFileText(host.eventLog);

  // A run that fails half-way lets go too.
  ASSERT_EQ(RunCli({"screenshot", scratch + "/today.png"}, host).status, 0);
  // The wait for the seven events above is over and a screenshot injects nothing, so this count
  // marks where the next run's events begin.
  const size_t before = events().size();
  // The picture just saved is still what the screen shows, so --not cannot come true: the expect
  // gives up after 100 ms with shift still held.
  run = RunCli({"key-down", "shift", "expect", scratch + "/today.png", "--not", "--timeout", "100"},
               host);
  EXPECT_EQ(run.status, 1) << run.output;
  const std::vector<std::string> after = events(before + 2);
  // Drops the events of the earlier run. If the release of shift never came, the tail is one line
  // short and the comparison below fails.
  const std::vector<std::string> tail(after.begin() + static_cast<long>(before), after.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"keybd_event vk=0x10 scan=0x01 flags=0x0",
                                            "keybd_event vk=0x10 scan=0x01 flags=0x2"}));
}

TEST_F(CliFinerInput, InputThatDoesNotAddUpIsRefusedBeforeAnythingIsSent) {
  // Each case opens with an action that is valid by itself, such as key a or down 1 2. A CLI that
  // checked its actions one at a time would already have sent that one before it met the bad one.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"key", "a", "up"}, "kestrane-cli: up: the pen is not down"},
      {{"key", "a", "move", "1", "2"}, "kestrane-cli: move: the pen is not down"},
      {{"down", "1", "2", "tap", "3", "4"}, "kestrane-cli: tap: the pen is already down"},
      {{"down", "1", "2", "down", "3", "4"}, "kestrane-cli: down: the pen is already down"},
      {{"key", "a", "key-up", "shift"}, "kestrane-cli: key-up: 'shift' is not held"},
      {{"key-down", "a", "key-down", "A"}, "kestrane-cli: key-down: 'A' is already held"},
      {{"key", "a", "down", "240", "10"}, "kestrane-cli: down: X must be"},
      {{"key", "a", "press", "0", "320"}, "kestrane-cli: press: Y must be"},
      {{"key", "a", "double-tap", "-1", "0"}, "kestrane-cli: double-tap: X must be"},
      {{"key", "a", "tap", "1", "1", "--hold", "-5"}, "kestrane-cli: tap: --hold must be"},
  };
  // Status 2 marks arguments that are refused, as opposed to status 1 for a run that failed. The
  // screen is 240 x 320 counted from 0, so 240 and 320 in the cases are the first values out of
  // range. The key names a and A count as the same key, and the message quotes the name as it was
  // typed.
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args, host);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(contains(run.output, c.message)) << run.output;
  }
  // One check serves all ten cases: they share one host, whose log keeps growing, so an event from
  // whichever case would still be in it.
  EXPECT_EQ(events(), std::vector<std::string>{}) << ReadFileText(host.eventLog);
}

// A picture as a screenshot part, changed by `shift` in every channel (held
// within 0 to 255 by going the other way).
void writeShiftedCrop(const std::string& path, std::vector<uint8_t> rgb, int32_t left, int32_t top,
                      int32_t width, int32_t height, int shift) {
  // Every channel ends up exactly shift away from its old value, which is what lets a test set the
  // tolerance just at or just below it. With shift 3, 250 becomes 253, while 254 would pass 255
  // and becomes 251 instead. This holds for shifts from 0 to 127; a larger one could take a middle
  // value below 0. The vector is a copy, so the caller's screenshot stays as it was.
  for (uint8_t& value : rgb) value = static_cast<uint8_t>(value + shift <= 255 ? value + shift : value - shift);
  // The 240 is the width of the whole screen in rgb, needed to find the rows of the crop. A failed
  // ASSERT here leaves this helper only, not the test that called it.
  ASSERT_TRUE(WritePngCrop(path, rgb, 240, left, top, width, height));
}

TEST_F(CliFinerInput, FindPrintsThePictureCentreAndTapImageTapsIt) {
  // The Start flag at the top left, on Today and in Notes alike.
  const std::vector<uint8_t> today = screenshot("today.png");
  // The crops below index into this screenshot, so the test stops here if it is not a full screen
  // of 230400 bytes.
  ASSERT_EQ(today.size(), 240u * 320 * 3);
  const std::string flag = scratch + "/flag.png", tinted = scratch + "/tinted.png";
  // The crop is 20 x 20 with its corner at (2, 1), so its centre is (2 + 10, 1 + 10) = (12, 11),
  // the position expected from find and from tap-image.
  writeShiftedCrop(flag, today, 2, 1, 20, 20, 0);
  writeShiftedCrop(tinted, today, 2, 1, 20, 20, 3);
  CliRun run = RunCli({"find", flag}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "12 11\n");
  // Two finds in one run, each with its own options and its own line of output. Tolerance 3 is
  // just enough for the tint of 3.
  run = RunCli({"find", tinted, "--tolerance", "3", "find", flag, "--region", "0,0,60,40"}, host);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "12 11\n12 11\n");

  // Three ways to miss: a tolerance of 2 against a tint of 3, a region that starts at column 30
  // when the flag ends at column 21, and a tap-image that keeps looking for 200 ms before it gives
  // up. All of them end with status 1.
  struct Absent {
    std::vector<std::string> args;
    const char* message;
  } absent[] = {
      {{"find", tinted, "--tolerance", "2"}, " is not on the screen"},
      {{"find", flag, "--region", "30,0,100,100"}, " is not on the screen in 100 x 100 at (30, 0)"},
      {{"tap-image", tinted, "--timeout", "200"}, " is not on the screen after 200 ms"},
  };
  for (const Absent& a : absent) {
    run = RunCli(a.args, host);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, a.message)) << run.output;
  }
  // A picture of 20 x 20 can never fit in a region of 10 x 10, so this counts as a bad argument,
  // status 2, and not as a picture that was not found.
  run = RunCli({"find", flag, "--region", "0,0,10,10"}, host);
  EXPECT_EQ(run.status, 2) << "larger than the region: " << run.output;
  EXPECT_EQ(events(), std::vector<std::string>{}) << "nothing is tapped when absent";

  // The tap lands on the centre that find printed: 12 * 273 = 3276 and 11 * 204 = 2244.
  run = RunCli({"tap-image", flag}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(events(2), (std::vector<std::string>{"mouse_event flags=0x8003 dx=3276 dy=2244 x=12 y=11",
                                                "mouse_event flags=0x8005 dx=3276 dy=2244 x=12 y=11"}));
}

TEST_F(CliFinerInput, ExpectWithToleranceNotAndLow) {
  const std::vector<uint8_t> today = screenshot("today.png");
  const std::string tinted = scratch + "/tinted.png";
  // The whole screen is shifted by 2 in every channel, so tolerance 2 is the smallest that matches
  // and tolerance 1 must fail.
  writeShiftedCrop(tinted, today, 0, 0, 240, 320, 2);
  ASSERT_EQ(RunCli({"screenshot", "--low", scratch + "/low.png"}, host).status, 0);
  // A picture taken with --low is compared in the same mode. Timeout 0 leaves no time for the
  // screen to change into a match.
  CliRun run = RunCli({"expect", tinted, "--tolerance", "2", "--timeout", "0", "expect",
                       scratch + "/low.png", "--low", "--timeout", "0"},
                      host);
  EXPECT_EQ(run.status, 0) << run.output;
  run = RunCli({"expect", tinted, "--tolerance", "1", "--timeout", "0"}, host);
  EXPECT_EQ(run.status, 1) << run.output;
  // With --not the wait is for the screen to change. Nothing changes it here, so the run fails
  // once its 200 ms are up.
  run = RunCli({"expect", scratch + "/today.png", "--not", "--timeout", "200"}, host);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "the screen still matched " + scratch + "/today.png after 200 ms"))
      << run.output;
  // Notes opens: the screen no longer matches Today.
  run = RunCli({"key", "notes", "expect", scratch + "/today.png", "--not", "--timeout", "3000"}, host);
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(CliFinerInput, ARecordedRunPlaysBackTheSameEventsAndLogsEachAction) {
  const std::string script = scratch + "/script.txt", recording = scratch + "/run.rec";
  WriteText(script,
            "key notes\n"
            "pause 200\n"
            "drag 30 100 200 200 --steps 3 --interval 30\n"
            "type Hi\n");
  // The log labels each action with the script's path and line number, so the drag on the third
  // line is reported as :3:.
  CliRun run = RunCli({"--record", recording, "--log", "run", script}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, script + ":1: key notes: ok in ")) << run.output;
  EXPECT_TRUE(contains(run.output, script + ":3: drag 30 100 200 200 --steps 3 --interval 30: ok in "))
      << run.output;
  // Waits for all 15 events, the same number as the packets counted below. This list and the
  // settled screen are what the playback has to reproduce.
  const std::vector<std::string> byHand = events(15);
  const std::vector<uint16_t> screenByHand = SettledTrueScreen();

  // 4 key packets, 5 pen packets, 4 + 2 typed.
  EXPECT_EQ(ReadBytes(recording).size(), 15u * 16);
  // Dumping a recording needs no handheld: the command succeeds although the address given is not
  // the host's.
  const CliRun dump = RunCliAt({"rec", "dump", recording}, "127.0.0.1:1");
  ASSERT_EQ(dump.status, 0) << dump.output;
  // The pause shows in the times: the stroke starts 200 ms or more after Notes.
  const size_t stroke = dump.output.find(" CMD_MOUSE_DOWN x=30 y=100");
  ASSERT_NE(stroke, std::string::npos) << dump.output;
  // A dump line begins with its time in milliseconds, so the number is read from the start of the
  // line that holds the stroke. If that were the first line, rfind would give npos, and adding 1
  // wraps it to 0, the start of the text.
  const size_t lineStart = dump.output.rfind('\n', stroke) + 1;
  EXPECT_GE(std::stol(dump.output.substr(lineStart, stroke - lineStart)), 200) << dump.output;

  // The playback needs the same starting point as the recorded run: a new host on its first
  // screen, with a log that holds nothing from before.
  restartHost();
  run = RunCli({"play", recording}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(events(byHand.size()), byHand);
  EXPECT_EQ(SettledTrueScreen(), screenByHand);
}

TEST_F(CliFinerInput, ARecordingIsWrittenOnAnEarlyExitAndABadPathSendsNothing) {
  const std::string recording = scratch + "/early.rec";
  // Files named by later actions are checked before the first action is sent, so the tap never
  // goes out and there is nothing to record.
  CliRun run = RunCli({"--record", recording, "--log", "tap", "10", "20", "expect",
                       scratch + "/none.png", "--timeout", "1"},
                      host);
  EXPECT_EQ(run.status, 1) << "the reference is missing: checked before anything is sent";
  EXPECT_EQ(ReadBytes(recording).size(), 0u);

  // A screen far from any the handheld shows.
  const std::string never = scratch + "/never.png";
  writeShiftedCrop(never, screenshot("today.png"), 0, 0, 240, 320, 50);
  // The first tap is sent, the expect fails after 100 ms and the second tap is never reached: the
  // recording must hold 2 events, not 4.
  run = RunCli({"--record", recording, "--log", "tap", "10", "20", "expect", never, "--timeout",
                "100", "tap", "30", "40"},
               host);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "tap 10 20: ok in ")) << run.output;
  EXPECT_TRUE(contains(run.output, " --timeout 100: failed (exit 1) in ")) << run.output;
  const CliRun dump = RunCliAt({"rec", "dump", recording}, "127.0.0.1:1");
  EXPECT_TRUE(contains(dump.output, "# 2 events")) << dump.output;
  EXPECT_TRUE(contains(dump.output, "CMD_MOUSE_UP x=10 y=20")) << dump.output;

  const size_t before = events().size();
  // The recording's path is tried before the tap is sent, so a folder that does not exist ends the
  // run with the event count unchanged.
  run = RunCli({"--record", scratch + "/no/such/folder/x.rec", "tap", "1", "2"}, host);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "kestrane-cli: --record: cannot create ")) << run.output;
  EXPECT_EQ(events().size(), before);
}

TEST_F(CliFinerInput, ARunKilledHalfWayLeavesTheOldRecordingWhole) {
  const std::string recording = scratch + "/kept.rec";
  CliRun run = RunCli({"--record", recording, "tap", "10", "20", "tap", "30", "40"}, host);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<uint8_t> before = ReadBytes(recording);
  // Two taps make four packets, a down and an up each, of 16 bytes apiece.
  ASSERT_EQ(before.size(), 4u * 16);

  // Records to the same path again. The long pause keeps the run alive after its tap, so that the
  // kill meets it half-way.
  const std::vector<std::string> args = {KESTRANE_CLI_EXECUTABLE, "--record", recording, "tap", "50",
                                         "60", "pause", "20000"};
  const pid_t pid = spawnCli(args);
  // Must come before the kill: spawnCli gives -1 on failure, and kill with -1 signals every
  // process this user may signal.
  ASSERT_GT(pid, 0);
  const bool tapped = WaitForText(host.eventLog, "x=50 y=60", 10000);
  kill(pid, SIGKILL);  // no handler runs: what is on disk is all there is
  int status = 0;
  // The child is reaped before tapped is checked, so a failed test leaves neither a running CLI
  // nor a zombie behind.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(tapped) << "the tap never arrived";
  // Byte for byte the first recording: the unfinished run may not have emptied or overwritten the
  // file while it was sending.
  EXPECT_EQ(ReadBytes(recording), before);
}

TEST_F(CliFinerInput, AnInterruptedRunStillWritesWhatItSent) {
  const std::string recording = scratch + "/interrupted.rec";
  const std::vector<std::string> args = {KESTRANE_CLI_EXECUTABLE, "--record", recording, "tap", "10",
                                         "20", "pause", "20000", "tap", "30", "40"};
  const pid_t pid = spawnCli(args);
  ASSERT_GT(pid, 0);
  // Waits for the pen going up, not just down, so both packets of the first tap have been sent
  // when the signal comes. The second tap is still behind the 20 s pause.
  const bool tapped = WaitForText(host.eventLog, "flags=0x8005", 10000);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(tapped) << "the first tap never arrived";
  // The CLI must end by the signal itself and not with an ordinary exit status, so that its parent
  // can tell it was interrupted. The recording still has to be written before that.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  const CliRun dump = RunCliAt({"rec", "dump", recording}, "127.0.0.1:1");
  EXPECT_TRUE(contains(dump.output, "# 2 events")) << dump.output;
  EXPECT_TRUE(contains(dump.output, "CMD_MOUSE_UP x=10 y=20")) << dump.output;
}

}  // namespace
