// kestrane-handheld's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handheld/host_options.h"

namespace {

// Runs the command-line parser on argument lists and checks the outcome, the filled options and
// the error text. The parse helper puts the program name in front, as a real argv has it, and
// hands over the parser's result unchanged. Most tests go through it, while the last one calls
// ParseFixedTime directly.
OptionsOutcome parse(std::vector<std::string> arguments, HostOptions* options, std::string* error) {
  arguments.insert(arguments.begin(), "kestrane-handheld");
  std::vector<const char*> argv;
  // The pointers are taken only after the insert, which may move the strings. They die with this
  // function, so options read by a test afterwards must not point into argv.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return ParseHostOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(HostOptions, DefaultsNeedNoOptions) {
  HostOptions options;
  std::string error;
  ASSERT_EQ(parse({}, &options, &error), OptionsOutcome::Run);
  EXPECT_EQ(options.port, 9710);
  EXPECT_EQ(options.listenAddress, "127.0.0.1");
  EXPECT_TRUE(options.root.empty());
  // No date before 1970 is accepted (see the 1969 case below), so a parsed date cannot be mistaken
  // for this default.
  EXPECT_EQ(options.fixedTimeMs, -1);
}

TEST(HostOptions, EveryOptionIsTaken) {
  HostOptions options;
  std::string error;
  // Mixes both spellings, "--port=0" and "--port-file p". "--seconds" takes no value, so the word
  // after it must be read as the next option.
  ASSERT_EQ(parse({"--root", "/r", "--port=0", "--port-file", "p", "--listen", "::1", "--image",
                   "i.png", "--animate", "scroll", "--owner", "Ann", "--seconds", "--fixed-time",
                   "2024-05-01T09:30:15.250+02:00", "--event-log", "e", "--debug-log", "d",
                   "--dump", "s.PNG"},
                  &options, &error),
            OptionsOutcome::Run)
      << error;
  EXPECT_EQ(options.root, "/r");
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.portFile, "p");
  EXPECT_EQ(options.listenAddress, "::1");
  EXPECT_EQ(options.imagePath, "i.png");
  EXPECT_EQ(options.animation, "scroll");
  EXPECT_EQ(options.ownerName, "Ann");
  EXPECT_TRUE(options.showSeconds);
  // The offset is subtracted: 09:30:15.250 at +02:00 is 07:30:15.250 UTC.
  EXPECT_EQ(options.fixedTimeMs, 1714548615250);
  EXPECT_EQ(options.eventLogPath, "e");
  EXPECT_EQ(options.debugLogPath, "d");
  EXPECT_EQ(options.dumpPath, "s.PNG");
}

TEST(HostOptions, RemoteListeningNeedsConsent) {
  HostOptions options;
  std::string error;
  EXPECT_EQ(parse({"--listen", "0.0.0.0"}, &options, &error), OptionsOutcome::Error);
  EXPECT_NE(error.find("--allow-remote"), std::string::npos);
  HostOptions allowed;
  EXPECT_EQ(parse({"--listen", "0.0.0.0", "--allow-remote"}, &allowed, &error), OptionsOutcome::Run);
  // The whole 127.x.x.x range counts as loopback, not just 127.0.0.1.
  HostOptions loopback;
  EXPECT_EQ(parse({"--listen", "127.3.4.5"}, &loopback, &error), OptionsOutcome::Run);
}

TEST(HostOptions, BadValuesAreRefusedWithAReason) {
  // Many entries sit just past a limit: 65536 is one above the highest port, 2023 has no 29
  // February, and hour 24 does not exist. Others break the form, such as an offset without
  // minutes, a flag given a value, or an option given twice.
  const std::vector<std::vector<std::string>> CASES = {
      {"--port", "65536"},   {"--port", "-1"},       {"--port", ""},        {"--port", "0x10"},
      {"--port"},            {"--listen", "local"},  {"--listen", "::2"},   {"--root", ""},
      {"--dump", "x.bmp"},   {"--dump", ".png"},     {"--image="},          {"--seconds=1"},
      {"--fixed-time", "yesterday"},                 {"--fixed-time", "2023-02-29T00:00Z"},
      {"--fixed-time", "1969-12-31T23:59Z"},         {"--fixed-time", "2024-05-01T24:00Z"},
      {"--fixed-time", "2024-05-01T09:30+2"},        {"--fixed-time", "2024-05-01"},
      {"--port", "1", "--port", "2"},                {"--bogus"},           {"stray"},
  };
  for (const auto& arguments : CASES) {
    HostOptions options;
    std::string error;
    EXPECT_EQ(parse(arguments, &options, &error), OptionsOutcome::Error) << arguments[0];
    EXPECT_FALSE(error.empty());
    // The reason has to fit on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(HostOptions, HelpWins) {
  HostOptions options;
  std::string error;
  EXPECT_EQ(parse({"--seconds", "--help"}, &options, &error), OptionsOutcome::Help);
  EXPECT_NE(std::string(HostUsage()).find("--fixed-time"), std::string::npos);
}

// Bare digits are milliseconds since 1970, and a date without a zone is read as UTC. A negative
// offset moves the time forward: 09:30 at -01:30 is 11:00 UTC.
TEST(HostOptions, FixedTimes) {
  const struct {
    const char* text;
    int64_t epochMs;
  } CASES[] = {
      {"0", 0},
      {"1700000000000", 1700000000000},
      {"1970-01-01T00:00Z", 0},
      {"2000-02-29T12:00:00Z", 951825600000},
      {"2024-05-01T09:30", 1714555800000},
      {"2024-05-01T09:30:00-01:30", 1714561200000},
  };
  for (const auto& c : CASES) {
    // Starting at -1 keeps the cases that expect 0 from passing when nothing is stored.
    int64_t value = -1;
    ASSERT_TRUE(ParseFixedTime(c.text, &value)) << c.text;
    EXPECT_EQ(value, c.epochMs) << c.text;
  }
}

}  // namespace
