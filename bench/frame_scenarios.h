#pragma once
// The frame benchmark's scenarios, shared by the Google Benchmark program and
// the instruction-count driver: the agent set up on the recording fake
// platform, a stream that discards (or keeps) what the agent writes, and the
// screens each request sees.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/limits.h"
#include "protocol/stream_object.h"
#include "viewer/core/frame_mirror.h"

enum class FrameScenario : uint8_t {
  Unchanged,  // the same UI screen every request
  Clock,      // a UI screen whose clock digits change every request
  UiChange,   // the first frame of a UI screen: previous frame zero, whole screen new
  Noise,      // a new screen of random pixels every request
};

bool ParseFrameScenario(const std::string& name, FrameScenario* scenario);
const char* FrameScenarioName(FrameScenario scenario);

// A stream whose writes go nowhere, except that the last reply body (header
// and payload) is kept when `keepReply` is set.
// The rig owns it; releases are only counted.
struct SinkStream final : StreamObject {
  bool keepReply = false;
  std::vector<uint8_t> reply;
  int32_t PLATFORM_CALL Read(void*, uint32_t, uint32_t*) override { return STREAM_E_FAIL; }
  int32_t PLATFORM_CALL Write(const void* buffer, uint32_t count, uint32_t* countWritten) override;
  void LastReleased() override {}
  uint32_t writes = 0;
};

struct FrameRig {
  FrameScenario scenario = FrameScenario::Unchanged;
  ColorMode mode = ColorMode::High;
  std::vector<std::vector<uint8_t>> panels;  // raw panel images the requests cycle through
  uint32_t step = 0;
  SinkStream stream;
};

// Sets up the agent (library state, CMD_INIT) and the screens, and makes one
// warm-up request so that "unchanged" starts unchanged.
void PrepareFrameRig(FrameRig* rig, FrameScenario scenario, ColorMode mode);
// What happens on the handheld between two requests (not part of the cost).
void AdvanceFrameRig(FrameRig* rig);
// The measured part: one frame request answered.
void RunFrameRequest(FrameRig* rig);
void ReleaseFrameRig(FrameRig* rig);

// Replies of a scenario as the viewer receives them, for the reconstruction cost.
std::vector<std::vector<uint8_t>> CaptureReplies(FrameScenario scenario, ColorMode mode,
                                                 uint32_t count);
