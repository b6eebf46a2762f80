// Per-frame cost of answering a frame request on the agent (capture to last
// write) and of reconstructing the reply on the viewer, for an unchanged
// screen, a clock tick, the first frame of a UI screen and full-screen noise,
// in both colour modes. Figures only; nothing here passes or fails.
#include <benchmark/benchmark.h>

#include "bench/frame_scenarios.h"

namespace {

constexpr FrameScenario SCENARIOS[] = {FrameScenario::Unchanged, FrameScenario::Clock,
                                       FrameScenario::UiChange, FrameScenario::Noise};

void agentFrame(benchmark::State& state, FrameScenario scenario, ColorMode mode) {
  FrameRig rig;
  PrepareFrameRig(&rig, scenario, mode);
  for (auto _ : state) {
    RunFrameRequest(&rig);
    state.PauseTiming();
    AdvanceFrameRig(&rig);
    state.ResumeTiming();
  }
  ReleaseFrameRig(&rig);
}

void viewerFrame(benchmark::State& state, FrameScenario scenario, ColorMode mode) {
  const std::vector<std::vector<uint8_t>> replies = CaptureReplies(scenario, mode, 8);
  FrameMirror mirror;
  CreateFrameMirror(&mirror);
  std::vector<uint16_t> high(SCREEN_WIDTH * SCREEN_HEIGHT);
  std::vector<uint8_t> low(LOW_IMAGE_BYTES);
  mirror.highColorPixels = high.data();
  mirror.lowColorPixels = low.data();
  size_t next = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& reply = replies[next++ % replies.size()];
    FrameReplyResult result =
        ApplyFrameReply(&mirror, mode, reply.data(), static_cast<uint32_t>(reply.size()));
    benchmark::DoNotOptimize(result);
  }
  ReleaseFrameMirror(&mirror);
}

int registerAll() {
  for (ColorMode mode : {ColorMode::High, ColorMode::Low}) {
    const std::string modeName = mode == ColorMode::High ? "high" : "low";
    for (FrameScenario scenario : SCENARIOS) {
      const std::string name = std::string(FrameScenarioName(scenario)) + "/" + modeName;
      benchmark::RegisterBenchmark(("agent_frame/" + name).c_str(), agentFrame, scenario, mode)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("viewer_frame/" + name).c_str(), viewerFrame, scenario, mode)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return 0;
}

const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
