/*
 * Builds strings shared by the platform-specific writers.
 */
#include "viewer/core/whole_file.h"

std::string WholeFileTemporaryName(const std::string& path, uint32_t processId,
                                   uint32_t attempt) {
  // For a.rec, process 42 and attempt 0: a.rec.42-0.tmp, beside the target.
  return path + "." + std::to_string(processId) + "-" + std::to_string(attempt) + ".tmp";
}

std::string WholeFileWrittenNote(uint64_t written, uint64_t size) {
  return std::to_string(written) + " of " + std::to_string(size) + " bytes written";
}
