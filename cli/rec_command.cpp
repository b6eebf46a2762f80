// kestrane-cli rec dump / rec build: recordings as editable text and back.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "viewer/core/recording_file.h"
#include "viewer/core/recording_text.h"

namespace {

const char* const USAGE =
    "usage: kestrane-cli rec dump FILE.rec\n"
    "       kestrane-cli rec build FILE.txt OUT.rec\n"
    "dump prints a recording as text, one event a line:\n"
    "  1500 CMD_KEY_DOWN key=0x41 param=0x00000041 data=0x00000001\n"
    "  1555 CMD_MOUSE_DOWN x=10 y=20 param=0x00000001 data=0x0014000A\n"
    "(time in ms from the start, command, key or device point, the raw fields).\n"
    "build turns such text back into a recording, byte for byte for a dumped one.\n"
    "'#' starts a comment; param may be given as key= alone, data as x= y= alone.\n";

// More text than any recording's dump needs; stops a wrong file from filling memory.
constexpr size_t TEXT_LIMIT = 64u * 1024 * 1024;

// Appends the file to text a chunk at a time. On false, error holds the message and text may hold
// only part of the file, so the caller must drop it.
bool readText(const std::string& path, std::string* text, std::string* error) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  char chunk[65536];
  size_t got = 0;
  // The size is tested before each append, so text passes the limit by at most one chunk. That
  // excess is what the check below looks for: a file of exactly 64 MB still passes.
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0 && text->size() <= TEXT_LIMIT) {
    text->append(chunk, got);
  }
  const bool failed = std::ferror(in) != 0;
  // Kept before fclose, which may change errno.
  const int readError = errno;
  std::fclose(in);
  if (failed) {
    *error = "cannot read " + path + ": " + std::strerror(readError);
    return false;
  }
  if (text->size() > TEXT_LIMIT) {
    *error = path + " is too large for a recording's text";
    return false;
  }
  return true;
}

int dump(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (ReadRecordingFile(path.c_str(), &bytes, &error) != RECORDING_OK) {
    PrintCommandError("rec", error);
    return EXIT_FAILED;
  }
  const std::string text = RecordingToText(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // stdout is buffered, so a full disk may show only at the flush; without that test a cut-off
  // dump would end with status 0.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    PrintCommandError("rec", "cannot write the text");
    return EXIT_FAILED;
  }
  return 0;
}

int build(const std::string& textPath, const std::string& outPath) {
  std::string text, error;
  if (!readText(textPath, &text, &error)) {
    PrintCommandError("rec", error);
    return EXIT_FAILED;
  }
  std::vector<uint8_t> bytes;
  // The whole text is parsed before the output is written, so a mistake in it leaves an existing
  // OUT.rec as it was.
  if (!RecordingFromText(text, &bytes, &error)) {
    PrintCommandError("rec", textPath + ": " + error);
    return EXIT_FAILED;
  }
  if (WriteRecordingFile(outPath.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()),
                         &error) != RECORDING_OK) {
    PrintCommandError("rec", error);
    return EXIT_FAILED;
  }
  // Records have a fixed size, so the byte count divided by it gives the events.
  std::printf("wrote %zu events to %s\n", bytes.size() / RECORD_SIZE, outPath.c_str());
  return 0;
}

}  // namespace

int RunRecCommand(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, {}, &args, &error)) {
    PrintCommandError("rec", error + " (try --help)");
    return EXIT_USAGE;
  }
  // Tested before the positional arguments, so that --help works without dump or build.
  if (args.help) {
    std::printf("%s", USAGE);
    return 0;
  }
  const std::vector<std::string>& p = args.positional;
  // Both the word and the count must fit: 'dump' with two files falls through to the usage error
  // rather than ignoring one.
  if (p.size() == 2 && p[0] == "dump") return dump(p[1]);
  if (p.size() == 3 && p[0] == "build") return build(p[1], p[2]);
  PrintCommandError("rec", "expected 'dump FILE.rec' or 'build FILE.txt OUT.rec' (try --help)");
  return EXIT_USAGE;
}
