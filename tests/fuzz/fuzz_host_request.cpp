// The handheld host's parsing of what a client sends before a session: the
// request bytes, the library path they carry and its resolution in the
// device root, and the address and time texts of the host's options.
//
// Byte 0 chooses: 0 the rest is the first bytes of a connection
// (ParseRapiRequest, then the path as the host resolves it); 1 the rest is a
// handheld path in UTF-8, resolved directly; 2 the rest is an address text
// and a time text.
//
// Checked besides memory safety: a parsed request is exactly as long as it
// says, re-serialises to the same bytes and parses the same from any longer
// buffer; a shorter buffer says incomplete with a larger need; a path is
// only ever found inside the device root, as a regular file, and never
// through "..", a NUL, a drive, a forward slash or a link leading out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "handheld/device_root.h"
#include "handheld/host_options.h"
#include "rapi/rapi_wire.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void makeFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr);
  std::fputc('x', file);
  std::fclose(file);
}

// <base>/root is the device root; <base>/rootx and <base>/outside lie beside
// it, so that a prefix check without the separator would let them in.
struct DeviceTree {
  std::string base;
  std::string root;
};

void removeTree(const std::string& base) {
  const std::string command = "rm -rf '" + base + "'";
  if (std::system(command.c_str()) != 0) return;
}

const DeviceTree& tree() {
  static const DeviceTree* instance = [] {
    char pattern[] = "/tmp/kestrane-fuzz-root-XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    auto* t = new DeviceTree;
    t->base = pattern;
    const std::string root = t->base + "/root";
    check(mkdir(root.c_str(), 0755) == 0);
    check(mkdir((root + "/Windows").c_str(), 0755) == 0);
    check(mkdir((root + "/Windows/Sub").c_str(), 0755) == 0);
    check(mkdir((t->base + "/rootx").c_str(), 0755) == 0);
    check(mkdir((t->base + "/outside").c_str(), 0755) == 0);
    makeFile(root + "/Windows/tidewell_a.dll");
    makeFile(root + "/Windows/gx.dll");
    makeFile(root + "/Windows/Dup.dll");
    makeFile(root + "/Windows/DUP.dll");
    makeFile(root + "/Windows/Sub/inner.dll");
    makeFile(t->base + "/rootx/evil.dll");
    makeFile(t->base + "/outside/secret.dll");
    check(symlink("../../outside/secret.dll", (root + "/Windows/out.dll").c_str()) == 0);
    check(symlink("../../rootx", (root + "/Windows/sibling").c_str()) == 0);
    check(symlink("/etc", (root + "/Windows/etc").c_str()) == 0);
    check(symlink("tidewell_a.dll", (root + "/Windows/alias.dll").c_str()) == 0);
    check(symlink("Sub", (root + "/Windows/SubLink").c_str()) == 0);
    std::string error;
    check(DeviceRootRealPath(root, &t->root, &error));
    std::atexit([] { removeTree(tree().base); });
    return t;
  }();
  return *instance;
}

void checkResolution(const std::string& devicePath) {
  const DeviceTree& t = tree();
  std::string hostPath;
  const DevicePathResult result = ResolveDevicePath(t.root, devicePath, &hostPath);
  if (result != DevicePathResult::Found) return;
  check(hostPath.compare(0, t.root.size() + 1, t.root + "/") == 0);
  struct stat info {};
  check(lstat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode));
  check(!devicePath.empty() && devicePath[0] == '\\');
  check(devicePath.find('\0') == std::string::npos);
  check(devicePath.find('/') == std::string::npos);
  check(devicePath.find(':') == std::string::npos);
  // Every component is a plain name: none empty, "." or "..".
  size_t start = 1;
  for (;;) {
    const size_t end = devicePath.find('\\', start);
    const std::string component = devicePath.substr(start, end - start);
    check(!component.empty() && component != "." && component != "..");
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void checkRequest(const uint8_t* data, size_t size) {
  RapiRequest request;
  size_t needed = 0;
  const int32_t status = ParseRapiRequest(data, size, &request, &needed);
  if (status == RAPI_WIRE_INCOMPLETE) {
    check(needed > size);
    return;
  }
  if (status != RAPI_WIRE_OK) {
    check(status < 0);
    return;
  }
  check(needed >= RAPI_REQUEST_HEADER_SIZE && needed <= size);
  std::vector<uint8_t> again;
  check(SerializeRapiRequest(request, &again) == RAPI_WIRE_OK);
  check(again.size() == needed && std::memcmp(again.data(), data, needed) == 0);
  // One byte short is incomplete and needs exactly the request's size.
  size_t shortNeed = 0;
  RapiRequest partial;
  check(ParseRapiRequest(data, needed - 1, &partial, &shortNeed) == RAPI_WIRE_INCOMPLETE);
  check(shortNeed == needed || needed - 1 < RAPI_REQUEST_HEADER_SIZE);

  std::string path;
  std::string name;
  if (!Utf16ToUtf8(request.libraryPath, &path)) return;
  Utf16ToUtf8(request.exportName, &name);
  checkResolution(path);
}

void checkTexts(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\n');
  const std::string address = text.substr(0, split);
  std::string host;
  uint16_t port = 0;
  if (ParseHandheldAddress(address, &host, &port)) check(port != 0 && !host.empty());
  int64_t epochMs = 0;
  ParseFixedTime(split == std::string::npos ? text : text.substr(split + 1), &epochMs);
  IsLoopbackAddress(address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  switch (data[0] % 3) {
    case 0:
      checkRequest(rest, restSize);
      break;
    case 1:
      checkResolution(std::string(reinterpret_cast<const char*>(rest), restSize));
      break;
    default:
      checkTexts(rest, restSize);
  }
  return 0;
}
