#pragma once
// A film of the handheld's screen: H.264 in MP4, written through FFmpeg's
// libraries. Frames come at the moments the screen changed, each stamped
// with its time in milliseconds since the film began (variable frame rate:
// a still screen costs nothing), at scale 1 or 2, with the pen drawn as a
// dot while it is down.
//
// The CLI's filming and the gateway's share it; nothing else sees FFmpeg.
//
// One thread per writer (whichever calls it); the writer owns its encoder,
// its pictures and the file. Errors come back as one-line texts.
#include <cstdint>
#include <memory>
#include <string>

struct VideoSettings {
  int32_t scale = 1;      // 1: 240 x 320, 2: 480 x 640
  bool lossless = false;  // 4:4:4 at quantiser 0: every pixel kept (players that know High 4:4:4)
  bool showPen = false;   // a dot where the pen is while it is down
};

// Where the pen is, in device pixels, and whether it is down.
struct PenState {
  bool down = false;
  int32_t x = 0;
  int32_t y = 0;
};

// Whether two pen states draw the same picture: both up, or both down at one point.
bool SamePenPicture(const PenState& a, const PenState& b);

// The pen state a pen command leaves (CMD_MOUSE_DOWN, _MOVE, _UP); others leave `pen` as it is.
PenState PenAfterCommand(const PenState& pen, uint8_t code, uint32_t devicePoint);

class VideoFile;

struct VideoWriterDeleter {
  void operator()(VideoFile* file) const;
};
using VideoWriter = std::unique_ptr<VideoFile, VideoWriterDeleter>;

// Creates `path` (replacing a file there) and readies the encoder. Null and
// *error when the encoder or the file cannot be had.
VideoWriter OpenVideo(const std::string& path, const VideoSettings& settings, std::string* error);

// Adds the screen (240 x 320 8-bit RGB, 3 bytes a pixel, top row first, as
// ScreenCopyToRgb makes it) as it looked from `ms` on. A time not after the last frame's moves to just after
// it. 0, or -1 and *error (the file is then given up: FinishVideo still closes it).
int32_t AddVideoFrame(VideoFile* file, const uint8_t* screen, int64_t ms, const PenState& pen,
                      std::string* error);

// Ends the film at `endMs` (the last picture lasting until then), writes the
// index and closes the file; a film without frames gets one black frame so
// that it still plays. 0, or -1 and *error. The writer is spent either way.
int32_t FinishVideo(VideoFile* file, int64_t endMs, std::string* error);

// Frames encoded so far (repeats of a last frame included).
int64_t VideoFrameCount(const VideoFile* file);
