// film_frames FILM.mp4 OUT_DIR: the film's frames as raw RGB files
// (OUT_DIR/NNNN-MS.rgb) and one line "FRAMES WIDTH HEIGHT", for the gateway's
// Python tests, which have no video decoder of their own.
#include <cstdio>
#include <string>

#include "tests/integration/film_decoder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: film_frames FILM.mp4 OUT_DIR\n");
    return 2;
  }
  Film film;
  if (!DecodeFilm(argv[1], &film)) {
    std::fprintf(stderr, "film_frames: %s does not decode\n", argv[1]);
    return 1;
  }
  for (size_t i = 0; i < film.frames.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/%04zu-%lld.rgb", i, static_cast<long long>(film.frames[i].ms));
    FILE* out = std::fopen((std::string(argv[2]) + name).c_str(), "wb");
    if (out == nullptr) return 1;
    const bool written = std::fwrite(film.frames[i].rgb.data(), 1, film.frames[i].rgb.size(), out) ==
                         film.frames[i].rgb.size();
    if (std::fclose(out) != 0 || !written) return 1;
  }
  std::printf("%zu %d %d\n", film.frames.size(), film.width, film.height);
  return 0;
}
