/*
 * Saves recordings to real files and loads them back, checking contents, return codes and the
 * exact error messages. Each test gets its own temporary folder and a new FakeViewer, fills the
 * recorder through onKey, then calls SaveRecordingFile or LoadRecordingForPlayback. Two rules run
 * through the cases: a refused load leaves the recorder as it was, and a failed save leaves the
 * old file as it was. Failing disks are imitated with /dev/full and a lowered file-size limit, so
 * the tests need a Linux-like system. The last test covers how a chosen name becomes the saved
 * path.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/viewer_core/fake_viewer.h"
#include "viewer/core/recording_file.h"

namespace {

struct RecordingFiles : ::testing::Test {
  std::string folder;
  FakeViewer v;

  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "kestrane-rec-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder = name.data();
  }
  void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

  std::string path(const char* name) const { return folder + "/" + name; }

  void writeFile(const std::string& file, const std::vector<uint8_t>& bytes) const {
    FILE* out = std::fopen(file.c_str(), "wb");
    // A failed ASSERT returns from this helper but not from the test that called it, and it
    // compiles only because the helper returns void.
    ASSERT_NE(out, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  // Gives an empty vector both for an empty file and for one that cannot be opened, so an empty
  // result alone does not prove that the file exists.
  static std::vector<uint8_t> readFile(const std::string& file) {
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return bytes;
    // An int, because fgetc returns EOF outside the range of a byte; in a narrower type a 0xFF
    // byte in a recording could pass for the end of the file.
    int c;
    while ((c = std::fgetc(in)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(in);
    return bytes;
  }
  // One valid record: a pen-down at (10, 20) at 100 ms.
  static std::vector<uint8_t> penDownRecord(uint8_t code = CMD_MOUSE_DOWN) {
    // Byte 0 is the command code, then a 32-bit 1, x and y as 16-bit values, three zero bytes and
    // the 32-bit time, all little-endian.
    return {code, 1, 0, 0, 0, 10, 0, 20, 0, 0, 0, 0, 100, 0, 0, 0};
  }
};

TEST_F(RecordingFiles, TenThousandRecordsSaveAsExactly160000BytesAndPlayBack) {
  startRecording(v.recorder, v.now);
  // One key more than fits, so the saved size also shows that the overflowing record is not
  // written.
  for (int32_t i = 0; i < RECORD_CAPACITY + 1; ++i) onKey(v.input, FakeViewer::key(true, 0x41, 1));
  std::string message;
  const std::string file = path("full.rec");
  ASSERT_EQ(SaveRecordingFile(v.recorder, file.c_str(), &message), RECORDING_OK) << message;
  const std::vector<uint8_t> saved = readFile(file);
  ASSERT_EQ(saved.size(), 160000u);
  EXPECT_EQ(0, std::memcmp(saved.data(), v.recorder.records, saved.size()));
  EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Recording);  // saving changes nothing

  stopSession(v.recorder);
  ASSERT_EQ(LoadRecordingForPlayback(v.recorder, file.c_str(), v.now, &message), RECORDING_OK)
      << message;
  EXPECT_EQ(v.recorder.count, RECORD_CAPACITY);
  EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Playing);
}

TEST_F(RecordingFiles, AnEmptyRecordingSavesAsAnEmptyFileThatLoadsAsZeroEvents) {
  writeFile(path("empty.rec"), {1, 2, 3});  // replaced, not appended to
  startRecording(v.recorder, v.now);
  std::string message;
  ASSERT_EQ(SaveRecordingFile(v.recorder, path("empty.rec").c_str(), &message), RECORDING_OK);
  EXPECT_TRUE(readFile(path("empty.rec")).empty());
  stopSession(v.recorder);
  // A successful load shows that the empty file is really there, since a missing one gives
  // RECORDING_E_OPEN.
  ASSERT_EQ(LoadRecordingForPlayback(v.recorder, path("empty.rec").c_str(), v.now, &message),
            RECORDING_OK);
  EXPECT_EQ(v.recorder.count, 0);
  EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Playing);
}

TEST_F(RecordingFiles, FilesThatAreNotRecordingsAreRefusedAndChangeNothing) {
  std::vector<uint8_t> tooLong;
  for (int32_t i = 0; i < RECORD_CAPACITY + 1; ++i) {
    const std::vector<uint8_t> r = penDownRecord();
    tooLong.insert(tooLong.end(), r.begin(), r.end());
  }
  // The first event is valid and the second is not, so a loader that copied events while checking
  // them would already have changed the buffer by the time it refused.
  std::vector<uint8_t> quitSecond = penDownRecord();
  const std::vector<uint8_t> quit = penDownRecord(CMD_QUIT);
  quitSecond.insert(quitSecond.end(), quit.begin(), quit.end());
  // 1536 whole records and the first 4 bytes of the next: a disk that filled up.
  std::vector<uint8_t> cutInARecord(tooLong.begin(), tooLong.begin() + 1536 * RECORD_SIZE + 4);
  // Each file breaks one rule: a size that is not a multiple of 16, a size over 160000, or a
  // command code that is not a pen or key command. long.rec is 10001 valid events, so its size is
  // its one defect. Events are numbered from 1 in the messages, which makes the bad second event
  // of quit.rec "event 2".
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string why;
  } cases[] = {
      {"short.rec", std::vector<uint8_t>(15, 4),
       " is cut short: its size (15 bytes) is not a whole number of 16-byte events"},
      {"odd.rec", std::vector<uint8_t>(17, 4),
       " is cut short: its size (17 bytes) is not a whole number of 16-byte events"},
      {"cut.rec", cutInARecord,
       " is cut short: its size (24580 bytes) is not a whole number of 16-byte events"},
      {"long.rec", tooLong,
       " is not a recording: its size (160016 bytes) is over the 160000 bytes of 10000 events"},
      {"quit.rec", quitSecond,
       " is not a recording: event 2 has command code 9, which is not a pen or key command"},
      {"zero.rec", penDownRecord(0),
       " is not a recording: event 1 has command code 0, which is not a pen or key command"},
      {"twelve.rec", penDownRecord(12),
       " is not a recording: event 1 has command code 12, which is not a pen or key command"},
  };
  // A recording already in the buffer, stopped, must survive every refusal.
  startRecording(v.recorder, v.now);
  onKey(v.input, FakeViewer::key(true, 0x41, 1));
  stopSession(v.recorder);
  const std::vector<uint8_t> before(v.recorder.records, v.recorder.records + RECORD_SIZE);
  // The key-down above was sent as well as recorded, so the count is not zero here and must be
  // compared against this value.
  const size_t sentBefore = v.sentBytes();
  for (const Case& c : cases) {
    const std::string file = path(c.name);
    writeFile(file, c.bytes);
    std::string message;
    EXPECT_EQ(LoadRecordingForPlayback(v.recorder, file.c_str(), v.now, &message),
              RECORDING_E_NOT_RECORDING);
    EXPECT_EQ(message, file + c.why);
    EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Stopped);
    EXPECT_EQ(v.recorder.count, 1);
    EXPECT_EQ(std::vector<uint8_t>(v.recorder.records, v.recorder.records + RECORD_SIZE), before);
    // A step after the refusal must send nothing; had the load switched to Playing, a due record
    // would go out here.
    playbackStep(v.recorder, v.effects);
    EXPECT_EQ(v.sentBytes(), sentBefore) << c.name;
  }
}

TEST_F(RecordingFiles, AMissingFileIsReportedAsSuch) {
  std::string message;
  const std::string file = path("absent.rec");
  // A file that cannot be opened has its own code, distinct from the one for a file whose contents
  // are refused.
  EXPECT_EQ(LoadRecordingForPlayback(v.recorder, file.c_str(), v.now, &message), RECORDING_E_OPEN);
  EXPECT_EQ(message, "cannot open " + file + ": No such file or directory");
  EXPECT_EQ(v.recorder.sessionMode, RecorderMode::Stopped);
}

TEST_F(RecordingFiles, ASaveThatCannotCreateOrFinishItsFileIsReported) {
  startRecording(v.recorder, v.now);
  onKey(v.input, FakeViewer::key(true, 0x41, 1));
  std::string message;
  const std::string unreachable = path("no-such-folder/test.rec");
  EXPECT_EQ(SaveRecordingFile(v.recorder, unreachable.c_str(), &message), RECORDING_E_OPEN);
  EXPECT_EQ(message, "cannot create " + unreachable + ": No such file or directory");
  // The write is buffered: the device's refusal shows only at the close.
  message.clear();
  // /dev/full can be opened, but writes to it fail for lack of space. The single 16-byte record
  // fits in the stream's buffer, so a save that ignored the result of closing would report
  // success.
  EXPECT_EQ(SaveRecordingFile(v.recorder, "/dev/full", &message), RECORDING_E_WRITE);
  // rfind with position 0 matches only at the start of the string, so this tests the prefix and
  // leaves the system's reason after it open.
  EXPECT_EQ(message.rfind("cannot write /dev/full: ", 0), 0u) << message;
}

// The file-size limit stands in for a disk that fills up: writes past it fail
// (EFBIG) as they would with ENOSPC, at the byte where the disk would be full.
struct FileSizeLimit {
  rlimit before{};
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process when a write passes the limit; once it is ignored, the
    // write fails with EFBIG and the save can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  // The limit applies to the whole process, so the object should live no longer than the save
  // under test.
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before); }
};

TEST_F(RecordingFiles, ASaveThatFailsHalfWayLeavesTheOldRecordingByteForByte) {
  // The limits stop the save before its first byte, 4 bytes into record 1537 (1536 * 16 + 4 =
  // 24580), and on a record boundary after 4096 records (65536 / 16).
  struct Case {
    const char* name;
    rlim_t diskFullAfter;
  } cases[] = {
      {"full at once", 0},
      {"full inside a record", 24580},
      {"full after 64 KiB", 65536},
  };
  startRecording(v.recorder, v.now);
  for (int32_t i = 0; i < RECORD_CAPACITY; ++i) onKey(v.input, FakeViewer::key(true, 0x41, 1));
  for (const Case& c : cases) {
    const std::string file = path("kept.rec");
    std::vector<uint8_t> old;
    for (int i = 0; i < 10; ++i) {
      const std::vector<uint8_t> r = penDownRecord();
      old.insert(old.end(), r.begin(), r.end());
    }
    // Every case starts again from a 160-byte file, because the successful save at the end of the
    // previous case left 160000 bytes under the same name.
    writeFile(file, old);
    // chmod is not subject to the umask, so the mode is exactly 0640 whatever the environment.
    chmod(file.c_str(), 0640);
    std::string message;
    {
      const FileSizeLimit disk(c.diskFullAfter);
      EXPECT_EQ(SaveRecordingFile(v.recorder, file.c_str(), &message), RECORDING_E_WRITE) << c.name;
    }
    EXPECT_EQ(message.rfind("cannot write " + file + ": File too large (", 0), 0u) << message;
    EXPECT_NE(message.find(" of 160000 bytes written)"), std::string::npos) << message;
    EXPECT_EQ(readFile(file), old) << c.name;
    // The folder listing must be exactly this one name; a leftover file would add a line to it and
    // make the shell's test return non-zero.
    EXPECT_EQ(std::system(("test \"$(ls '" + folder + "')\" = kept.rec").c_str()), 0)
        << c.name << ": a temporary file was left behind";
    // The same save with room to spare replaces it, keeping its permissions.
    ASSERT_EQ(SaveRecordingFile(v.recorder, file.c_str(), &message), RECORDING_OK) << message;
    EXPECT_EQ(readFile(file).size(), RECORD_BUFFER_BYTES);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << c.name;
  }
}

TEST(RecordingSavePath, DotsCountOnlyInTheFileName) {
  struct Case {
    const char* chosen;
    const char* saved;
  } cases[] = {
      {"test", "test.rec"},
      {"test.dat", "test.dat"},
      {"C:\\kestrane\\RECORDED_DATA\\test", "C:\\kestrane\\RECORDED_DATA\\test.rec"},
      {"C:\\my.files\\test", "C:\\my.files\\test.rec"},
      {"/home/u/my.files/test", "/home/u/my.files/test.rec"},
      {"C:\\my.files/sub\\run.1", "C:\\my.files/sub\\run.1"},
      {"C:\\RECORDED_DATA\\session.REC", "C:\\RECORDED_DATA\\session.REC"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordingSavePath(c.chosen), c.saved) << c.chosen;
}

}  // namespace
