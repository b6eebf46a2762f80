// The option parser kestrane-cli and kestrane-handheld share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/option_parser.h"

namespace {

// Runs ScanArgs over short argument lists and checks how it sorts them into values, flags,
// positionals and errors. The tests share these three options, two with a value and one without,
// and go through scan, which gathers the outputs into one Scan.
const std::vector<OptionSpec> SPECS = {{"--timeout", true}, {"--low", false}, {"--steps", true}};

struct Scan {
  bool ok = false;
  ParsedArgs args;
  int next = 0;
  std::string error;
};

Scan scan(std::vector<const char*> argv, size_t maxPositionals = ANY_NUMBER) {
  // Scanning starts at index 1, past this entry, but next counts it, so next is one more than the
  // index in the test's own list.
  argv.insert(argv.begin(), "prog");
  Scan result;
  result.ok = ScanArgs(static_cast<int>(argv.size()), argv.data(), 1, SPECS, maxPositionals,
                       &result.args, &result.next, &result.error);
  return result;
}

TEST(OptionParser, ValuesFlagsAndPositionalsInAnyOrder) {
  const Scan s = scan({"a", "--timeout=5", "-3", "--low", "--steps", "-7", "-", "--st", "9", "--", "--low"});
  ASSERT_TRUE(s.ok) << s.error;
  // -3 stands alone and is a positional, while -7 follows --steps and is taken as its value; after
  // -- even --low is a positional.
  EXPECT_EQ(s.args.positional, (std::vector<std::string>{"a", "-3", "-", "--low"}));
  EXPECT_EQ(s.args.values.at("--timeout"), "5");
  EXPECT_EQ(s.args.values.at("--steps"), "9");  // a unique prefix; the later one wins
  EXPECT_EQ(s.args.flags.count("--low"), 1u);
  EXPECT_EQ(s.args.order, (std::vector<std::string>{"--timeout", "--low", "--steps", "--steps"}));
  EXPECT_EQ(s.next, 12);
}

TEST(OptionParser, StopsBeforeTheNextActionOnceItsPositionalsAreTaken) {
  const Scan s = scan({"1", "2", "--low", "tap", "3"}, 2);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.args.positional.size(), 2u);
  // --low comes after the second positional and is still taken; only tap, a third positional,
  // stops the scan.
  EXPECT_EQ(s.args.flags.count("--low"), 1u);
  EXPECT_EQ(s.next, 4);  // at "tap"
}

TEST(OptionParser, HelpAndErrors) {
  EXPECT_TRUE(scan({"-h"}).args.help);
  EXPECT_TRUE(scan({"--help"}).args.help);
  const struct {
    std::vector<const char*> argv;
    std::string error;
  } CASES[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--timeout"}, "option --timeout needs a value"},
      {{"--low=1"}, "option --low takes no value"},
  };
  for (const auto& c : CASES) {
    const Scan s = scan(c.argv);
    EXPECT_FALSE(s.ok) << c.argv[0];
    EXPECT_EQ(s.error, c.error);
  }
}

}  // namespace
