/*
 * Looks a file up by exact name, walking the table to its end.
 */
#include "cli/gateway/embedded_files.h"

const EmbeddedFile* FindEmbeddedFile(const std::string& name) {
  for (const EmbeddedFile* file = EMBEDDED_FILES; file->name != nullptr; ++file) {
    if (name == file->name) return file;
  }
  return nullptr;
}
