/*
 * Runs the real host and other programs as child processes and reads what they leave in files.
 * StartHost makes a folder, spawns the host with its paths inside that folder and polls the port
 * file, whose content is the sign that the host is up. From then on HostProcess carries the state:
 * pid is positive while there is a child to stop and reap, and directory is non-empty while there
 * is a folder to delete. The stopping and removing functions reset these as they go, so calling
 * them again on the same object does nothing more.
 */
#include "tests/integration/host_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "protocol/byte_order.h"
#include "rapi/host_query.h"

namespace {

using Clock = std::chrono::steady_clock;

bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  if (!in || !out) return false;
  out << in.rdbuf();
  return static_cast<bool>(out);
}

std::string makeFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/kestrane-host-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return {};
  return buffer.data();
}

// Exit status of a finished child: its code, or 128 + signal.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Waits for the child up to timeoutMs; true with *status when it ended.
bool waitFor(pid_t pid, uint32_t timeoutMs, int* status) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int raw = 0;
    const pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == pid) {
      *status = statusOf(raw);
      return true;
    }
    // A negative waitpid result, such as for a child already reaped, fails at once and leaves
    // *status untouched. The deadline is checked after the poll, so a timeout of 0 still looks
    // once.
    if (done < 0 || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outputPath) {
  // Everything the child needs is made before fork: the child of a
  // threaded process may only make async-signal-safe calls.
  std::vector<std::string> variables(environment);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    bool replaced = false;
    // Comparing with the "=" included keeps a name from matching a longer one: an inherited PATH
    // is not dropped because of an extra entry PATHS=x.
    for (const std::string& extra : environment) replaced = replaced || extra.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) variables.push_back(variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  std::vector<std::string> arguments(argv);
  std::vector<char*> args;
  for (std::string& argument : arguments) args.push_back(&argument[0]);
  args.push_back(nullptr);
  // The descriptor closes itself on exec, while the copies dup2 makes on 1 and 2 do not inherit
  // that flag and stay open for the new program.
  const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  const pid_t pid = fork();
  if (pid != 0) {
    if (output >= 0) close(output);
    return pid;
  }
  if (output >= 0) {
    dup2(output, 1);
    dup2(output, 2);
  }
  execve(args[0], args.data(), envp.data());
  // Reached only when execve fails. _exit skips the exit handlers and buffered output that the
  // child copied from the test process.
  _exit(127);
}

// A nonzero result from remove ends the nftw walk early.
int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// Gradients, bands of the quantisation's edge colours and a few hard edges,
// so that both colour modes have plenty to encode.
void testPictureRgb(uint32_t x, uint32_t y, uint8_t rgb[3]) {
  static const uint8_t BANDS[8][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0}, {0, 255, 0},
                                      {0, 0, 255},   {128, 128, 128}, {255, 255, 0}, {200, 16, 240}};
  // The value stays in a byte here: y is at most 79, so y * 3 reaches 237. In the band below, x /
  // 30 runs from 0 to 7 over the 240 columns, one colour each.
  if (y < 80) {
    rgb[0] = static_cast<uint8_t>(x);
    rgb[1] = static_cast<uint8_t>(y * 3);
    rgb[2] = static_cast<uint8_t>(255 - x);
  } else if (y < 160) {
    const uint8_t* band = BANDS[(x / 30) % 8];
    rgb[0] = band[0];
    rgb[1] = band[1];
    rgb[2] = band[2];
  } else {
    const bool check = ((x / 8) + (y / 8)) % 2 == 0;
    rgb[0] = check ? 240 : static_cast<uint8_t>(y - 160);
    rgb[1] = check ? 200 : static_cast<uint8_t>(x);
    rgb[2] = check ? 16 : 90;
  }
}

}  // namespace

std::string HandheldExecutable() { return KESTRANE_HANDHELD_EXECUTABLE; }
std::string AgentLibraryFile() { return KESTRANE_AGENT_LIBRARY; }

bool StartHost(const HostProcessOptions& options, HostProcess* host, std::string* error) {
  *host = HostProcess{};
  host->directory = makeFolder();
  if (host->directory.empty()) {
    *error = "cannot make a temporary folder";
    return false;
  }
  host->root = host->directory + "/root";
  host->debugLog = host->directory + "/debug.log";
  host->eventLog = host->directory + "/event.log";
  host->dumpPath = host->directory + "/screen.ppm";
  host->stdoutPath = host->directory + "/stdout.txt";
  const std::string portFile = host->directory + "/port";
  mkdir(host->root.c_str(), 0755);
  mkdir((host->root + "/Windows").c_str(), 0755);
  if (options.installAgent &&
      !copyFile(AgentLibraryFile(), host->root + "/Windows/tidewell_a.dll")) {
    *error = "cannot copy " + AgentLibraryFile();
    RemoveHostFolder(host);
    return false;
  }
  std::vector<std::string> argv = {HandheldExecutable(), "--root", host->root,
                                    "--port", std::to_string(options.port),
                                    "--port-file", portFile, "--debug-log", host->debugLog,
                                    "--event-log", host->eventLog, "--dump", host->dumpPath};
  // The caller's options come last, after the fixed ones.
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  host->pid = spawn(argv, {}, host->stdoutPath);

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    // A port file that does not exist yet reads as empty text, which simply means another round of
    // the loop.
    const std::string port = ReadFileText(portFile);
    if (!port.empty()) {
      host->port = static_cast<uint16_t>(std::atoi(port.c_str()));
      return true;
    }
    int status = 0;
    // A single poll without waiting, so a host that dies during start-up is reported with its
    // output at once instead of after the full 5 s.
    if (waitFor(host->pid, 0, &status)) {
      *error = "the host ended with status " + std::to_string(status) + ": " +
               ReadFileText(host->stdoutPath);
      // The child has been reaped, so its id may be given to another process and must not be
      // signalled later.
      host->pid = -1;
      RemoveHostFolder(host);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *error = "the host did not listen within 5 s: " + ReadFileText(host->stdoutPath);
  // The host is killed and reaped before its folder goes, so it cannot write new files there
  // during the removal.
  KillHost(host);
  RemoveHostFolder(host);
  return false;
}

int StopHost(HostProcess* host, uint32_t timeoutMs) {
  int status = -1;
  if (host->pid > 0) {
    kill(host->pid, SIGTERM);
    // A host that ignores SIGTERM for the whole timeout is killed, and the status then becomes 128
    // + 9 = 137, which a test expecting 0 sees as a failure.
    if (!waitFor(host->pid, timeoutMs, &status)) {
      kill(host->pid, SIGKILL);
      waitFor(host->pid, 5000, &status);
    }
    host->pid = -1;
  }
  RemoveHostFolder(host);
  return status;
}

void KillHost(HostProcess* host) {
  if (host->pid <= 0) return;
  kill(host->pid, SIGKILL);
  int status = 0;
  waitFor(host->pid, 5000, &status);
  // StopHost now skips the signalling, removes the folder and returns -1.
  host->pid = -1;
}

void RemoveHostFolder(HostProcess* host) {
  if (host->directory.empty()) return;
  // Only the folder this harness made, by its full name.
  if (host->directory.find("/kestrane-host-") != std::string::npos) {
    // FTW_DEPTH visits a folder's contents before the folder, as remove needs it empty. FTW_PHYS
    // does not follow symbolic links, so nothing they point to is deleted.
    nftw(host->directory.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  host->directory.clear();
}

std::string HostEnvironment(const HostProcess& host) { return "127.0.0.1:" + std::to_string(host.port); }

void PointClientAtHost(const HostProcess& host) {
  setenv("KESTRANE_HANDHELD", HostEnvironment(host).c_str(), 1);
}

uint16_t UnusedPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname then tells which port it took. If either call
  // fails, the function returns 0.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  uint16_t port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(probe);
  return port;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitForText(const std::string& path, const std::string& needle, uint32_t timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The whole file is read again on each round, and the first look comes before the deadline
    // check, so text already there is found even with a timeout of 0.
    if (ReadFileText(path).find(needle) != std::string::npos) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

size_t CountText(const std::string& path, const std::string& needle) {
  const std::string text = ReadFileText(path);
  size_t count = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               uint32_t timeoutMs, std::string* output) {
  char outputPath[] = "/tmp/kestrane-run-XXXXXX";
  const int file = mkstemp(outputPath);
  if (file < 0) return -1;
  // mkstemp is used only to reserve a unique name; spawn opens the file again by path.
  close(file);
  const pid_t pid = spawn(argv, environment, outputPath);
  int status = -1;
  if (!waitFor(pid, timeoutMs, &status)) {
    kill(pid, SIGKILL);
    waitFor(pid, 5000, &status);
    // The kill would give 137; it is replaced by -1 so that a timeout reads differently from a
    // program's own status.
    status = -1;
  }
  *output = ReadFileText(outputPath);
  unlink(outputPath);
  return status;
}

bool WriteTestPicture(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n240 320\n255\n";
  for (uint32_t y = 0; y < 320; ++y) {
    for (uint32_t x = 0; x < 240; ++x) {
      uint8_t rgb[3];
      testPictureRgb(x, y, rgb);
      out.write(reinterpret_cast<const char*>(rgb), 3);
    }
  }
  return static_cast<bool>(out);
}

bool FetchTrueScreen(std::vector<uint16_t>* screen) {
  constexpr size_t PIXELS = 240 * 320;
  screen->clear();
  std::vector<uint8_t> bytes;
  // Each pixel takes two bytes, so a full screen is 2 * 76800 = 153600 bytes. A reply of another
  // size is refused before the loop indexes it.
  if (RapiFetchTrueScreen(&bytes) != 0 || bytes.size() != 2 * PIXELS) return false;
  screen->resize(PIXELS);
  for (size_t i = 0; i < PIXELS; ++i) (*screen)[i] = readU16le(&bytes[2 * i]);
  return true;
}
