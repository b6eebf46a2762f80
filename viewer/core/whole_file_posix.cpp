#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "viewer/core/whole_file.h"

namespace {

// How many taken temporary names are skipped before giving up.
constexpr uint32_t NAME_ATTEMPTS = 100;

void setMessage(std::string* message, const std::string& text) {
  if (message != nullptr) *message = text;
}

std::string reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// Writes all of it, through short writes and signals; the bytes written so far.
uint64_t writeAll(int fd, const uint8_t* bytes, uint32_t size, int* error) {
  uint64_t done = 0;
  while (done < size) {
    const ssize_t got = ::write(fd, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<uint64_t>(got);
  }
  return done;
}

// Writes, flushes and closes `fd`; on failure the message names `path`.
bool finish(int fd, const char* path, const uint8_t* bytes, uint32_t size, std::string* message) {
  int error = 0;
  const uint64_t written = writeAll(fd, bytes, size, &error);
  if (written == size && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (written == size && error == 0) return true;
  setMessage(message, std::string("cannot write ") + path + ": " + reason(error) + " (" +
                          WholeFileWrittenNote(written, size) + ")");
  return false;
}

int32_t writeInPlace(const char* path, const uint8_t* bytes, uint32_t size, std::string* message) {
  const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    setMessage(message, std::string("cannot create ") + path + ": " + reason(errno));
    return WHOLE_FILE_E_CREATE;
  }
  return finish(fd, path, bytes, size, message) ? WHOLE_FILE_OK : WHOLE_FILE_E_WRITE;
}

// The file a link points at is the one replaced, so the link stays a link.
std::string resolvedTarget(const char* path) {
  struct stat link;
  if (::lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

// So that the rename itself survives a power cut; a folder that cannot be
// synced (some file systems) still has the whole file.
void syncFolderOf(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int32_t WriteWholeFile(const char* path, const uint8_t* bytes, uint32_t size,
                       std::string* message) {
  struct stat existing;
  const bool exists = ::stat(path, &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return writeInPlace(path, bytes, size, message);
  const std::string target = resolvedTarget(path);
  std::string temporary;
  int fd = -1;
  for (uint32_t attempt = 0; fd < 0 && attempt < NAME_ATTEMPTS; ++attempt) {
    temporary = WholeFileTemporaryName(target, static_cast<uint32_t>(::getpid()), attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    setMessage(message, std::string("cannot create ") + path + ": " + reason(errno));
    return WHOLE_FILE_E_CREATE;
  }
  if (exists) ::fchmod(fd, existing.st_mode & 07777);
  if (!finish(fd, path, bytes, size, message)) {
    ::unlink(temporary.c_str());
    return WHOLE_FILE_E_WRITE;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    setMessage(message, std::string("cannot write ") + path + ": " + reason(error));
    return WHOLE_FILE_E_WRITE;
  }
  syncFolderOf(target);
  return WHOLE_FILE_OK;
}
