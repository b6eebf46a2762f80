// kestrane-cli lzw: encodes rows into a code stream, or decodes a code
// stream into rows, with the codecs the agent and the viewer use.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/lzw_encoder.h"
#include "cli/cli_args.h"
#include "cli/commands.h"
#include "codec/code_stream.h"
#include "codec/codec_image.h"
#include "viewer/core/lzw_decoder.h"

namespace {

constexpr long MAX_WIDTH = MAX_ROW_STRIDE;  // symbols a row; a row must fit a 16-bit stride
constexpr long MAX_HEIGHT = 65535;
constexpr int64_t MAX_SYMBOLS = int64_t{1} << 26;  // 64 Mi symbols: far beyond any screen
// 256 MiB, which also keeps the stream size within the int32_t that Decode() casts it to.
constexpr size_t MAX_STREAM_BYTES = size_t{256} << 20;

const char USAGE[] =
    "usage: kestrane-cli lzw encode|decode --flavour high|low --width W --height H IN OUT\n"
    "\n"
    "  encode  IN holds the rows, OUT receives the code stream.\n"
    "  decode  IN holds a code stream, OUT receives the rows.\n"
    "\n"
    "  Rows are packed with no padding: high has W bytes a row (8-bit symbols),\n"
    "  low (W + 1) / 2 bytes a row (4-bit pixels, the left one in the high nibble).\n"
    "  W is 1 ... 65532 symbols, H 1 ... 65535 rows. IN or OUT '-' is stdin or stdout.\n"
    "\n"
    "  A stream that ends before the last row, or breaks, still gives all H rows\n"
    "  (those not reached are zero), with a message and exit status 1.\n";

// input and output point into files of the same object, so a copy would still point at the strings
// of the original. That is why it is filled in place and passed on by reference.
struct Options {
  bool encode = false;
  CodeFlavour flavour = CodeFlavour::High;
  long width = 0;
  long height = 0;
  std::string files[2];  // IN and OUT as given
  const char* input = nullptr;   // files[0]
  const char* output = nullptr;  // files[1]
};

// Returns the exit status, so that a failed check can print and return in one statement.
int UsageError(const char* message, const char* detail = "") {
  std::fprintf(stderr, "kestrane-cli lzw: %s%s (try --help)\n", message, detail);
  return EXIT_USAGE;
}

// Accepts 1 to limit. On failure value is left as it was, and the cast can't lose anything because
// limit is itself a long.
bool ParseCount(const char* text, long limit, long& value) {
  int64_t parsed = 0;
  if (text == nullptr || !ParseWholeNumber(text, 1, limit, &parsed)) return false;
  value = static_cast<long>(parsed);
  return true;
}

// 0 when the options are complete, else the exit status to return.
int ParseOptions(int argc, char** argv, Options& options) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--flavour", true}, {"--width", true}, {"--height", true}}, &args,
                 &error)) {
    return UsageError(error.c_str());
  }
  // The checks run one after another and the first failure is the one reported: the action, then
  // flavour, width and height, and last the file names.
  if (args.positional.empty()) return UsageError("missing encode or decode");
  const std::string& action = args.positional[0];
  if (action == "encode")
    options.encode = true;
  else if (action != "decode")
    return UsageError("unknown action ", action.c_str());
  const auto flavour = args.values.find("--flavour");
  if (flavour == args.values.end()) return UsageError("missing --flavour");
  if (flavour->second == "high")
    options.flavour = CodeFlavour::High;
  else if (flavour->second == "low")
    options.flavour = CodeFlavour::Low;
  else
    return UsageError("--flavour must be high or low, not ", flavour->second.c_str());
  const auto width = args.values.find("--width");
  const auto height = args.values.find("--height");
  if (width == args.values.end()) return UsageError("missing --width");
  if (!ParseCount(width->second.c_str(), MAX_WIDTH, options.width)) return UsageError("--width must be 1 ... 65532");
  if (height == args.values.end()) return UsageError("missing --height");
  if (!ParseCount(height->second.c_str(), MAX_HEIGHT, options.height)) return UsageError("--height must be 1 ... 65535");
  // Three with the action itself, which is positional 0.
  if (args.positional.size() != 3) return UsageError("expected IN and OUT");
  // Widened before multiplying, because long may have only 32 bits and 65532 x 65535 is
  // 4294639620. The limit itself is allowed: 8192 x 8192 is exactly 1 << 26.
  if (int64_t{options.width} * options.height > MAX_SYMBOLS) return UsageError("image too large");
  options.files[0] = args.positional[1];
  options.files[1] = args.positional[2];
  // Taken only after both strings have their final value, since assigning to a string can make an
  // earlier c_str() pointer invalid.
  options.input = options.files[0].c_str();
  options.output = options.files[1].c_str();
  return 0;
}

// Appends the whole file, or stdin for "-", to bytes. Input longer than limit is an error, not cut
// short, and on failure bytes may hold a part of the input.
bool ReadAll(const char* path, size_t limit, std::vector<uint8_t>& bytes) {
  const bool standard = std::strcmp(path, "-") == 0;
  FILE* file = standard ? stdin : std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "kestrane-cli lzw: cannot open %s: %s\n", path, std::strerror(errno));
    return false;
  }
  uint8_t chunk[65536];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    // Tested before the insert, so bytes never grows past limit; at most one chunk too much is
    // read.
    if (bytes.size() + n > limit) {
      std::fprintf(stderr, "kestrane-cli lzw: %s is larger than %zu bytes\n", path, limit);
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A short read means either the end of the file or an error; ferror() below tells them apart.
    if (n < sizeof chunk) break;
  }
  if (ok && std::ferror(file)) {
    std::fprintf(stderr, "kestrane-cli lzw: cannot read %s\n", path);
    ok = false;
  }
  // Closed on the failing paths too, but stdin is left open because it wasn't opened here.
  if (!standard) std::fclose(file);
  return ok;
}

bool WriteAll(const char* path, const uint8_t* bytes, size_t size) {
  const bool standard = std::strcmp(path, "-") == 0;
  FILE* file = standard ? stdout : std::fopen(path, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "kestrane-cli lzw: cannot create %s: %s\n", path, std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(bytes, 1, size, file) == size;
  // Buffered data may reach the file only at the flush or close, so a full disk can show up here
  // after fwrite() succeeded. ok stands last in the expression so that the file is closed even
  // after a short write.
  ok = (standard ? std::fflush(file) == 0 : std::fclose(file) == 0) && ok;
  if (!ok) std::fprintf(stderr, "kestrane-cli lzw: cannot write %s\n", path);
  return ok;
}

// Reads tightly packed rows, spreads them out to the stride the codec works with, encodes them and
// writes the stream. The output is not created until encoding has succeeded.
int Encode(const Options& options) {
  const int32_t width = static_cast<int32_t>(options.width), height = static_cast<int32_t>(options.height);
  const int32_t bitsPerPixel = BitsPerPixelOf(options.flavour);
  // The bytes of a row in the file, while stride is the distance between rows in memory. For the
  // low flavour a width of 5 takes (5 + 1) / 2 = 3 bytes.
  const size_t rowBytes = static_cast<size_t>(RowBytes(width, bitsPerPixel));
  const size_t stride = static_cast<size_t>(RowStride(width, bitsPerPixel));
  const size_t expected = rowBytes * static_cast<size_t>(height);
  std::vector<uint8_t> packed;
  if (!ReadAll(options.input, expected, packed)) return EXIT_FAILED;
  // Catches input that is too short; ReadAll() has already refused anything longer.
  if (packed.size() != expected) {
    std::fprintf(stderr, "kestrane-cli lzw: %s holds %zu bytes, %ld x %ld needs %zu\n", options.input, packed.size(),
                 options.width, options.height, expected);
    return EXIT_FAILED;
  }
  // Starts as zeros, so whatever lies between rowBytes and stride has a fixed value.
  std::vector<uint8_t> rows(stride * static_cast<size_t>(height), 0);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    std::memcpy(&rows[y * stride], &packed[y * rowBytes], rowBytes);
  }
  // The bound holds the stream of any image of this shape, so encoding never runs out of room.
  std::vector<uint8_t> stream(static_cast<size_t>(LzwEncodeBound(width, height, options.flavour)));
  // The stream size starts at 0 and is read back from image once LzwEncode() has returned.
  CodecImage image{0, width, height, bitsPerPixel, rows.data()};
  const int32_t result = LzwEncode(image, options.flavour, stream.data(), static_cast<uint32_t>(stream.size()));
  if (result != LZW_OK) {
    std::fprintf(stderr, "kestrane-cli lzw: encoding failed (%d)\n", result);
    return EXIT_FAILED;
  }
  // Writes only the bytes of the stream, not the whole buffer, which has the size of the bound.
  return WriteAll(options.output, stream.data(), static_cast<size_t>(image.streamSize)) ? 0 : EXIT_FAILED;
}

int Decode(const Options& options) {
  const int32_t width = static_cast<int32_t>(options.width), height = static_cast<int32_t>(options.height);
  const int32_t bitsPerPixel = BitsPerPixelOf(options.flavour);
  const size_t rowBytes = static_cast<size_t>(RowBytes(width, bitsPerPixel));
  const size_t stride = static_cast<size_t>(RowStride(width, bitsPerPixel));
  std::vector<uint8_t> stream;
  if (!ReadAll(options.input, MAX_STREAM_BYTES, stream)) return EXIT_FAILED;
  // The zeros are what the output shows for rows the decoder doesn't reach.
  std::vector<uint8_t> rows(stride * static_cast<size_t>(height), 0);
  const CodecImage image{static_cast<int32_t>(stream.size()), width, height, bitsPerPixel,
                         stream.empty() ? nullptr : stream.data()};
  const int32_t result = LzwDecode(rows.data(), image, options.flavour);
  std::vector<uint8_t> packed(rowBytes * static_cast<size_t>(height));
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    std::memcpy(&packed[y * rowBytes], &rows[y * stride], rowBytes);
  }
  // The rows are written before result is looked at, so a stream that breaks off still leaves a
  // full-size file. If this write fails, the decoder's message isn't printed.
  if (!WriteAll(options.output, packed.data(), packed.size())) return EXIT_FAILED;
  switch (result) {
    case LZW_OK:
      return 0;
    case LZW_ENDED_EARLY:
      std::fprintf(stderr, "kestrane-cli lzw: the stream ended before the last row\n");
      return EXIT_FAILED;
    case LZW_BAD_STREAM:
      std::fprintf(stderr, "kestrane-cli lzw: the stream is not a valid %s code stream\n",
                   options.flavour == CodeFlavour::High ? "high" : "low");
      return EXIT_FAILED;
    default:
      std::fprintf(stderr, "kestrane-cli lzw: decoding failed (%d)\n", result);
      return EXIT_FAILED;
  }
}

}  // namespace

int RunLzwCommand(int argc, char** argv) {
  // Looks for help before parsing, since ParseOptions() doesn't handle it; help thus wins over
  // missing or wrong arguments. Index 0 is the word lzw itself.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    }
  }
  Options options;
  const int status = ParseOptions(argc, argv, options);
  if (status != 0) return status;
  return options.encode ? Encode(options) : Decode(options);
}
