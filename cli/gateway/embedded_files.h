#pragma once
// The files the gateway serves from its own binary: the page (web/*) and the
// skin pictures (skin/NAME.png), put in at build time by embed_files.cmake.
// Read-only data; any thread.
#include <cstddef>
#include <string>

struct EmbeddedFile {
  const char* name;  // "index.html", "skin/top.png"
  const unsigned char* data;
  size_t size;
};

// Ends with an entry whose name is null.
extern const EmbeddedFile EMBEDDED_FILES[];

// The file of that name, or null.
const EmbeddedFile* FindEmbeddedFile(const std::string& name);
