#include "cli/video/video_writer.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "protocol/command_packet.h"
#include "protocol/limits.h"

namespace {

// Milliseconds: change times are measured to the millisecond.
constexpr AVRational TIME_BASE = {1, 1000};
// A key frame at least every 250 frames, so that a long film can be sought in.
constexpr int KEY_FRAME_INTERVAL = 250;
// The pen's dot: a disc of this radius (device pixels), with a light rim so
// that it shows on red as on white.
constexpr int32_t PEN_RADIUS = 4;

std::string avError(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

class VideoFile {
 public:
  VideoSettings settings;
  int32_t width = 0;
  int32_t height = 0;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* picture = nullptr;     // the encoder's input, YUV
  AVPacket* packet = nullptr;
  SwsContext* converter = nullptr;
  std::vector<uint8_t> rgb;       // the frame drawn, 24-bit, width x height
  std::vector<uint8_t> lastScreen;
  PenState lastPen;
  int64_t lastPts = -1;
  int64_t frames = 0;
  bool headerWritten = false;
  bool failed = false;
  bool finished = false;
};

namespace {

constexpr size_t SCREEN_RGB_BYTES = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3;

// The screen into file->rgb at the film's scale.
void drawScreen(VideoFile* file, const uint8_t* screen) {
  const int32_t scale = file->settings.scale;
  if (scale == 1) {
    std::memcpy(file->rgb.data(), screen, SCREEN_RGB_BYTES);
    return;
  }
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    uint8_t* row = &file->rgb[static_cast<size_t>(y * scale) * file->width * 3];
    const uint8_t* in = screen + static_cast<size_t>(y) * SCREEN_WIDTH * 3;
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
      for (int32_t copy = 0; copy < scale; ++copy) std::memcpy(&row[(x * scale + copy) * 3], &in[x * 3], 3);
    }
    for (int32_t copy = 1; copy < scale; ++copy) {
      std::memcpy(row + static_cast<size_t>(copy) * file->width * 3, row, static_cast<size_t>(file->width) * 3);
    }
  }
}

void drawPen(VideoFile* file, const PenState& pen) {
  const int32_t scale = file->settings.scale;
  const int32_t cx = pen.x * scale + scale / 2, cy = pen.y * scale + scale / 2;
  const int32_t radius = PEN_RADIUS * scale, rim = radius - scale;
  for (int32_t y = cy - radius; y <= cy + radius; ++y) {
    for (int32_t x = cx - radius; x <= cx + radius; ++x) {
      const int32_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (x < 0 || y < 0 || x >= file->width || y >= file->height || d2 > radius * radius) continue;
      uint8_t* out = &file->rgb[(static_cast<size_t>(y) * file->width + x) * 3];
      const bool inner = d2 <= rim * rim;
      out[0] = inner ? 230 : 255;
      out[1] = inner ? 30 : 255;
      out[2] = inner ? 40 : 255;
    }
  }
}

// Sends one picture (or, with null, the end) and writes what the encoder gives back.
int32_t encode(VideoFile* file, const AVFrame* picture, std::string* error) {
  int result = avcodec_send_frame(file->codec, picture);
  if (result < 0) {
    *error = avError("the H.264 encoder refused a frame", result);
    return -1;
  }
  for (;;) {
    result = avcodec_receive_packet(file->codec, file->packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) {
      *error = avError("the H.264 encoder failed", result);
      return -1;
    }
    // A sample's length comes from the next one's time; the last one's from
    // here, and without it the reader's edit list would leave it out.
    if (file->packet->duration <= 0) file->packet->duration = 1;
    av_packet_rescale_ts(file->packet, file->codec->time_base, file->stream->time_base);
    file->packet->stream_index = file->stream->index;
    result = av_interleaved_write_frame(file->format, file->packet);
    if (result < 0) {
      *error = avError("cannot write the video", result);
      return -1;
    }
  }
}

// The screen and pen drawn, converted and encoded at `pts`.
int32_t encodeScreen(VideoFile* file, const uint8_t* screen, const PenState& pen, int64_t pts,
                     std::string* error) {
  drawScreen(file, screen);
  if (file->settings.showPen && pen.down) drawPen(file, pen);
  if (av_frame_make_writable(file->picture) < 0) {
    *error = "out of memory";
    return -1;
  }
  const uint8_t* source[1] = {file->rgb.data()};
  const int stride[1] = {file->width * 3};
  sws_scale(file->converter, source, stride, 0, file->height, file->picture->data,
            file->picture->linesize);
  file->picture->pts = pts;
  file->lastPts = pts;
  ++file->frames;
  return encode(file, file->picture, error);
}

bool openEncoder(VideoFile* file, std::string* error) {
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (h264 == nullptr) {
    *error = "this FFmpeg has no libx264 encoder for H.264";
    return false;
  }
  file->codec = avcodec_alloc_context3(h264);
  if (file->codec == nullptr) return false;
  AVCodecContext* c = file->codec;
  c->width = file->width;
  c->height = file->height;
  c->time_base = TIME_BASE;
  c->gop_size = KEY_FRAME_INTERVAL;
  c->max_b_frames = 0;  // frames leave in the order they came: a still end needs no reordering
  c->thread_count = 1;  // a 240 x 320 picture is quick; leave the cores to the handheld
  c->pix_fmt = file->settings.lossless ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
  c->colorspace = AVCOL_SPC_SMPTE170M;
  c->color_range = AVCOL_RANGE_MPEG;
  av_opt_set(c->priv_data, "preset", "medium", 0);
  av_opt_set(c->priv_data, "tune", "animation", 0);  // flat colours and sharp edges, as a screen has
  // A short look-ahead: fewer pictures held (memory), and a stop that ends the film at once.
  av_opt_set(c->priv_data, "rc-lookahead", "10", 0);
  if (file->settings.lossless) {
    av_opt_set(c->priv_data, "qp", "0", 0);
  } else {
    av_opt_set(c->priv_data, "crf", "18", 0);
  }
  if (file->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int result = avcodec_open2(c, h264, nullptr);
  if (result < 0) {
    *error = avError("cannot open the H.264 encoder", result);
    return false;
  }
  return true;
}

bool openPictures(VideoFile* file, std::string* error) {
  file->rgb.assign(static_cast<size_t>(file->width) * file->height * 3, 0);
  file->picture = av_frame_alloc();
  file->packet = av_packet_alloc();
  if (file->picture == nullptr || file->packet == nullptr) return false;
  file->picture->format = file->codec->pix_fmt;
  file->picture->width = file->width;
  file->picture->height = file->height;
  if (av_frame_get_buffer(file->picture, 0) < 0) return false;
  // Same size, so only the colour conversion (BT.601, limited range, as the stream says).
  file->converter = sws_getContext(file->width, file->height, AV_PIX_FMT_RGB24, file->width,
                                   file->height, file->codec->pix_fmt,
                                   SWS_POINT | SWS_ACCURATE_RND, nullptr,
                                   nullptr, nullptr);
  if (file->converter == nullptr) *error = "no colour conversion to the encoder's format";
  return file->converter != nullptr;
}

bool openFile(VideoFile* file, const std::string& path, std::string* error) {
  if (avformat_alloc_output_context2(&file->format, nullptr, "mp4", nullptr) < 0) {
    *error = "this FFmpeg cannot write MP4";
    return false;
  }
  if (!openEncoder(file, error)) return false;
  file->stream = avformat_new_stream(file->format, nullptr);
  if (file->stream == nullptr) return false;
  file->stream->time_base = TIME_BASE;
  if (avcodec_parameters_from_context(file->stream->codecpar, file->codec) < 0) return false;
  // "file:" so that a name with a colon in it is a file name, not a protocol.
  int result = avio_open(&file->format->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE);
  if (result < 0) {
    *error = avError(("cannot create " + path).c_str(), result);
    return false;
  }
  result = avformat_write_header(file->format, nullptr);
  if (result < 0) {
    *error = avError("cannot write the video's header", result);
    return false;
  }
  file->headerWritten = true;
  return openPictures(file, error);
}

void release(VideoFile* file) {
  sws_freeContext(file->converter);
  av_packet_free(&file->packet);
  av_frame_free(&file->picture);
  avcodec_free_context(&file->codec);
  if (file->format != nullptr) {
    if (file->format->pb != nullptr) avio_closep(&file->format->pb);
    avformat_free_context(file->format);
  }
  file->format = nullptr;
  file->converter = nullptr;
}

}  // namespace

void VideoWriterDeleter::operator()(VideoFile* file) const {
  if (file == nullptr) return;
  if (!file->finished) {
    // Dropped without an end: the film is closed at its last frame, so that it plays.
    std::string ignored;
    FinishVideo(file, file->lastPts, &ignored);
  }
  release(file);
  delete file;
}

VideoWriter OpenVideo(const std::string& path, const VideoSettings& settings, std::string* error) {
  av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are no news to a user
  VideoWriter file(new VideoFile);
  file->settings = settings;
  if (settings.scale != 1 && settings.scale != 2) {
    *error = "the video's scale must be 1 or 2";
    file->finished = true;
    return nullptr;
  }
  file->width = SCREEN_WIDTH * settings.scale;
  file->height = SCREEN_HEIGHT * settings.scale;
  if (!openFile(file.get(), path, error)) {
    if (error->empty()) *error = "out of memory";
    const bool created = file->format != nullptr && file->format->pb != nullptr;
    file->finished = true;
    file.reset();
    if (created) std::remove(path.c_str());  // a header alone is no film
    return nullptr;
  }
  return file;
}

int32_t AddVideoFrame(VideoFile* file, const uint8_t* screen, int64_t ms, const PenState& pen,
                      std::string* error) {
  if (file->failed || file->finished) {
    *error = "the video was given up after an earlier error";
    return -1;
  }
  file->lastScreen.assign(screen, screen + SCREEN_RGB_BYTES);
  file->lastPen = pen;
  const int64_t pts = ms > file->lastPts ? ms : file->lastPts + 1;
  if (encodeScreen(file, screen, pen, pts, error) != 0) {
    file->failed = true;
    return -1;
  }
  return 0;
}

int32_t FinishVideo(VideoFile* file, int64_t endMs, std::string* error) {
  if (file->finished) return file->failed ? -1 : 0;
  file->finished = true;
  int32_t result = file->failed ? -1 : 0;
  if (result == 0 && file->frames == 0) {
    file->lastScreen.assign(SCREEN_RGB_BYTES, 0);
    result = encodeScreen(file, file->lastScreen.data(), PenState{}, 0, error);
  }
  // The last picture again at the end, so that the film lasts as long as the recording did.
  if (result == 0 && endMs > file->lastPts) {
    result = encodeScreen(file, file->lastScreen.data(), file->lastPen, endMs, error);
  }
  if (result == 0) result = encode(file, nullptr, error);
  if (file->headerWritten) {
    const int written = av_write_trailer(file->format);
    if (result == 0 && written < 0) {
      *error = avError("cannot finish the video", written);
      result = -1;
    }
  }
  if (file->format != nullptr && file->format->pb != nullptr &&
      avio_closep(&file->format->pb) < 0 && result == 0) {
    *error = "cannot close the video file";
    result = -1;
  }
  return result;
}

int64_t VideoFrameCount(const VideoFile* file) { return file->frames; }

bool SamePenPicture(const PenState& a, const PenState& b) {
  return a.down == b.down && (!a.down || (a.x == b.x && a.y == b.y));
}

PenState PenAfterCommand(const PenState& pen, uint8_t code, uint32_t devicePoint) {
  if (code != CMD_MOUSE_DOWN && code != CMD_MOUSE_MOVE && code != CMD_MOUSE_UP) return pen;
  PenState after;
  after.down = code != CMD_MOUSE_UP;
  after.x = static_cast<int16_t>(devicePoint & 0xFFFF);
  after.y = static_cast<int16_t>(devicePoint >> 16);
  return after;
}
