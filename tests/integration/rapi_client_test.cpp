// The remote-API client's start-up against a real host process, and against
// a port where nothing listens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rapi/rapi_client.h"
#include "rapi/rapi_wire.h"
#include "tests/integration/host_process.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Sets the address for this process's environment. The final 1 overwrites what an earlier test
// left there, so a start-up test must do this before CeRapiInitEx.
void pointAt(uint16_t port) { setenv("KESTRANE_HANDHELD", std::to_string(port).c_str(), 1); }

TEST(RapiClientStartUp, NeverSignalsWithoutAHostAndTheWaitEndsAtTheCallersLimit) {
  pointAt(UnusedPort());
  RAPIINIT init{sizeof(RAPIINIT), nullptr, 0};
  // Success here means only that start-up has begun: it returns 0 although nothing listens, and
  // the outcome comes later through heRapiInit and hrRapiInit.
  ASSERT_EQ(CeRapiInitEx(&init), 0);
  ASSERT_NE(init.heRapiInit, nullptr);
  const Clock::time_point waited = Clock::now();
  EXPECT_FALSE(RapiWaitForInit(init, 500));
  const int64_t waitMs = msSince(waited);
  // The lower bound shows that the wait used up its limit instead of failing early; 50 of the 500
  // ms are slack for timing.
  EXPECT_GE(waitMs, 450);

  // Nothing to find here either, and promptly.
  IRAPIStream* stream = nullptr;
  uint32_t outputSize = 0;
  uint8_t* output = nullptr;
  EXPECT_LT(CeRapiInvoke(L"\\Windows\\tidewell_a.dll", L"Tidewell", 0, nullptr, &outputSize,
                         &output, &stream, 0),
            0);
  EXPECT_EQ(stream, nullptr);

  const Clock::time_point stopping = Clock::now();
  EXPECT_EQ(CeRapiUninit(), 0);
  const int64_t uninitMs = msSince(stopping);
  std::printf("[ figure ] wait returned after %lld ms, CeRapiUninit took %lld ms\n",
              static_cast<long long>(waitMs), static_cast<long long>(uninitMs));
  // Start-up has not succeeded at this point, so the bound shows that ending it does not hang. The
  // repeated call, with nothing left to stop, must return 0 too.
  EXPECT_LT(uninitMs, 1500);
  EXPECT_EQ(CeRapiUninit(), 0);
}

TEST(RapiClientStartUp, SignalsOnceAHostStartedLaterAnswers) {
  const uint16_t port = UnusedPort();
  pointAt(port);
  RAPIINIT init{sizeof(RAPIINIT), nullptr, 0};
  ASSERT_EQ(CeRapiInitEx(&init), 0);
  // The wait runs out before the host exists, so the signal below has to come from a start-up that
  // outlasted this first limit.
  EXPECT_FALSE(RapiWaitForInit(init, 300));

  HostProcessOptions options;
  options.port = port;
  HostProcess host;
  std::string error;
  ASSERT_TRUE(StartHost(options, &host, &error)) << error;
  EXPECT_TRUE(RapiWaitForInit(init, 15000));  // generous: a loaded machine starts hosts slowly
  EXPECT_EQ(init.hrRapiInit, 0);
  EXPECT_EQ(CeRapiUninit(), 0);
  EXPECT_EQ(StopHost(&host), 0);
}

TEST(RapiClientStartUp, ABadAddressEndsStartUpAtOnceWithAFailure) {
  setenv("KESTRANE_HANDHELD", "localhost:notaport", 1);
  RAPIINIT init{sizeof(RAPIINIT), nullptr, 0};
  ASSERT_EQ(CeRapiInitEx(&init), 0);
  // True means only that start-up ended, not that it succeeded; hrRapiInit tells the two apart.
  EXPECT_TRUE(RapiWaitForInit(init, 1000));
  EXPECT_EQ(init.hrRapiInit, RAPI_E_INVALIDARG);
  EXPECT_EQ(CeRapiUninit(), 0);
}

TEST(HostCommandLine, BadValuesGetOneLineAndAFailingStatus) {
  const std::vector<std::vector<std::string>> CASES = {
      {"--port", "70000"},        {"--port", "12x"},          {"--listen", "192.168.1.9"},
      {"--listen", "localhost"},  {"--dump", "screen.jpg"},   {"--fixed-time", "2024-13-01T00:00Z"},
      {"--frobnicate"},           {"--port"},                 {"--seconds=yes"},
      {"--root", "/nonexistent/kestrane-root"},
  };
  for (const auto& arguments : CASES) {
    std::vector<std::string> argv = {HandheldExecutable()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    const int status = RunProgram(argv, {}, 5000, &output);
    EXPECT_NE(status, 0) << arguments[0];
    EXPECT_NE(status, -1) << arguments[0] << " did not end";
    EXPECT_EQ(output.find("kestrane-handheld: "), 0u) << output;
    // The first newline must also be the last character, which makes the output exactly one line.
    // Empty output would pass here, as find gives npos and size() - 1 wraps to the same value; the
    // prefix check above catches it.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
  }
  std::string help;
  EXPECT_EQ(RunProgram({HandheldExecutable(), "--help"}, {}, 5000, &help), 0);
  EXPECT_NE(help.find("--event-log PATH"), std::string::npos);
}

}  // namespace
