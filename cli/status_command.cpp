// kestrane-cli status: whether the handheld answers, whether a session runs
// there, and the host's counters.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/gateway/gateway_channel.h"
#include "rapi/host_query.h"
#include "rapi/rapi_client.h"

namespace {

const char* const USAGE =
    "usage: kestrane-cli [--handheld HOST:PORT | --via URL [--handheld NAME]] [--timeout MS]\n"
    "                    status\n"
    "Says whether the handheld answers and whether a session is running there,\n"
    "then the host's counters, one NAME=VALUE a line. Exit 0 when it answers,\n"
    "1 when it does not (refused, no answer within --timeout, no such host).\n"
    "With --via, asks the gateway instead: whether it answers, its link to the\n"
    "handheld, and its state as NAME=VALUE lines; exit 0 when its link is up.\n"
    "A gateway of several handhelds lists each, \"handheld NAME: ...\" and its\n"
    "lines (exit 0 when every link is up); --handheld NAME asks about one.\n";

// The flat JSON object of the gateway's status as NAME=VALUE lines.
std::string statusLines(const std::string& json) {
  // Braces and quotes become spaces, commas end a field and spaces are dropped:
  // {"link":"up","count":2} gives "link=up" and "count=2", each with a newline. Values are
  // expected to hold no comma.
  std::string lines;
  std::string text = json;
  for (char& c : text) {
    if (c == '{' || c == '}' || c == '"') c = ' ';
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    // The last field has no comma after it: it runs to the end of the text, and start then passes
    // the size, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string field = text.substr(start, end - start);
    std::string line;
    for (char c : field) {
      // Only a field's first colon separates name from value; later ones belong to the value, so
      // "at":"host:80" becomes at=host:80.
      if (c == ':' && line.find('=') == std::string::npos) c = '=';
      if (c != ' ') line += c;
    }
    if (!line.empty()) lines += line + "\n";
    start = end + 1;
  }
  return lines;
}

// Takes the output of statusLines, not JSON. The newline in the search keeps a longer value that
// merely begins with "up" from matching.
bool linkUp(const std::string& lines) { return lines.find("link=up\n") != std::string::npos; }

// A lab: a block for each handheld, "handheld NAME: ..." and its lines.
int labStatus(const std::string& json) {
  const std::vector<std::string> entries = SplitLabStatus(json);
  std::printf("handhelds through it: %zu\n", entries.size());
  // One link that is down makes the exit status EXIT_FAILED, but the loop still lists the
  // remaining handhelds. With no entries this stays true and the result is 0.
  bool allUp = true;
  for (const std::string& entry : entries) {
    const std::string lines = statusLines(entry);
    const bool up = linkUp(lines);
    allUp = allUp && up;
    std::printf("handheld %s: %s\n", LabEntryName(entry).c_str(),
                up ? "answers" : "not reached (see link=)");
    std::printf("%s", lines.c_str());
  }
  return allUp ? 0 : EXIT_FAILED;
}

int gatewayStatus(const std::string& url, const std::string& handheld) {
  std::string json, error;
  if (!FetchGatewayStatus(url, "", &json, &error, handheld)) {
    std::printf("gateway %s: %s\n", url.c_str(), error.c_str());
    return EXIT_FAILED;
  }
  std::printf("gateway %s: answers\n", url.c_str());
  // Has to come before statusLines, which handles one flat object: a lab's entries are split first
  // so that each handheld keeps its own lines and link state.
  if (IsLabStatus(json)) return labStatus(json);
  const std::string lines = statusLines(json);
  const bool up = linkUp(lines);
  std::printf("handheld through it: %s\n", up ? "answers" : "not reached (see link=)");
  std::printf("%s", lines.c_str());
  return up ? 0 : EXIT_FAILED;
}

}  // namespace

int RunStatusCommand(int argc, char** argv, const SessionSettings& settings) {
  ParsedArgs args;
  std::string error;
  if (!ParseArgs(argc, argv, SESSION_OPTIONS, &args, &error)) {
    PrintCommandError("status", error + " (try --help)");
    return EXIT_USAGE;
  }
  if (args.help) {
    std::printf("%s", USAGE);
    return 0;
  }
  if (!args.positional.empty()) {
    PrintCommandError("status", "unexpected argument '" + args.positional[0] + "' (try --help)");
    return EXIT_USAGE;
  }
  // Options given after the command are applied to a copy, since the caller's settings are const.
  SessionSettings local = settings;
  if (!ApplySessionOptions(args, &local, &error)) {
    PrintCommandError("status", error);
    return EXIT_USAGE;
  }
  // Comes before HandheldAddress and the fetch, which are given no address here. It may also
  // change `local`, so via and timeoutMs are read only afterwards.
  if (!UseSessionSettings(&local, &error)) {
    PrintCommandError("status", error);
    return EXIT_USAGE;
  }
  if (!local.via.empty()) return gatewayStatus(local.via, local.viaHandheld);
  const std::string address = HandheldAddress();
  std::string text;
  const int32_t result = RapiFetchHostStatus(&text, local.timeoutMs);
  // No answer is a result of this command, so it goes to stdout with EXIT_FAILED, unlike the usage
  // errors above.
  if (result != 0) {
    std::printf("handheld %s: %s\n", address.c_str(), RapiReachFailureText(result).c_str());
    return EXIT_FAILED;
  }
  int64_t running = 0;
  // `running` is 0 both for no session and for a value that was not found; `known` tells them
  // apart, so the latter prints "unknown".
  const bool known = RapiStatusValue(text, "session_running", &running);
  std::printf("handheld %s: answers\n", address.c_str());
  std::printf("session: %s\n", !known ? "unknown" : running != 0 ? "running" : "none");
  std::printf("%s", text.c_str());
  if (!text.empty() && text.back() != '\n') std::printf("\n");
  return 0;
}
