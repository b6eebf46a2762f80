#pragma once
// kestrane-cli under test: runs the built program against a handheld host
// started with the host harness, and reads back the pictures it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/integration/host_fixture.h"
#include "tests/integration/host_process.h"

struct CliRun {
  int status = -1;
  std::string output;  // standard output and error together
  int64_t elapsedMs = 0;
};

// kestrane-cli with `arguments`, talking to `host` (or to KESTRANE_HANDHELD
// `handheld` when given), killed after timeoutMs.
CliRun RunCli(const std::vector<std::string>& arguments, const HostProcess& host,
              uint32_t timeoutMs = 20000);
CliRun RunCliAt(const std::vector<std::string>& arguments, const std::string& handheld,
                uint32_t timeoutMs = 20000);

// 8-bit RGB, 3 bytes a pixel, row-major; empty when the file can't be read.
std::vector<uint8_t> ReadPngRgb(const std::string& path, int32_t* width, int32_t* height);
std::vector<uint8_t> ReadBmpRgb(const std::string& path, int32_t* width, int32_t* height);
// A part of an RGB picture `width` pixels wide, saved as a PNG; false when it cannot be written.
bool WritePngCrop(const std::string& path, const std::vector<uint8_t>& rgb, int32_t width,
                  int32_t left, int32_t top, int32_t cropWidth, int32_t cropHeight);

// What the screenshot should hold for that screen: each RGB565 value widened
// (High), or taken through the agent's colour table and the palette (Low).
std::vector<uint8_t> ExpectedHighRgb(const std::vector<uint16_t>& screen);
std::vector<uint8_t> ExpectedLowRgb(const std::vector<uint16_t>& screen);

// The host's event log, one event a line, each without its " ms=" time.
std::vector<std::string> EventLogLines(const std::string& log);

// A folder of the test's own under /tmp, removed by RemoveScratch.
std::string MakeScratch();
void RemoveScratch(const std::string& folder);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);

// A test with a handheld host and a scratch folder of its own, both gone at its end.
// A host for kestrane-cli to work (see host_fixture.h), and a scratch folder.
struct CliHostTest : HostTest {
  std::string scratch = MakeScratch();

  void TearDown() override;
};
