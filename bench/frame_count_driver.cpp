// Runs one frame scenario N times for an instruction count: under callgrind
// with --collect-atstart=no only the measured part of each frame is counted
// (the agent's request from capture to last write, or the viewer's
// reconstruction of one reply); the set-up between frames is not.
//
// Usage: frame_count_driver agent|viewer unchanged|clock|ui|noise high|low N
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/frame_scenarios.h"

// Outside callgrind the client request does nothing.
#include <valgrind/callgrind.h>
#define TOGGLE_COUNTING() CALLGRIND_TOGGLE_COLLECT

int main(int argc, char** argv) {
  FrameScenario scenario;
  if (argc != 5 || (std::string(argv[1]) != "agent" && std::string(argv[1]) != "viewer") ||
      !ParseFrameScenario(argv[2], &scenario) ||
      (std::string(argv[3]) != "high" && std::string(argv[3]) != "low") || std::atoi(argv[4]) < 1) {
    std::fprintf(stderr, "usage: %s agent|viewer unchanged|clock|ui|noise high|low N\n", argv[0]);
    return 2;
  }
  const ColorMode mode = std::string(argv[3]) == "high" ? ColorMode::High : ColorMode::Low;
  const int frames = std::atoi(argv[4]);
  uint64_t bytes = 0;
  if (std::string(argv[1]) == "agent") {
    FrameRig rig;
    PrepareFrameRig(&rig, scenario, mode);
    rig.stream.keepReply = true;
    for (int i = 0; i < frames; ++i) {
      TOGGLE_COUNTING();
      RunFrameRequest(&rig);
      TOGGLE_COUNTING();
      bytes += rig.stream.reply.size();
      AdvanceFrameRig(&rig);
    }
    ReleaseFrameRig(&rig);
  } else {
    const auto replies = CaptureReplies(scenario, mode, 8);
    FrameMirror mirror;
    if (CreateFrameMirror(&mirror) != 1) return 1;
    std::vector<uint16_t> high(SCREEN_WIDTH * SCREEN_HEIGHT);
    std::vector<uint8_t> low(LOW_IMAGE_BYTES);
    mirror.highColorPixels = high.data();
    mirror.lowColorPixels = low.data();
    for (int i = 0; i < frames; ++i) {
      const std::vector<uint8_t>& reply = replies[i % replies.size()];
      TOGGLE_COUNTING();
      ApplyFrameReply(&mirror, mode, reply.data(), static_cast<uint32_t>(reply.size()));
      TOGGLE_COUNTING();
      bytes += reply.size();
    }
    ReleaseFrameMirror(&mirror);
  }
  std::printf("%s %s %s: %d frames, %.0f reply bytes a frame\n", argv[1], argv[2], argv[3], frames,
              static_cast<double>(bytes) / frames);
  return 0;
}
