// A lab's handheld names and lists: names of a small alphabet only, in
// paths as on the command line, and files of NAME HOST:PORT lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/gateway/handheld_list.h"

namespace {

// A name starts with a lowercase letter and goes on with lowercase letters, digits, '-' or '_', up
// to 32 characters: the third case has exactly 32. Bytes outside ASCII, such as the two of a UTF-8
// letter, are refused.
TEST(HandheldList, NamesAreOfASmallAlphabet) {
  const struct {
    const char* name;
    bool good;
  } CASES[] = {
      {"a", true},          {"lab-3_b", true},  {"abcdefghijklmnopqrstuvwxyz012345", true},
      {"", false},          {"3a", false},      {"-a", false},
      {"Alpha", false},     {"a.b", false},     {"..", false},
      {"a/b", false},       {"a b", false},     {"a%2f", false},
      {"abcdefghijklmnopqrstuvwxyz0123456", false},  // 33
      {"a\xc3\xa9", false}, {"a=b", false},     {"a:1", false},
  };
  for (const auto& c : CASES) EXPECT_EQ(IsHandheldName(c.name), c.good) << c.name;
}

TEST(HandheldList, EntriesAreNameEqualsAddress) {
  ServedHandheld entry;
  std::string error;
  EXPECT_TRUE(ParseHandheldEntry("desk-1=10.0.0.7:9710", &entry, &error));
  EXPECT_EQ(entry.name, "desk-1");
  EXPECT_EQ(entry.address, "10.0.0.7:9710");
  // These lack a name or an address, use port 0 or one above 65535, have a colon too many, or
  // break the alphabet of names.
  for (const char* bad : {"9710", "=1", "a=", "a=0", "a=1:2:3", "A=1", "a=host:99999"}) {
    EXPECT_FALSE(ParseHandheldEntry(bad, &entry, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// The rest keeps its leading slash, and is empty when the path ends with the name. The name must
// pass the same alphabet, so "/h/../api" does not split.
TEST(HandheldList, PathsSplitIntoNameAndRest) {
  const struct {
    const char* path;
    bool split;
    const char* name;
    const char* rest;
  } CASES[] = {
      {"/h/alpha/", true, "alpha", "/"},
      {"/h/alpha/api/status", true, "alpha", "/api/status"},
      {"/h/alpha", true, "alpha", ""},
      {"/h/alpha/ws", true, "alpha", "/ws"},
      {"/h/", false, "", ""},
      {"/h//api", false, "", ""},
      {"/h/../api", false, "", ""},
      {"/h/Alpha/", false, "", ""},
      {"/api/status", false, "", ""},
      {"/hh/alpha/", false, "", ""},
  };
  for (const auto& c : CASES) {
    std::string name, rest;
    ASSERT_EQ(SplitHandheldPath(c.path, &name, &rest), c.split) << c.path;
    if (!c.split) continue;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(rest, c.rest) << c.path;
  }
}

// The caller removes the file. mkstemp writes the chosen name over the Xs, so path has to be a
// writable array, and fclose also closes the descriptor that fdopen took over.
std::string writeFile(const std::string& text) {
  char path[] = "/tmp/kestrane-handhelds-XXXXXX";
  const int fd = mkstemp(path);
  FILE* file = fdopen(fd, "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return path;
}

TEST(HandheldList, FilesHoldALineForEachHandheld) {
  // One text covers a comment, an empty line, spaces around a name, a CRLF ending, and '=' as well
  // as spaces between name and address. The commented "three" must not count as an entry.
  const std::string good = writeFile("# the desk\n\n  one  127.0.0.1:9701\r\ntwo=9702\n#three 1\n");
  std::vector<ServedHandheld> list;
  std::string error;
  ASSERT_TRUE(ReadHandheldsFile(good, &list, &error)) << error;
  // The entries are indexed below, so a wrong size has to end the test here.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "one");
  EXPECT_EQ(list[0].address, "127.0.0.1:9701");
  EXPECT_EQ(list[1].address, "9702");
  std::remove(good.c_str());

  const std::string bad = writeFile("one 9701\ntwo nowhere\n");
  list.clear();
  EXPECT_FALSE(ReadHandheldsFile(bad, &list, &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  std::remove(bad.c_str());

  // The text is a single comment line one byte over the limit, so its size is the reason to refuse
  // it.
  const std::string large = writeFile(std::string(MAX_HANDHELDS_FILE_BYTES + 1, '#'));
  EXPECT_FALSE(ReadHandheldsFile(large, &list, &error));
  std::remove(large.c_str());
  EXPECT_FALSE(ReadHandheldsFile("/nonexistent/handhelds", &list, &error));
}

TEST(HandheldList, ListsHaveUniqueNamesAndABound) {
  std::string error;
  EXPECT_TRUE(CheckHandheldList({{"a", "1"}, {"b", "2"}}, &error));
  EXPECT_FALSE(CheckHandheldList({{"a", "1"}, {"a", "2"}}, &error));
  std::vector<ServedHandheld> many;
  // The loop runs to MAX_HANDHELDS inclusive and makes one entry too many; dropping one lands
  // exactly on the bound. The entries share one address, as only names have to differ.
  for (uint32_t i = 0; i <= MAX_HANDHELDS; ++i) many.push_back({"h" + std::to_string(i), "1"});
  EXPECT_FALSE(CheckHandheldList(many, &error));
  many.pop_back();
  EXPECT_TRUE(CheckHandheldList(many, &error));
}

}  // namespace
