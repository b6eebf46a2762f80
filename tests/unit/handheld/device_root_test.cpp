// Handheld paths resolved in a device root: what is found, what is missing,
// and everything that could lead outside the root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "handheld/device_root.h"

namespace {

// Returning what remove returns makes nftw stop at the first entry that cannot be deleted.
int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// Gives each test its own temporary tree. The device root is a folder inside base_, with files
// beside it that stand for the rest of the host, so that a path leading out of the root has
// something real to reach.
class DeviceRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the Xs, so this has to be a writable array.
    char pattern[] = "/tmp/kestrane-root-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    const std::string root = base_ + "/root";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/Windows").c_str(), 0755);
    mkdir((root + "/Windows/Start Menu").c_str(), 0755);
    mkdir((root + "/Windows/folder.dll").c_str(), 0755);
    mkdir((root + "/Twice").c_str(), 0755);
    file(root + "/Windows/tidewell_a.dll");
    file(root + "/Windows/Start Menu/notes.lnk");
    // The two names differ by case alone, which needs a file system that tells them apart;
    // otherwise they would be one file and nothing would be ambiguous.
    file(root + "/Twice/a.dll");
    file(root + "/Twice/A.DLL");
    file(base_ + "/outside.dll");
    mkdir((base_ + "/outside").c_str(), 0755);
    file(base_ + "/outside/tidewell_a.dll");
    // This link stays inside the root, so it may be followed, and the path found is that of its
    // target.
    ASSERT_EQ(symlink("tidewell_a.dll", (root + "/Windows/alias.dll").c_str()), 0);
    // Three ways out follow: an absolute link, a relative one that climbs from Windows through the
    // root to base_, and a linked folder. Their targets exist, so a resolver that merely followed
    // them would find a file.
    ASSERT_EQ(symlink((base_ + "/outside.dll").c_str(), (root + "/Windows/escape.dll").c_str()), 0);
    ASSERT_EQ(symlink("../../outside.dll", (root + "/Windows/relative.dll").c_str()), 0);
    ASSERT_EQ(symlink((base_ + "/outside").c_str(), (root + "/Out").c_str()), 0);
    ASSERT_EQ(symlink("missing.dll", (root + "/Windows/dangling.dll").c_str()), 0);
    std::string error;
    // The folder for temporary files may itself be reached through a link, so the tests compare
    // against the root's real path.
    ASSERT_TRUE(DeviceRootRealPath(root, &root_, &error)) << error;
  }

  // FTW_DEPTH visits a folder after its contents, so it is empty when removed. FTW_PHYS reports
  // links without following them, so the link itself is deleted and the walk does not leave the
  // tree through it.
  void TearDown() override { nftw(base_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

  // The temporary stream closes at the end of the statement, so the file is complete when the
  // function returns.
  static void file(const std::string& path) { std::ofstream(path) << "x"; }

  std::string base_;
  std::string root_;
};

TEST_F(DeviceRoot, ResolvesPathsTheWayTheHandheldWould) {
  // The name goes on after a NUL. Read as a C string it would end at ".dll" and name a file that
  // exists, so the case builds its std::string from the array's size, less the final NUL.
  static const char NUL_INSIDE[] = "\\Windows\\tidewell_a.dll\0.txt";
  const struct {
    std::string path;
    DevicePathResult expected;
    const char* found;  // relative to the root, when found
  } CASES[] = {
      {"\\Windows\\tidewell_a.dll", DevicePathResult::Found, "/Windows/tidewell_a.dll"},
      {"\\WINDOWS\\Tidewell_A.DLL", DevicePathResult::Found, "/Windows/tidewell_a.dll"},
      {"\\windows\\start menu\\NOTES.LNK", DevicePathResult::Found, "/Windows/Start Menu/notes.lnk"},
      {"\\Windows\\alias.dll", DevicePathResult::Found, "/Windows/tidewell_a.dll"},
      {"\\Twice\\a.dll", DevicePathResult::Found, "/Twice/a.dll"},
      {"\\Twice\\A.DLL", DevicePathResult::Found, "/Twice/A.DLL"},
      {"\\Windows\\missing.dll", DevicePathResult::NotFound, nullptr},
      {"\\Nowhere\\tidewell_a.dll", DevicePathResult::NotFound, nullptr},
      {"\\Windows\\folder.dll", DevicePathResult::NotFound, nullptr},
      {"\\Windows\\tidewell_a.dll\\more", DevicePathResult::NotFound, nullptr},
      {"\\Windows\\dangling.dll", DevicePathResult::NotFound, nullptr},
      {"\\Windows", DevicePathResult::NotFound, nullptr},
      // Only one entry may match by case alone.
      {"\\Twice\\a.Dll", DevicePathResult::Refused, nullptr},
      // Ways out of the root.
      {"\\Windows\\..\\..\\outside.dll", DevicePathResult::Refused, nullptr},
      {"\\Windows\\..\\Windows\\tidewell_a.dll", DevicePathResult::Refused, nullptr},
      {"\\.\\Windows\\tidewell_a.dll", DevicePathResult::Refused, nullptr},
      {"\\Windows\\escape.dll", DevicePathResult::Refused, nullptr},
      {"\\Windows\\relative.dll", DevicePathResult::Refused, nullptr},
      {"\\Out\\tidewell_a.dll", DevicePathResult::Refused, nullptr},
      // Host paths and other spellings the handheld does not have.
      {"/etc/passwd", DevicePathResult::Refused, nullptr},
      {"\\Windows/tidewell_a.dll", DevicePathResult::Refused, nullptr},
      {"C:\\Windows\\tidewell_a.dll", DevicePathResult::Refused, nullptr},
      {"\\\\server\\share\\tidewell_a.dll", DevicePathResult::Refused, nullptr},
      {"\\\\?\\C:\\Windows\\tidewell_a.dll", DevicePathResult::Refused, nullptr},
      {"Windows\\tidewell_a.dll", DevicePathResult::Refused, nullptr},
      {"\\Windows\\\\tidewell_a.dll", DevicePathResult::Refused, nullptr},
      {"\\Windows\\tidewell_a.dll\\", DevicePathResult::Refused, nullptr},
      {"\\", DevicePathResult::Refused, nullptr},
      {"", DevicePathResult::Refused, nullptr},
      {std::string(NUL_INSIDE, sizeof(NUL_INSIDE) - 1), DevicePathResult::Refused, nullptr},
      {"\\Windows\\tide\twell_a.dll", DevicePathResult::Refused, nullptr},
      {"\\Windows\\" + std::string(256, 'a'), DevicePathResult::Refused, nullptr},
      {std::string(DEVICE_PATH_MAX_BYTES + 1, '\\'), DevicePathResult::Refused, nullptr},
  };
  for (const auto& c : CASES) {
    std::string hostPath;
    EXPECT_EQ(ResolveDevicePath(root_, c.path, &hostPath), c.expected) << c.path;
    // The host path is compared just for the cases that expect a file; the others leave found
    // null.
    if (c.found != nullptr) {
      EXPECT_EQ(hostPath, root_ + c.found) << c.path;
    }
  }
}

TEST_F(DeviceRoot, ALongPathWithinTheLimitsIsLookedUp) {
  std::string path;
  // Forty short names make a path of 350 bytes. Its first folder does not exist, so the answer is
  // NotFound; Refused would mean that a limit was set too low.
  for (int i = 0; i < 40; ++i) path += "\\folder" + std::to_string(i);
  std::string hostPath;
  EXPECT_EQ(ResolveDevicePath(root_, path, &hostPath), DevicePathResult::NotFound);
}

TEST_F(DeviceRoot, TheRootMustBeAnExistingFolder) {
  std::string real;
  std::string error;
  // This path exists but is a file, so existence alone is not enough for a root.
  EXPECT_FALSE(DeviceRootRealPath(base_ + "/outside.dll", &real, &error));
  EXPECT_FALSE(DeviceRootRealPath(base_ + "/none", &real, &error));
  // The error must hold the name of the folder that could not be used.
  EXPECT_NE(error.find("none"), std::string::npos);
}

}  // namespace
