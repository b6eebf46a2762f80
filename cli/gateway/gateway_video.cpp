/*
 * Films the session's published screen to an .mp4 file and answers the HTTP requests that start,
 * stop and fetch films. A start request opens a writer and hands it to a film object, whose own
 * thread copies the screen, converts it to RGB when its generation moves and adds frames stamped
 * with the milliseconds since the film began. The pen, the stop flag and the error text pass
 * between that thread and the caller under one lock. A stop request joins the thread before it
 * reads the error and the frame count, so the file has been finished by the time the reply is
 * built.
 */
#include "cli/gateway/gateway_video.h"


#include <boost/beast/http/field.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/gateway/recording_names.h"
#include "cli/screen_image.h"
#include "cli/video/video_writer.h"

namespace http = boost::beast::http;

namespace {

using Clock = std::chrono::steady_clock;

// How often the film looks at the published screen: changes are timed to within this.
constexpr std::chrono::milliseconds LOOK_INTERVAL{40};
// A film larger than this is not served whole from memory.
constexpr std::streamoff DOWNLOAD_LIMIT = 512ll << 20;

// Uses the steady clock, so setting the wall clock during a film cannot move frame times
// backwards. Part milliseconds are cut off: 40.9 ms gives 40.
int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

// One film in progress. From construction until the join, writer_ is used by the film thread alone
// and so needs no lock; session_ is a reference, so the session must outlive the film.
class GatewayFilm {
 public:
  GatewayFilm(const GatewaySession& session, VideoWriter writer, std::string filmName)
      : name(std::move(filmName)), session_(session), writer_(std::move(writer)) {
    // Started in the body, once every member is built: film() takes lock_ and reads pen_ at once,
    // and both are declared after writer_.
    thread_ = std::thread(&GatewayFilm::film, this);
  }
  // Destroying a std::thread that is still joinable ends the process, so a film dropped without a
  // stop request is stopped here.
  ~GatewayFilm() {
    std::string ignored;
    stop(&ignored);
  }

  // Ends the film and closes the file, once. 0, or -1 and *error.
  int32_t stop(std::string* error) {
    {
      // The flag is set under the lock the waiting thread tests it under, so the wake cannot fall
      // between its test and its sleep.
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
      wake_.notify_all();
    }
    // Joined with the lock released, because film() takes it again to finish; holding it here
    // would deadlock. A second call finds nothing to join and returns the same result.
    if (thread_.joinable()) thread_.join();
    *error = error_;
    return error_.empty() ? 0 : -1;
  }

  // Wakes the film for a frame with the pen's dot where it now is.
  void notePen(uint8_t code, uint32_t devicePoint) {
    std::lock_guard<std::mutex> hold(lock_);
    pen_ = PenAfterCommand(pen_, code, devicePoint);
    wake_.notify_all();
  }

  const std::string name;
  // Written by the film thread without the lock; the join in stop() is what makes it readable.
  int64_t frames = 0;  // once stopped

 private:
  void film() {
    const Clock::time_point start = Clock::now();
    std::vector<uint8_t> screen;
    RgbImage picture;
    PenState shownPen;
    uint32_t generation = 0;
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_ && error_.empty()) {
      // The pen is copied and the lock dropped, so notePen() on the I/O thread does not wait for
      // the copying, converting and encoding below.
      const PenState pen = pen_;
      hold.unlock();
      const GatewayStatus status = session_.copyScreen(&screen);
      // The first whole screen is taken whatever its number, since 0 here means nothing seen yet.
      // While a refresh leaves the screen incomplete, the last whole picture stands.
      const bool fresh = status.complete && screen.size() == SCREEN_BYTES &&
                         (picture.pixels.empty() || status.generation != generation);
      if (fresh) {
        picture = ScreenCopyToRgb(screen.data(), status.mode);
        generation = status.generation;
      }
      std::string error;
      // A pen change alone adds a frame too, drawn over the old picture; before the first whole
      // screen there is no picture and nothing is added.
      if (fresh || (!picture.pixels.empty() && !SamePenPicture(pen, shownPen))) {
        if (AddVideoFrame(writer_.get(), picture.pixels.data(), msSince(start), pen, &error) != 0) {
          std::fprintf(stderr, "serve: video %s: %s\n", name.c_str(), error.c_str());
        }
        shownPen = pen;
      }
      hold.lock();
      if (!error.empty()) error_ = error;
      // Only a stop or a pen change cuts this wait short. A new screen is found by the next look:
      // one published 10 ms into the wait is seen about 30 ms later.
      wake_.wait_for(hold, LOOK_INTERVAL,
                     [&] { return stopping_ || !SamePenPicture(pen_, shownPen); });
    }
    hold.unlock();
    std::string error;
    // The stop time goes along because a still screen adds no frames, so the last one may be much
    // older.
    const int32_t finished = FinishVideo(writer_.get(), msSince(start), &error);
    frames = VideoFrameCount(writer_.get());
    writer_.reset();
    hold.lock();
    // An error from adding a frame came first and is kept over the one from finishing.
    if (finished != 0 && error_.empty()) error_ = error;
  }

  const GatewaySession& session_;
  VideoWriter writer_;
  std::mutex lock_;
  std::condition_variable wake_;
  PenState pen_;
  bool stopping_ = false;
  std::string error_;
  std::thread thread_;
};

void GatewayFilmDeleter::operator()(GatewayFilm* film) const { delete film; }

namespace {

HttpResponse jsonReply(const HttpRequest& request, http::status status, const std::string& body) {
  HttpResponse response{status, request.version()};
  response.set(http::field::content_type, "application/json");
  response.set(http::field::cache_control, "no-store");
  response.body() = body;
  return response;
}

HttpResponse startFilm(GatewayHub& hub, const HttpRequest& request) {
  // A film whose thread ended on an error still counts as running until a stop request collects
  // it.
  if (hub.film != nullptr) {
    return jsonReply(request, http::status::conflict, "{\"error\":\"a video is being recorded\"}");
  }
  const std::string& folder = hub.session.recordingsFolder();
  MakeRecordingsFolder(folder);
  const std::string name = TimestampedName(folder, ".mp4");
  std::string error;
  VideoSettings settings;
  settings.showPen = true;  // a film of the page's session shows where it was tapped
  VideoWriter writer = OpenVideo(folder + "/" + name, settings, &error);
  if (writer == nullptr) {
    std::fprintf(stderr, "serve: video %s: %s\n", name.c_str(), error.c_str());
    return TextResponse(request, http::status::internal_server_error, error);
  }
  hub.film.reset(new GatewayFilm(hub.session, std::move(writer), name));
  std::printf("serve: recording video %s/%s\n", folder.c_str(), name.c_str());
  std::fflush(stdout);
  return jsonReply(request, http::status::ok, "{\"name\":\"" + name + "\"}");
}

HttpResponse stopFilm(GatewayHub& hub, const HttpRequest& request) {
  if (hub.film == nullptr) {
    return jsonReply(request, http::status::conflict, "{\"error\":\"no video is being recorded\"}");
  }
  std::string error;
  const int32_t stopped = hub.film->stop(&error);
  const std::string name = hub.film->name;
  const int64_t frames = hub.film->frames;
  // Dropped before the result is tested, so a failed film does not block the next start. The name
  // and the count were copied out first, as this destroys the film.
  hub.film.reset();
  if (stopped != 0) return TextResponse(request, http::status::internal_server_error, error);
  std::printf("serve: saved video %s/%s (%lld frames)\n", hub.session.recordingsFolder().c_str(),
              name.c_str(), static_cast<long long>(frames));
  std::fflush(stdout);
  return jsonReply(request, http::status::ok,
                   "{\"name\":\"" + name + "\",\"frames\":" + std::to_string(frames) + "}");
}

HttpResponse filmFile(GatewayHub& hub, const HttpRequest& request, const std::string& name) {
  if (!IsVideoName(name)) return TextResponse(request, http::status::not_found, "no such video");
  const std::string path = hub.session.recordingsFolder() + "/" + name;
  std::error_code error;
  // A folder of that name opens as a stream of unknown length: no video.
  if (!std::filesystem::is_regular_file(path, error)) {
    return TextResponse(request, http::status::not_found, "no such video");
  }
  // Opened at its end, so tellg() gives the size before anything is read; a file of exactly 512
  // MiB is still served.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return TextResponse(request, http::status::not_found, "no such video");
  if (in.tellg() > DOWNLOAD_LIMIT) {
    return TextResponse(request, http::status::payload_too_large, "the video is too large to serve");
  }
  in.seekg(0);
  HttpResponse response{http::status::ok, request.version()};
  response.set(http::field::content_type, "video/mp4");
  response.set(http::field::cache_control, "no-store");
  response.set(http::field::content_disposition, "attachment; filename=\"" + name + "\"");
  response.body().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return response;
}

}  // namespace

void NoteFilmPen(GatewayHub& hub, const CommandPacket& packet) {
  if (hub.film != nullptr) hub.film->notePen(packet.code, packet.data);
}

// A known path with the wrong method is answered with 405 and still returns true, so the caller
// does not try its other routes.
bool HandleVideoRequest(GatewayHub& hub, const HttpRequest& request, const std::string& path,
                        HttpResponse* response) {
  const std::string videos = "/api/videos/";
  if (path == "/api/video/start" || path == "/api/video/stop") {
    if (request.method() != http::verb::post) {
      *response = TextResponse(request, http::status::method_not_allowed, "POST to start or stop");
    } else {
      *response = path == "/api/video/start" ? startFilm(hub, request) : stopFilm(hub, request);
    }
    return true;
  }
  if (path.compare(0, videos.size(), videos) != 0) return false;
  *response = request.method() == http::verb::get
                  ? filmFile(hub, request, path.substr(videos.size()))
                  : TextResponse(request, http::status::method_not_allowed, "GET only");
  return true;
}
