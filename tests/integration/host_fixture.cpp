/*
 * Gives a test its own host process: starting it also points this process's remote-API client at
 * it, so the screen fetches read that host. Stopping copes with a host that never started or was
 * already killed, which lets TearDown run whatever the test did.
 */
#include "tests/integration/host_fixture.h"

#include <chrono>
#include <thread>

std::vector<uint16_t> TrueScreen() {
  std::vector<uint16_t> screen;
  if (!FetchTrueScreen(&screen)) {
    ADD_FAILURE() << "the host's true screen could not be fetched";
    screen.assign(240 * 320, 0);
  }
  return screen;
}

std::vector<uint16_t> SettledTrueScreen() {
  std::vector<uint16_t> last = TrueScreen();
  int same = 0;
  for (int look = 0; look < 50 && same < 2; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    std::vector<uint16_t> now = TrueScreen();
    // A differing look resets the count, so it takes two matches in a row to stop early.
    same = now == last ? same + 1 : 0;
    last.swap(now);
  }
  return last;
}

void HostTest::startHost(const std::vector<std::string>& arguments) {
  HostProcessOptions options;
  options.arguments = arguments;
  startHost(options);
}

void HostTest::startHost(const HostProcessOptions& options) {
  std::string error;
  ASSERT_TRUE(StartHost(options, &host, &error)) << error;
  PointClientAtHost(host);
}

void HostTest::stopHost(uint32_t timeoutMs) {
  if (host.pid <= 0) {  // never started, or killed by the test: only its folder is left
    RemoveHostFolder(&host);
    return;
  }
  // StopHost removes the host's folder, so its log is read before.
  const std::string debugLog = ReadFileText(host.debugLog);
  EXPECT_EQ(StopHost(&host, timeoutMs), 0) << "the host's debug log so far:\n" << debugLog;
  // With pid back at -1, a second stopHost from TearDown takes the early return.
  host = HostProcess();
}

void HostTest::restartHost(const std::vector<std::string>& arguments) {
  stopHost();
  startHost(arguments);
}
