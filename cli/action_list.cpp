// Parsing actions from the command line and from scripts, and running them.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/actions.h"
#include "cli/cli_args.h"
#include "cli/direct_channel.h"
#include "cli/screen_filming.h"
#include "cli/tracked_channel.h"
#include "kestrane_version.h"

namespace {

// Far more than any script needs; stops a wrong file from filling memory.
constexpr size_t SCRIPT_LIMIT = 1u << 20;

bool isSessionOption(const std::string& name) {
  for (const OptionSpec& known : SESSION_OPTIONS) {
    if (name == known.name) return true;
  }
  return false;
}

// Asked before isSessionOption wherever both could match, so an action's own option wins over a
// session option of the same name.
bool ownsOption(const ActionKind& kind, const std::string& name) {
  for (const OptionSpec& known : kind.options) {
    if (name == known.name) return true;
  }
  return false;
}

// The session options given among an action's own: moved to a ParsedArgs
// of their own, so that the action sees only its options.
ParsedArgs takeSessionOptions(const ActionKind& kind, ParsedArgs* args) {
  ParsedArgs session;
  for (auto it = args->values.begin(); it != args->values.end();) {
    if (ownsOption(kind, it->first) || !isSessionOption(it->first)) {
      ++it;
      continue;
    }
    session.values.insert(*it);
    // erase hands back the following entry, so the iterator is advanced by hand only for an entry
    // that stays.
    it = args->values.erase(it);
  }
  for (auto it = args->flags.begin(); it != args->flags.end();) {
    if (ownsOption(kind, *it) || !isSessionOption(*it)) {
      ++it;
      continue;
    }
    session.flags.insert(*it);
    it = args->flags.erase(it);
  }
  return session;
}

void printError(const std::string& where, const std::string& message) {
  std::fprintf(stderr, "kestrane-cli: %s%s\n", where.c_str(), message.c_str());
}

// One action from argv[*at]; *at moves past it. 0, PARSED_HELP or EXIT_USAGE.
int32_t parseOne(int argc, const char* const* argv, int* at, const std::string& where,
                 SessionSettings* settings, std::vector<Action>* actions) {
  std::string name = argv[*at];
  // An action of two words ("video start"): the second word is part of its name.
  if (*at + 1 < argc && FindActionKind(name + " " + argv[*at + 1]) != nullptr) {
    // Moving *at onto the second word makes the option scan below start after it. If the two words
    // form no known name, the second is left to be scanned as an argument or option of the first.
    name += " " + std::string(argv[++*at]);
  }
  const ActionKind* kind = FindActionKind(name);
  if (kind == nullptr) {
    const std::string after = actions->empty() ? "" : " after " + std::string(actions->back().kind->name);
    printError(where, "'" + name + "' is not an action" + after + " (try --help)");
    return EXIT_USAGE;
  }
  Action action;
  action.kind = kind;
  action.where = where;
  std::vector<OptionSpec> accepted = kind->options;
  for (const OptionSpec& known : SESSION_OPTIONS) {
    // Skipping the names the action defines itself keeps a single definition of each, the action's
    // own, in what ScanArgs is given.
    if (!ownsOption(*kind, known.name)) accepted.push_back(known);
  }
  accepted.push_back({"--version", false});
  std::string error;
  int next = *at + 1;
  if (!ScanArgs(argc, argv, *at + 1, accepted, kind->positionals, &action.args, &next, &error)) {
    PrintActionError(action, error + " (try --help)");
    return EXIT_USAGE;
  }
  *at = next;
  // Help and version are answered before the argument count is checked, so "tap --help" works
  // without the action's arguments.
  if (action.args.help) {
    std::printf("%s%s", kind->usage, SessionHelp(kind->options).c_str());
    return PARSED_HELP;
  }
  if (action.args.flags.count("--version") != 0) {
    std::printf("kestrane-cli %s\n", KESTRANE_VERSION);
    return PARSED_HELP;
  }
  if (action.args.positional.size() != kind->positionals) {
    PrintActionError(action, "expected " + std::to_string(kind->positionals) + " argument" +
                                 (kind->positionals == 1 ? "" : "s") + " (try --help)");
    return EXIT_USAGE;
  }
  const ParsedArgs session = takeSessionOptions(*kind, &action.args);
  // Every action writes into the same settings, and running starts from the finished settings, so
  // a session option given with a later action counts for the earlier ones too.
  if (!ApplySessionOptions(session, settings, &error)) {
    PrintActionError(action, error);
    return EXIT_USAGE;
  }
  // The check comes last, on arguments already counted and stripped of session options. When it
  // fails, the exit status is the one held in the action, not a fixed EXIT_USAGE.
  if (!kind->check(&action, &error)) {
    PrintActionError(action, error);
    return action.checkFailure;
  }
  actions->push_back(std::move(action));
  return 0;
}

// Splits one script line into words; false with a message for an open quote.
bool splitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  std::string word;
  // Kept apart from word being non-empty, so that '' yields an empty word. Quoted and bare parts
  // join up: a"b c"d is the single word ab cd.
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      // Only a # at the start of a word begins a comment; a#b stays whole.
      break;
    } else if (c == '\'' || c == '"') {
      size_t at = i + 1;
      for (; at < line.size() && line[at] != c; ++at) {
        // Within double quotes a backslash takes the next character literally, so \" does not
        // close the quote. Single quotes have no escapes.
        if (c == '"' && line[at] == '\\' && at + 1 < line.size()) ++at;
        word += line[at];
      }
      if (at >= line.size()) {
        *error = std::string("a ") + (c == '"' ? "double" : "single") + " quote is not closed";
        return false;
      }
      i = at;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words->push_back(word);
  return true;
}

bool readScript(const std::string& path, std::string* text, std::string* error) {
  FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  char chunk[65536];
  size_t got = 0;
  // The size is tested again after each read, so text can pass the limit by at most one chunk of
  // 64 KiB before the loop stops; the size check further down then rejects it.
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0 && text->size() <= SCRIPT_LIMIT) {
    text->append(chunk, got);
  }
  const bool failed = std::ferror(in) != 0;
  if (in != stdin) std::fclose(in);
  if (failed) {
    *error = "cannot read " + path;
    return false;
  }
  if (text->size() > SCRIPT_LIMIT) {
    *error = path + " is too large for a script";
    return false;
  }
  return true;
}

}  // namespace

void PrintActionError(const Action& action, const std::string& message) {
  printError(action.where, std::string(action.kind->name) + ": " + message);
}

// FindActionKind searches this list alone, so a new action cannot be parsed until its address is
// added here.
const std::vector<const ActionKind*>& ActionKinds() {
  static const std::vector<const ActionKind*> KINDS = {
      &TAP_ACTION,        &DRAG_ACTION,   &KEY_ACTION,        &TYPE_ACTION,
      &SCREENSHOT_ACTION, &EXPECT_ACTION, &WAIT_STILL_ACTION, &WATCH_ACTION,
      &PLAY_ACTION,       &PAUSE_ACTION,  &VIDEO_ACTION,      &VIDEO_START_ACTION,
      &VIDEO_STOP_ACTION,
      &DOWN_ACTION,       &MOVE_ACTION,   &UP_ACTION,         &PRESS_ACTION,
      &DOUBLE_TAP_ACTION, &KEY_DOWN_ACTION, &KEY_UP_ACTION,   &FIND_ACTION,
      &TAP_IMAGE_ACTION,
  };
  return KINDS;
}

const ActionKind* FindActionKind(const std::string& name) {
  for (const ActionKind* kind : ActionKinds()) {
    if (name == kind->name) return kind;
  }
  return nullptr;
}

// Stops at the first result other than 0. Actions parsed before that remain in *actions, so the
// caller has to look at the result before running them.
int32_t ParseActions(int argc, const char* const* argv, int first, const std::string& where,
                     SessionSettings* settings, std::vector<Action>* actions) {
  int at = first;
  while (at < argc) {
    const int32_t parsed = parseOne(argc, argv, &at, where, settings, actions);
    if (parsed != 0) return parsed;
  }
  return 0;
}

int32_t ParseScript(const std::string& path, SessionSettings* settings,
                    std::vector<Action>* actions) {
  std::string text, error;
  if (!readScript(path, &text, &error)) {
    printError("run: ", error);
    return EXIT_FAILED;
  }
  const std::string name = path == "-" ? "<stdin>" : path;
  size_t start = 0;
  for (int line = 1; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string where = name + ":" + std::to_string(line) + ": ";
    std::vector<std::string> words;
    if (!splitWords(text.substr(start, end - start), &words, &error)) {
      printError(where, error);
      return EXIT_USAGE;
    }
    // For a last line without a newline, end is text.size(), so start passes it and the loop ends.
    start = end + 1;
    if (words.empty()) continue;
    // "run" fills the slot of a program name, which is why parsing starts at index 1. The pointers
    // refer into words, which must not change until ParseActions returns.
    std::vector<const char*> argv = {"run"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    const int32_t parsed = ParseActions(static_cast<int>(argv.size()), argv.data(), 1, where,
                                        settings, actions);
    if (parsed == PARSED_HELP) {
      printError(where, "--help is no action");
      return EXIT_USAGE;
    }
    if (parsed != 0) return parsed;
  }
  return 0;
}

int32_t RunActions(const std::vector<Action>& actions, const SessionSettings& settings) {
  // Checked before the channel starts, so a refused list of actions gets no device opened.
  int32_t status = CheckHeldSequence(actions);
  TrackedChannel channel;
  if (status == 0) status = channel.start(settings);
  if (status != 0) return status;
  for (const Action& action : actions) {
    SetCurrentCommand(action.kind->name);
    // The device is opened at the first action that needs one and reused by the later ones; a list
    // with no such action runs without a device.
    if (action.needsDevice && !channel.attached()) {
      std::unique_ptr<DeviceChannel> device;
      status = OpenDeviceChannel(settings, action.kind->name, &device);
      if (status != 0) break;
      // Asks about the whole list, not this action: the channel is wrapped only here, when it is
      // opened, so filming that comes later must already be provided for.
      if (FilmsTheScreen(actions)) device = std::make_unique<FilmedChannel>(std::move(device));
      channel.attach(std::move(device));
    }
    const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    status = action.kind->run(action, action.needsDevice ? &channel : nullptr);
    // Logged before the status is looked at, so a failed action is recorded too. began is taken
    // after the device is opened, which keeps that time out of the action's own.
    channel.logAction(action, began, status);
    if (status != 0) break;
  }
  // Reached after a break as well, so once start has succeeded the channel is finished on each
  // path, and finish decides the status returned.
  return channel.finish(status);
}
