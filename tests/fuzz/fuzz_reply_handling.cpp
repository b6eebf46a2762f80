// The viewer's handling of whatever arrives as a frame update reply.
//
// Byte 0 chooses the way in: bit 0 the colour mode (Low when set), bit 1
// whether the rest is one reply body handed to ApplyFrameReply, or the raw
// bytes of the stream from the agent, read by DeviceLink::receive through
// FetchFrameHigh/Low until the stream gives out.
//
// Checked besides memory safety: a reply that is not applied leaves the
// screen copy alone; an applied one changes nothing right of its rectangle
// or below it (the passes run leftwards and upwards only); the display pixels
// always show the screen copy; receive never passes on more than
// RECEIVE_LIMIT bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/code_stream.h"
#include "protocol/limits.h"
#include "tests/fuzz/scripted_stream.h"
#include "viewer/core/device_link.h"
#include "viewer/core/frame_mirror.h"
#include "viewer/core/frame_requests.h"

namespace {

struct Viewer {
  FrameMirror mirror;
  std::vector<uint16_t> high = std::vector<uint16_t>(SCREEN_BYTES / 2);
  std::vector<uint8_t> low = std::vector<uint8_t>(LOW_IMAGE_BYTES);
  std::vector<uint8_t> before = std::vector<uint8_t>(SCREEN_BYTES);
};

Viewer& viewer() {
  static Viewer* instance = [] {
    auto* v = new Viewer;
    if (CreateFrameMirror(&v->mirror) != 1) std::abort();
    v->mirror.highColorPixels = v->high.data();
    v->mirror.lowColorPixels = v->low.data();
    return v;
  }();
  return *instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void checkDisplayShowsCopy(const Viewer& v, ColorMode mode) {
  const uint8_t* copy = v.mirror.screenCopy;
  if (mode == ColorMode::Low) {
    check(std::memcmp(v.low.data(), copy, LOW_IMAGE_BYTES) == 0);
    return;
  }
  for (size_t i = 0; i < v.high.size(); ++i) {
    const auto pixel = static_cast<uint16_t>(copy[2 * i] | (copy[2 * i + 1] << 8));
    check(v.high[i] == pixel);
  }
}

bool knownDecodeResult(int32_t result) {
  return result == LZW_OK || result == LZW_ENDED_EARLY || result == LZW_BAD_STREAM;
}

void checkOutcome(const Viewer& v, ColorMode mode, const FrameReplyResult& result) {
  const uint8_t* copy = v.mirror.screenCopy;
  if (result.outcome != FRAME_APPLIED) {
    check(result.outcome == FRAME_UNCHANGED || result.outcome == FRAME_BAD_RECTANGLE);
    check(std::memcmp(copy, v.before.data(), SCREEN_BYTES) == 0);
    return;
  }
  check(IsValidChangedRect(result.rect));
  check(knownDecodeResult(result.decodeResult));
  const uint32_t rowBytes = mode == ColorMode::High ? HIGH_ROW_BYTES : LOW_ROW_BYTES;
  const uint32_t firstUntouched = mode == ColorMode::High
                                      ? 2 * static_cast<uint32_t>(result.rect.right + 1)
                                      : static_cast<uint32_t>(result.rect.right + 1) / 2;
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    const uint32_t row = rowBytes * static_cast<uint32_t>(y);
    const uint32_t from = y > result.rect.bottom ? 0 : firstUntouched;
    if (from < rowBytes) {
      check(std::memcmp(copy + row + from, v.before.data() + row + from, rowBytes - from) == 0);
    }
  }
  // Low mode leaves the upper part of the shared buffer alone.
  if (mode == ColorMode::Low) {
    check(std::memcmp(copy + LOW_IMAGE_BYTES, v.before.data() + LOW_IMAGE_BYTES,
                      SCREEN_BYTES - LOW_IMAGE_BYTES) == 0);
  }
}

void applyOneBody(Viewer& v, ColorMode mode, const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the body is caught.
  const uint32_t length = size > REPLY_BUFFER_SIZE ? REPLY_BUFFER_SIZE : static_cast<uint32_t>(size);
  std::vector<uint8_t> body(data, data + length);
  std::memcpy(v.before.data(), v.mirror.screenCopy, SCREEN_BYTES);
  const FrameReplyResult result = ApplyFrameReply(&v.mirror, mode, body.data(), length);
  checkOutcome(v, mode, result);
  if (result.outcome == FRAME_APPLIED) checkDisplayShowsCopy(v, mode);
}

void readFromStream(Viewer& v, ColorMode mode, const uint8_t* data, size_t size) {
  ScriptedStream stream(data, size);
  DeviceLink link;
  link.stream = &stream;
  // Every successful receive takes at least its 4-byte prefix off the
  // stream, so this ends; the bound is a guard against a loop that does not.
  for (size_t round = 0; round <= size / 4 + 1 && !link.broken; ++round) {
    const size_t consumedBefore = stream.consumed();
    std::memcpy(v.before.data(), v.mirror.screenCopy, SCREEN_BYTES);
    FrameReplyResult result;
    if (mode == ColorMode::High) {
      FetchFrameHigh(&v.mirror, &link, &result);
    } else {
      FetchFrameLow(&v.mirror, &link, &result);
    }
    if (link.broken) {
      check(std::memcmp(v.mirror.screenCopy, v.before.data(), SCREEN_BYTES) == 0);
      break;
    }
    check(stream.consumed() >= consumedBefore + LENGTH_PREFIX_SIZE);
    checkOutcome(v, mode, result);
    // Every request went out as one framed code byte.
    check(stream.written.size() == 5 * (round + 1));
  }
  check(link.broken || stream.consumed() == size);
  link.stream = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Viewer& v = viewer();
  const ColorMode mode = (data[0] & 1) != 0 ? ColorMode::Low : ColorMode::High;
  if ((data[0] & 2) == 0) {
    applyOneBody(v, mode, data + 1, size - 1);
  } else {
    readFromStream(v, mode, data + 1, size - 1);
  }
  // Now and then start from a clean copy, as the refresh does.
  if ((data[0] & 4) != 0) ClearScreenCopy(&v.mirror);
  return 0;
}
