// The built library tidewell_a as a host loads it: only its two exports are
// visible, and its platform calls resolve to the loading process's own.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "agent/agent_entry.h"
#include "protocol/byte_order.h"
#include "protocol/command_packet.h"
#include "tests/support/memory_stream.h"
#include "tests/unit/agent/fake_platform.h"

namespace {

TEST(AgentLibrary, ExportsItsEntryAndExportAndRunsASessionOnTheHostsPlatform) {
  FakePlatformReset();
  FakeSetSleepScale(2);
  void* library = dlopen(TIDEWELL_A_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<AgentDllMainFunction>(dlsym(library, "DllMain"));
  auto tidewell = reinterpret_cast<AgentExportFunction>(dlsym(library, "Tidewell"));
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(tidewell, nullptr);
  // Nothing of the agent's insides, nor of the libraries linked into it.
  EXPECT_EQ(dlsym(library, "_Z12LibraryStatev"), nullptr);
  EXPECT_EQ(dlsym(library, "_Z15SendFrameUpdateP11IRAPIStream9ColorMode"), nullptr);
  EXPECT_EQ(dlsym(library, "_Z9RowStrideii"), nullptr);

  EXPECT_EQ(entry(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(FakeOpenDisplayCalls(), 1);
  FakeSetPixel(10, 5, 0xFFFF);
  MemoryStreamPair pair = CreateMemoryStreamPair();
  const uint8_t commands[] = {1, 0, 0, 0, CMD_INIT, 1, 0, 0, 0, CMD_GET_FRAME_HIGH,
                              1, 0, 0, 0, CMD_QUIT};
  pair.first->Write(commands, sizeof commands, nullptr);
  DWORD outputSize = 5;
  BYTE* output = nullptr;
  EXPECT_EQ(tidewell(0, nullptr, &outputSize, &output, pair.second), S_OK);
  EXPECT_EQ(outputSize, 0u);
  const std::vector<uint8_t> reply = MemoryStreamWritten(pair.second);
  ASSERT_GE(reply.size(), 20u);
  EXPECT_EQ(readI32le(&reply[4]), 8);
  EXPECT_EQ(readI32le(&reply[8]), 11);
  EXPECT_EQ(readI32le(&reply[12]), 4);
  EXPECT_EQ(readI32le(&reply[16]), 5);
  EXPECT_EQ(entry(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
  EXPECT_EQ(FakeCloseDisplayCalls(), 1);
  FakeJoinThreads();
  // The export's session freed its previous frame; the colour table stays
  // with the library, which is never unloaded here.
  EXPECT_EQ(FakeLiveAllocations(AllocationKind::Any), 1);
}

}  // namespace
