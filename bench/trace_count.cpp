// Counts the guest instructions of each measured request in the execution
// log of `qemu-arm -d in_asm,exec,nochain`, streamed on standard input (a
// log of the whole run is gigabytes, so it is never written out).
//
// The log lists every block as QEMU translates it ("IN:" and one
// "0x<address>:" line per instruction) and prints a "Trace" line, with the
// block's guest address, every time a block runs; `nochain` makes QEMU
// return to its loop, and so log, after every block. A request's count is the
// sum of the sizes of the blocks that ran after the block at BEGIN and
// before the next block at END (the two marker functions, a block each). A
// block with no listing (a `-singlestep` log without in_asm) counts as one
// instruction, which allows checking one way against the other.
//
// QEMU writes every log line on its own; a reader woken for each of them
// costs more than QEMU itself, so the counter reads through a large pipe
// buffer and naps while the pipe fills.
//
// Prints one count a line, in the order the requests ran.
// Usage: trace_count BEGIN_ADDRESS END_ADDRESS   (hexadecimal)
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

struct Counter {
  uint32_t begin = 0;
  uint32_t end = 0;
  std::unordered_map<uint32_t, uint32_t> blockSizes;  // guest address -> instructions
  bool inListing = false;
  uint32_t listingStart = 0;
  uint32_t listingSize = 0;
  bool inRequest = false;
  uint64_t requestCount = 0;
};

// Reads hexadecimal digits from `text`; stops at the first other character.
uint32_t ParseHex(const char* text, const char* limit, const char** after) {
  uint32_t value = 0;
  for (; text < limit; ++text) {
    const char c = *text;
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    value = (value << 4) | digit;
  }
  *after = text;
  return value;
}

void EndListing(Counter* counter) {
  if (counter->inListing && counter->listingSize > 0) {
    counter->blockSizes[counter->listingStart] = counter->listingSize;
  }
  counter->inListing = false;
}

void BlockRan(Counter* counter, uint32_t address) {
  if (address == counter->begin) {
    counter->inRequest = true;
    counter->requestCount = 0;
    return;
  }
  if (!counter->inRequest) return;
  if (address == counter->end) {
    std::printf("%llu\n", static_cast<unsigned long long>(counter->requestCount));
    counter->inRequest = false;
    return;
  }
  const auto known = counter->blockSizes.find(address);
  counter->requestCount += known != counter->blockSizes.end() ? known->second : 1;
}

// "Trace 0: 0x7f... [00000480/00010470/00000000/00000201] name": the guest
// address is the second field in the brackets.
void TraceLine(Counter* counter, const char* line, const char* limit) {
  const char* open = static_cast<const char*>(std::memchr(line, '[', static_cast<size_t>(limit - line)));
  if (open == nullptr) return;
  const char* slash = static_cast<const char*>(std::memchr(open, '/', static_cast<size_t>(limit - open)));
  if (slash == nullptr) return;
  const char* after = nullptr;
  BlockRan(counter, ParseHex(slash + 1, limit, &after));
}

void Line(Counter* counter, const char* line, const char* limit) {
  const size_t length = static_cast<size_t>(limit - line);
  if (length >= 6 && std::memcmp(line, "Trace ", 6) == 0) {
    EndListing(counter);
    TraceLine(counter, line, limit);
  } else if (length >= 3 && std::memcmp(line, "IN:", 3) == 0) {
    EndListing(counter);
    counter->inListing = true;
    counter->listingSize = 0;
  } else if (counter->inListing && length >= 3 && line[0] == '0' && line[1] == 'x') {
    const char* after = nullptr;
    const uint32_t address = ParseHex(line + 2, limit, &after);
    if (after < limit && *after == ':') {
      if (counter->listingSize == 0) counter->listingStart = address;
      ++counter->listingSize;
    }
  } else if (length == 0 || line[0] == '-') {
    EndListing(counter);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BEGIN_ADDRESS END_ADDRESS < QEMU_LOG\n", argv[0]);
    return 2;
  }
  Counter counter;
  counter.begin = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
  counter.end = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16));
  constexpr size_t PIPE_BYTES = 1 << 20;
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, static_cast<int>(PIPE_BYTES));  // not a pipe, or refused: read as it is
  std::vector<char> buffer(2 * PIPE_BYTES);
  size_t kept = 0;  // bytes of an unfinished line at the start of buffer
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer.data() + kept, buffer.size() - kept);
    if (got <= 0) break;
    if (static_cast<size_t>(got) < PIPE_BYTES / 2) usleep(1000);
    const char* line = buffer.data();
    const char* limit = buffer.data() + kept + static_cast<size_t>(got);
    for (;;) {
      const char* newline = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(limit - line)));
      if (newline == nullptr) break;
      Line(&counter, line, newline);
      line = newline + 1;
    }
    kept = static_cast<size_t>(limit - line);
    if (kept == buffer.size()) kept = 0;  // a line longer than the buffer: not a log line we need
    std::memmove(buffer.data(), line, kept);
  }
  return 0;
}
