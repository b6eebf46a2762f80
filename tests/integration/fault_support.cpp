/*
 * Relays loopback connections and severs them at a byte count, then reads the host's counters,
 * process figures and screen so a test can judge what the cut left behind. One thread accepts and
 * starts a forwarding thread per connection. They share the CutProxy: its target and limit are set
 * before the first thread starts, and its atomics carry progress and the stop request. A started
 * proxy has to be stopped before it is destroyed.
 */
#include "tests/integration/fault_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "protocol/byte_order.h"
#include "protocol/limits.h"
#include "rapi/host_query.h"
#include "tests/integration/host_process.h"

namespace {

int connectLoopback(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// send may take only part of the buffer, so the loop goes on until all of it is gone. MSG_NOSIGNAL
// turns a closed peer into a false result; a plain send would raise SIGPIPE, which by default ends
// the whole test process.
bool sendAll(int s, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = send(s, bytes, count, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Forwards one connection until either side closes, or until the cut.
void forward(CutProxy* proxy, int client) {
  const int host = connectLoopback(proxy->targetPort);
  if (host < 0) {
    close(client);
    return;
  }
  pollfd fds[2] = {{client, POLLIN, 0}, {host, POLLIN, 0}};
  uint8_t buffer[16384];
  bool open = true;
  uint64_t passed = 0;
  while (open && !proxy->stop) {
    // The 50 ms limit lets an idle connection notice the stop flag.
    if (poll(fds, 2, 50) <= 0) continue;
    for (int side = 0; side < 2 && open; ++side) {
      // A hang-up or error goes to recv too: once pending data is read it returns 0 or less and
      // ends the loop. Skipped, it would make poll return at once again and again.
      if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = recv(fds[side].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      size_t pass = static_cast<size_t>(n);
      // passed is held to cutAfter, so the subtraction cannot wrap. With cutAfter 120 and 100
      // bytes passed, a read of 50 delivers 20, drops 30 and cuts; with cutAfter 0 the first read
      // delivers nothing and cuts.
      const uint64_t left = proxy->cutAfter - passed;
      if (pass > left) pass = static_cast<size_t>(left);
      if (pass > 0 && !sendAll(fds[1 - side].fd, buffer, pass)) open = false;
      passed += pass;
      if (passed > proxy->forwarded) proxy->forwarded = passed;
      if (passed >= proxy->cutAfter) {
        proxy->cut = true;
        open = false;
      }
    }
  }
  // Both sides see the connection end at once, as when a cable is pulled
  // and both ends notice.
  shutdown(client, SHUT_RDWR);
  shutdown(host, SHUT_RDWR);
  close(client);
  close(host);
}

}  // namespace

// Once this returns true a client may connect at once, even before the thread accepts, because the
// listen backlog holds it. The threads keep the raw pointer, so the proxy must stay in place until
// StopCutProxy.
bool StartCutProxy(CutProxy* proxy, uint16_t targetPort, uint64_t cutAfter) {
  proxy->targetPort = targetPort;
  proxy->cutAfter = cutAfter;
  proxy->listener = socket(AF_INET, SOCK_STREAM, 0);
  if (proxy->listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port; getsockname reads back which one it gave.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(proxy->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(proxy->listener, 8) != 0 ||
      getsockname(proxy->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(proxy->listener);
    return false;
  }
  proxy->port = ntohs(address.sin_port);
  proxy->thread = std::thread([proxy] {
    std::vector<std::thread> connections;
    while (!proxy->stop) {
      pollfd listening = {proxy->listener, POLLIN, 0};
      if (poll(&listening, 1, 50) <= 0) continue;
      const int client = accept(proxy->listener, nullptr, nullptr);
      if (client < 0) continue;
      connections.emplace_back(forward, proxy, client);
    }
    // The connections watch the same stop flag, so joining proxy->thread waits for them as well.
    for (std::thread& connection : connections) connection.join();
  });
  return true;
}

// The join comes before the close so that the accepting thread does not poll a descriptor already
// closed or reused. After a first call a second finds nothing to join or close.
void StopCutProxy(CutProxy* proxy) {
  proxy->stop = true;
  if (proxy->thread.joinable()) proxy->thread.join();
  if (proxy->listener >= 0) close(proxy->listener);
  proxy->listener = -1;
}

void PointClientAtPort(uint16_t port) {
  setenv("KESTRANE_HANDHELD", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
}

// A failed fetch and an absent key both give -1, so a caller cannot tell them apart.
int64_t HostStatusValue(const std::string& key) {
  std::string text;
  int64_t value = -1;
  if (RapiFetchHostStatus(&text) != 0 || !RapiStatusValue(text, key, &value)) return -1;
  return value;
}

// Looks before it sleeps, so a value already in place takes about 0 ms. A failed query counts as a
// miss and is tried again. The limit is checked between looks, so a slow query can overrun it.
int64_t WaitForHostStatus(const std::string& key, int64_t wanted, uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
    if (HostStatusValue(key) == wanted) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
    usleep(5000);
  }
  return -1;
}

// When neither /proc entry opens, as for a process that is gone, the figures stay at -1.
ProcessFigures FiguresOf(pid_t pid) {
  ProcessFigures figures;
  const std::string folder = "/proc/" + std::to_string(pid);
  std::ifstream status(folder + "/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string key;
    int64_t value = 0;
    fields >> key >> value;
    if (key == "VmRSS:") figures.rssKb = value;
    if (key == "Threads:") figures.threads = value;
  }
  if (DIR* fds = opendir((folder + "/fd").c_str())) {
    figures.fds = 0;
    while (const dirent* entry = readdir(fds)) figures.fds += entry->d_name[0] != '.' ? 1 : 0;
    closedir(fds);
  }
  return figures;
}

// Memory is the latest reading, not the lowest. If the process vanishes midway, the minimum of
// threads and descriptors drops to -1.
ProcessFigures SettledFiguresOf(pid_t pid) {
  ProcessFigures settled = FiguresOf(pid);
  for (int i = 0; i < 5; ++i) {
    usleep(20 * 1000);
    const ProcessFigures now = FiguresOf(pid);
    settled.threads = std::min(settled.threads, now.threads);
    settled.fds = std::min(settled.fds, now.fds);
    settled.rssKb = now.rssKb;
  }
  return settled;
}

std::string Describe(const ProcessFigures& f) {
  return "RSS " + std::to_string(f.rssKb) + " kB, " + std::to_string(f.threads) + " threads, " +
         std::to_string(f.fds) + " fds";
}

int64_t FirstMirrorDifference(const FrameMirror& mirror, const std::vector<uint16_t>& truth) {
  // A truth of the wrong size, an empty one included, counts as a difference at pixel 0, so it
  // cannot pass as equal.
  if (truth.size() != SCREEN_BYTES / 2) return 0;
  for (size_t i = 0; i < truth.size(); ++i) {
    if (readU16le(mirror.screenCopy + 2 * i) != truth[i]) return static_cast<int64_t>(i);
  }
  return -1;
}

int32_t CheckMirrorAgainstTruth(FrameMirror* mirror, DeviceLink* link, int32_t tries,
                                std::string* why) {
  for (int32_t i = 0; i < tries; ++i) {
    std::vector<uint16_t> before;
    FetchTrueScreen(&before);
    FetchFrameHigh(mirror, link);
    std::vector<uint16_t> after;
    FetchTrueScreen(&after);
    if (link->broken) {
      *why = "the link broke";
      return -1;
    }
    // If the screen changed during the request, neither picture is a fair reference, so this costs
    // a try and is not a failure.
    if (before.empty() || before != after) continue;
    // The index runs row by row: 36130 is reported as pixel 130,150, from 36130 % 240 and 36130 /
    // 240.
    const int64_t at = FirstMirrorDifference(*mirror, before);
    if (at < 0) return 1;
    *why = "pixel " + std::to_string(at % 240) + "," + std::to_string(at / 240) + " differs";
    return -1;
  }
  *why = "the screen never stood still around a request";
  return 0;
}

bool WriteSparsePicture(const std::string& path) {
  std::vector<uint8_t> rgb(240 * 320 * 3, 0);
  // A block must lie inside the 240 x 320 picture; the last one below ends at 237,317. Pixel 10,12
  // starts at byte 3 * (240 * 12 + 10) = 8670.
  auto block = [&](int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        uint8_t* p = &rgb[3 * (240 * y + x)];
        p[0] = r, p[1] = g, p[2] = b;
      }
    }
  };
  block(10, 12, 6, 4, 255, 0, 0);
  block(120, 150, 3, 3, 0, 255, 0);
  block(230, 310, 8, 8, 40, 80, 255);
  std::ofstream out(path, std::ios::binary);
  out << "P6\n240 320\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(out);
}
