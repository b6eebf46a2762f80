/*
 * Decodes a film's best video stream and turns each picture into packed RGB stamped in
 * milliseconds. DecodeFilm feeds packets to the decoder and calls takeFrames after each one
 * accepted, because a packet may yield no picture yet, or several. Once the file is open, success
 * and failure leave through the same clean-up.
 */
#include "tests/integration/film_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Stops at the first non-zero result, which covers both a decoder that wants more input and the
// end of the stream.
void takeFrames(AVCodecContext* decoder, AVFrame* picture, AVRational timeBase, Film* film) {
  while (avcodec_receive_frame(decoder, picture) == 0) {
    SwsContext* toRgb = sws_getContext(picture->width, picture->height,
                                       static_cast<AVPixelFormat>(picture->format), picture->width,
                                       picture->height, AV_PIX_FMT_RGB24,
                                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                       nullptr, nullptr, nullptr);
    Frame frame;
    // Timestamps count in units of the stream's time base: 512 at 1/12800 becomes 40 ms.
    frame.ms = av_rescale_q(picture->best_effort_timestamp, timeBase, AVRational{1, 1000});
    frame.rgb.resize(static_cast<size_t>(picture->width) * picture->height * 3);
    uint8_t* out[1] = {frame.rgb.data()};
    const int stride[1] = {picture->width * 3};
    sws_scale(toRgb, picture->data, picture->linesize, 0, picture->height, out, stride);
    sws_freeContext(toRgb);
    film->frames.push_back(std::move(frame));
  }
}

}  // namespace

bool DecodeFilm(const std::string& path, Film* film) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(format, nullptr) >= 0;
  const int index = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  AVCodecContext* decoder = nullptr;
  if (index >= 0) {
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    decoder = avcodec_alloc_context3(codec);
    ok = codec != nullptr && avcodec_parameters_to_context(decoder, parameters) >= 0 &&
         avcodec_open2(decoder, codec, nullptr) >= 0;
    film->width = parameters->width;
    film->height = parameters->height;
    film->codec = codec != nullptr ? codec->name : "";
  }
  // Without a video stream ok is still true from the stream search, so the index has to be checked
  // too.
  ok = ok && index >= 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  while (ok && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) {
      takeFrames(decoder, picture, format->streams[index]->time_base, film);
    }
    av_packet_unref(packet);
  }
  if (ok) {
    // A null packet starts draining: pictures the decoder held back for reordering come out now
    // and would otherwise be missing from the end of the film.
    avcodec_send_packet(decoder, nullptr);
    takeFrames(decoder, picture, format->streams[index]->time_base, film);
  }
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return ok;
}

