/*
 * Pins down the blocking rules of the in-memory stream pair: a read waits for its full count, and
 * fails once the peer is released or the pair broken.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/memory_stream.h"

namespace {

TEST(MemoryStream, ReadBlocksUntilTheFullCountHasArrived) {
  MemoryStreamPair pair = CreateMemoryStreamPair();
  std::thread writer([&] {
    const uint8_t a[] = {1, 2};
    const uint8_t b[] = {3, 4, 5};
    pair.second->Write(a, 2, nullptr);
    pair.second->Write(b, 3, nullptr);
  });
  uint8_t got[5] = {};
  uint32_t count = 0;
  EXPECT_EQ(pair.first->Read(got, 5, &count), STREAM_OK);
  writer.join();
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(got[4], 5);
  EXPECT_EQ(MemoryStreamWriteSizes(pair.second), (std::vector<uint32_t>{2, 3}));
}

TEST(MemoryStream, ReadFailsOnceThePeerHasGoneAndTooFewBytesAreLeft) {
  MemoryStreamPair pair = CreateMemoryStreamPair();
  const uint8_t one = 7;
  pair.second->Write(&one, 1, nullptr);
  // The byte already written stays too few for the read, which must report 0 bytes, not 1.
  pair.second->Release();
  uint8_t got[2];
  uint32_t count = 99;
  EXPECT_LT(pair.first->Read(got, 2, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(MemoryStreamReleased(pair.second));
}

TEST(MemoryStream, BreakingThePairWakesABlockedReader) {
  MemoryStreamPair pair = CreateMemoryStreamPair();
  // The break may land before or during the read; either order must end in failure.
  std::thread breaker([&] { BreakMemoryStreamPair(pair.second); });
  uint8_t got[4];
  EXPECT_LT(pair.first->Read(got, 4, nullptr), 0);
  breaker.join();
}

}  // namespace
