/*
 * Turns argv into a filled HostOptions, or into a request for the help or version text, or into an
 * error line. ParseArgs splits argv according to OPTIONS; ParseHostOptions then settles help and
 * version, refuses stray and repeated arguments, copies the flags and passes each value through
 * applyOption, which checks it before storing it. The rule that ties --listen to --allow-remote is
 * tested last, once both are known. The helpers before applyOption judge addresses, file
 * extensions and ISO 8601 times and keep no state.
 */
#include "handheld/host_options.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <set>
#include <vector>

#include "common/host_port.h"
#include "common/option_parser.h"

namespace {

// The text is kept by hand beside OPTIONS and applyOption, so a new or changed option has to be
// edited in all three places.
const char USAGE[] =
    "usage: kestrane-handheld [OPTIONS]\n"
    "The simulated handheld: the remote-API server and the handheld's platform in one\n"
    "process. It loads \\Windows\\tidewell_a.dll from its device root when the viewer\n"
    "invokes it and shows a simulated shell on a 240 x 320 screen.\n"
    "\n"
    "  --root DIR          device root; \\Windows\\x.dll is DIR/Windows/x.dll (names match\n"
    "                      without regard to case). Default: the build's device-root\n"
    "  --port N            TCP port, 0 for any free one (default 9710)\n"
    "  --port-file PATH    write the port to PATH once listening\n"
    "  --listen ADDR       numeric address to listen on (default 127.0.0.1)\n"
    "  --allow-remote      allow a --listen address that is not loopback\n"
    "  --image PATH        show a fixed picture (PNG, BMP or PPM) instead of the shell\n"
    "  --image-fit MODE    how the picture meets the screen: fit (default), cover, crop\n"
    "                      or stretch\n"
    "  --animate NAME[:PERIOD] a scripted animation for load tests (see the shell's notes)\n"
    "  --owner NAME        the owner's name on the home screen\n"
    "  --seconds           the clock shows seconds\n"
    "  --fixed-time T      the clock stands at T: ms since the epoch, or ISO 8601 such as\n"
    "                      2024-05-01T09:30:00Z (no zone: UTC)\n"
    "  --event-log PATH    one line per injected pen or key event, e.g.\n"
    "                      mouse_event flags=0x8003 dx=2730 dy=4080 x=10 y=20 ms=1234\n"
    "                      keybd_event vk=0x0D scan=0x01 flags=0x0 ms=1240\n"
    "  --debug-log PATH    the agent's debug output and the host's own notes, lines\n"
    "                      starting \"[host] \" (default: stderr)\n"
    "  --dump PATH         write the true screen to PATH (.png or .ppm) on SIGUSR1 and at exit\n"
    "  --version           the version\n"
    "  -h, --help          this text\n"
    "\n"
    "Requests besides invocations, on the same port: the true screen (153 600 bytes,\n"
    "row-major RGB565) and a status text with the lines gx_begin_draw, sessions_started,\n"
    "session_running, sessions_ended, virtual_alloc_blocks, virtual_alloc_bytes,\n"
    "local_alloc_blocks, live_threads, threads_created, pen_events, key_events.\n"
    "SIGINT or SIGTERM end a running session, detach the libraries and exit with 0.\n"
    "Options take their value as --name VALUE or --name=VALUE.\n";

// inet_pton only parses and does no name lookup, so "localhost" is refused. The parsed bytes are
// dropped, since the caller keeps the text.
bool isNumericAddress(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// The size must exceed the suffix, so a bare ".png" with no name before it does not match, and the
// pointer arithmetic can't start before the text.
bool endsWithNoCase(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() > length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Fixed-width decimal field of a date; false when it is not all digits.
bool digits(const std::string& text, size_t at, size_t count, int64_t* value) {
  // Reading past the end is ruled out here, so callers may pass a position beyond the text and
  // simply get false. *value is written only on success.
  if (at + count > text.size()) return false;
  int64_t result = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = result;
  return true;
}

// Days from 1970-01-01 in the Gregorian calendar, for years that are not negative. For 2024-05-01
// the era is 5, the year of the era 24, the day of the year 61 and the day of the era 8827, so the
// result is 730485 + 8827 - 719468 = 19844.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  // The year is taken to begin in March, so January and February belong to the year before and a
  // leap day falls at the very end, where it shifts no other month.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = year / 400;
  const int64_t yearOfEra = year - era * 400;
  // March to July have 153 days in five months. With March as month 0, (153 * m + 2) / 5 gives the
  // days before month m: 0, 31, 61 and so on.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The month must already be 1 to 12, as it indexes the table. 2000 is a leap year through the 400
// rule, 2100 is not.
int64_t daysInMonth(int64_t year, int64_t month) {
  static const int64_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

// The zone part after the time: "", "Z", "+HH:MM" or "-HH:MM".
bool parseZone(const std::string& text, size_t at, int64_t* offsetMinutes) {
  *offsetMinutes = 0;
  // Text that ends after the time has no zone and keeps the offset of 0, which means UTC.
  if (at == text.size()) return true;
  if (text[at] == 'Z') return at + 1 == text.size();
  if (text[at] != '+' && text[at] != '-') return false;
  int64_t hours = 0;
  int64_t minutes = 0;
  // The length has to match exactly and is tested first, so text[at + 3] is always inside the
  // text. "+02:00" gives 120 minutes, "-02:00" gives -120.
  if (at + 6 != text.size() || !digits(text, at + 1, 2, &hours) || text[at + 3] != ':' ||
      !digits(text, at + 4, 2, &minutes) || hours > 23 || minutes > 59) {
    return false;
  }
  *offsetMinutes = (text[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
  return true;
}

bool parseIsoTime(const std::string& text, int64_t* epochMs) {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  // The size test comes before the first separator is read; 16 characters are the shortest form,
  // "2024-05-01T09:30".
  if (!digits(text, 0, 4, &year) || text.size() < 16 || text[4] != '-' ||
      !digits(text, 5, 2, &month) || text[7] != '-' || !digits(text, 8, 2, &day) ||
      text[10] != 'T' || !digits(text, 11, 2, &hour) || text[13] != ':' ||
      !digits(text, 14, 2, &minute)) {
    return false;
  }
  // From here on, at is the first character not yet consumed: 16 after the minutes, 19 after
  // seconds and 23 after milliseconds. Whatever remains must be a zone.
  size_t at = 16;
  if (at < text.size() && text[at] == ':') {
    if (!digits(text, at + 1, 2, &second)) return false;
    at += 3;
    if (at < text.size() && text[at] == '.') {
      // A fraction has exactly three digits, so ".5" is refused and never read as 5 ms.
      if (!digits(text, at + 1, 3, &millis)) return false;
      at += 4;
    }
  }
  int64_t offsetMinutes = 0;
  if (!parseZone(text, at, &offsetMinutes)) return false;
  // The month range is tested before daysInMonth is called, which relies on it. A leap second,
  // written as 60, is refused.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  // Local time is ahead of UTC for a positive offset, so the offset is subtracted:
  // 2024-05-01T09:30+02:00 becomes 07:30 UTC.
  const int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                          second - offsetMinutes * 60;
  // An offset can push the first hours of 1970 below zero. Negative values must not get out,
  // because HostOptions uses -1 for a clock that is not fixed.
  if (seconds < 0) return false;
  *epochMs = seconds * 1000 + millis;
  return true;
}

// The second field says whether the option takes a value. An option with a value also needs a
// branch in applyOption, which otherwise accepts any non-empty value without storing it.
const std::vector<OptionSpec> OPTIONS = {
    {"--root", true},       {"--port", true},      {"--port-file", true}, {"--listen", true},
    {"--allow-remote", false}, {"--image", true},  {"--image-fit", true}, {"--animate", true},
    {"--owner", true},      {"--seconds", false},  {"--fixed-time", true}, {"--event-log", true},
    {"--debug-log", true},  {"--dump", true},      {"--version", false},
};

// Stores one option's value; false with *error set when it is bad.
bool applyOption(const std::string& name, const std::string& value, HostOptions* options,
                 std::string* error) {
  // The name arrives without its dashes, so they are put back for the message.
  const std::string bad = "--" + name + ": ";
  if (name == "port") {
    std::string why;  // the text below says it all, with the 0 this option takes
    if (!ParsePort(value, PortZero::MeansAnyPort, &options->port, &why)) {
      *error = bad + "'" + value + "' is not a port number from 0 to 65535";
      return false;
    }
  } else if (name == "listen") {
    if (!isNumericAddress(value)) {
      *error = bad + "'" + value + "' is not a numeric IPv4 or IPv6 address";
      return false;
    }
    options->listenAddress = value;
  } else if (name == "fixed-time") {
    if (!ParseFixedTime(value, &options->fixedTimeMs)) {
      *error = bad + "'" + value + "' is neither ms since the epoch nor a time like 2024-05-01T09:30:00Z";
      return false;
    }
  } else if (name == "dump") {
    if (!endsWithNoCase(value, ".png") && !endsWithNoCase(value, ".ppm")) {
      *error = bad + "'" + value + "' must end in .png or .ppm";
      return false;
    }
    options->dumpPath = value;
  } else if (value.empty()) {
    *error = bad + "needs a non-empty value";
    return false;
  } else if (name == "root") {
    options->root = value;
  } else if (name == "port-file") {
    options->portFile = value;
  } else if (name == "image") {
    options->imagePath = value;
  } else if (name == "image-fit") {
    options->imageFit = value;
  } else if (name == "animate") {
    options->animation = value;
  } else if (name == "owner") {
    options->ownerName = value;
  } else if (name == "event-log") {
    options->eventLogPath = value;
  } else if (name == "debug-log") {
    options->debugLogPath = value;
  }
  return true;
}

}  // namespace

const char* HostUsage() { return USAGE; }

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool ParseFixedTime(const std::string& text, int64_t* epochMs) {
  // Plain digits are tried first, so "2024" means 2024 ms after the epoch and not a year. The
  // upper bound is 9999-12-31T23:59:59.999Z.
  if (ParseWholeNumber(text, 0, 253402300799999, epochMs)) return true;
  return parseIsoTime(text, epochMs);
}

// Options that were not given keep what *options already holds, so the caller passes a
// default-constructed one. After an Error it may be partly filled and is not to be used.
OptionsOutcome ParseHostOptions(int argc, const char* const* argv, HostOptions* options,
                                std::string* error) {
  ParsedArgs args;
  if (!ParseArgs(argc, argv, OPTIONS, &args, error)) {
    *error += " (try --help)";
    return OptionsOutcome::Error;
  }
  // Help and version win over the checks below, so they still work beside a stray or repeated
  // argument.
  if (args.help) return OptionsOutcome::Help;
  if (args.version) return OptionsOutcome::Version;
  if (!args.positional.empty()) {
    *error = "unexpected argument '" + args.positional[0] + "' (try --help)";
    return OptionsOutcome::Error;
  }
  std::set<std::string> seen;
  for (const std::string& name : args.order) {
    // insert reports false for a name already in the set, so "--port 1 --port 2" is an error and
    // neither value wins silently.
    if (!seen.insert(name).second) {
      *error = name + " is given more than once";
      return OptionsOutcome::Error;
    }
  }
  options->allowRemote = args.flags.count("--allow-remote") != 0;
  options->showSeconds = args.flags.count("--seconds") != 0;
  for (const auto& entry : args.values) {
    if (!applyOption(entry.first.substr(2), entry.second, options, error)) {
      return OptionsOutcome::Error;
    }
  }
  // Tested after the loop, so --allow-remote and --listen may come in either order.
  if (!options->allowRemote && !IsLoopbackAddress(options->listenAddress)) {
    *error = "--listen " + options->listenAddress +
             " is not a loopback address; add --allow-remote to listen there";
    return OptionsOutcome::Error;
  }
  return OptionsOutcome::Run;
}
