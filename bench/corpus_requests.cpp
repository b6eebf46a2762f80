#include "bench/corpus_requests.h"

#include <cstring>

#include "agent/agent_state.h"
#include "agent/receive_thread.h"
#include "agent/screen_encoder.h"
#include "protocol/command_packet.h"
#include "protocol/stream_object.h"
#include "tests/unit/agent/fake_platform.h"

namespace {

// Keeps the reply body of the last request: length, header, payload writes.
struct ReplySink final : StreamObject {
  std::vector<uint8_t> body;
  uint32_t writes = 0;
  int32_t PLATFORM_CALL Read(void*, uint32_t, uint32_t*) override { return STREAM_E_FAIL; }
  int32_t PLATFORM_CALL Write(const void* buffer, uint32_t count, uint32_t* countWritten) override {
    if (countWritten != nullptr) *countWritten = count;
    if (writes % 3 == 0) body.clear();
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (writes % 3 != 0) body.insert(body.end(), bytes, bytes + count);
    ++writes;
    return STREAM_OK;
  }
  void LastReleased() override {}
};

ReplySink sink;

void request(ColorMode mode) { SendFrameUpdate(&sink, mode); }

}  // namespace

uint64_t ReplyDigest(const std::vector<uint8_t>& body) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t byte : body) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

std::vector<CorpusCase> CorpusCases(const std::vector<std::string>& names,
                                    const std::vector<std::vector<uint16_t>>& screens) {
  std::vector<CorpusCase> cases;
  for (size_t i = 0; i < screens.size(); ++i) cases.push_back({"first/" + names[i], nullptr, &screens[i]});
  for (size_t i = 0; i < screens.size(); ++i) {
    const size_t before = (i + screens.size() - 1) % screens.size();
    cases.push_back({"switch/" + names[before] + ">" + names[i], &screens[before], &screens[i]});
  }
  // A request on a screen that did not change: the capture alone. Which
  // screen makes no difference to it.
  if (!screens.empty()) cases.push_back({"unchanged/" + names[0], &screens[0], &screens[0]});
  return cases;
}

void PrepareCorpusRequest(const CorpusCase& c, ColorMode mode) {
  ResetAgentState();
  FakePlatformReset();
  SetUpAgentLibrary();
  const uint8_t init = CMD_INIT;
  CarryOutCommand(&sink, &init, 1);
  // A warm-up request on the screen before (or the case's own screen for a
  // first frame, then forgotten): first touches of memory are not the cost.
  FakeLoadScreen(c.before != nullptr ? c.before->data() : c.after->data());
  for (int32_t i = 0; i < 8; ++i) {
    request(mode);
    if (sink.body.size() == FRAME_UPDATE_HEADER_SIZE) break;  // fully sent
  }
  if (c.before == nullptr) std::memset(LibraryState().previousFrame, 0, SCREEN_BYTES);
  LibraryState().splitResumeRow = -1;
  FakeLoadScreen(c.after->data());
}

void RunCorpusRequest(ColorMode mode) { request(mode); }

std::vector<uint8_t> FinishCorpusRequest() {
  ResetAgentState();
  FakePlatformReset();
  return sink.body;
}
