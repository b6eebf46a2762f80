#pragma once
// The GoogleTest fixture of a test that talks to one real host: startHost
// starts it (see host_process.h) and points this process's remote-API client
// at it; stopHost, or the test's end, stops it and expects a clean exit
// (a failure shows the host's debug log).
//
//   struct MyTest : HostTest {};
//   TEST_F(MyTest, Works) { startHost({"--fixed-time", "2024-05-01T09:30"}); ... }
//
// Threads: the test's own thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/integration/host_process.h"

// The host's true screen as RGB565 values, row-major. A failed fetch fails
// the test and gives a black screen, so that indexing it stays in bounds.
std::vector<uint16_t> TrueScreen();

// The true screen once the host's display thread (every 50 ms) has drawn
// what the last events did: the same for three looks 60 ms apart.
std::vector<uint16_t> SettledTrueScreen();

class HostTest : public ::testing::Test {
 protected:
  // Starts the host with `arguments` (a failed start fails the test).
  void startHost(const std::vector<std::string>& arguments = {});
  void startHost(const HostProcessOptions& options);
  // Stops a running host, expecting exit status 0, and removes its folder.
  void stopHost(uint32_t timeoutMs = 5000);
  void restartHost(const std::vector<std::string>& arguments = {});
  void TearDown() override { stopHost(); }

  HostProcess host;
};
