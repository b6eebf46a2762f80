// kestrane-cli serve: the session gateway (gateway_server.h).
#include <csignal>
#include <cstdio>
#include <iterator>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/gateway/gateway_server.h"
#include "cli/gateway/serve_options.h"

namespace {

// A lab's handhelds: every --handheld NAME=HOST:PORT and the --handhelds
// file's lines. A single --handheld without a name is the one handheld of a
// plain gateway, left to the session options (and taken out of *args otherwise).
bool takeHandhelds(ParsedArgs* args, ServeOptions* options, std::string* error) {
  const auto given = args->everyValue.equal_range("--handheld");
  const auto file = args->values.find("--handhelds");
  const bool plain = file == args->values.end() && std::distance(given.first, given.second) == 1 &&
                     given.first->second.find('=') == std::string::npos;
  if (plain) return true;
  for (auto it = given.first; it != given.second; ++it) {
    ServedHandheld entry;
    if (!ParseHandheldEntry(it->second, &entry, error)) return false;
    options->handhelds.push_back(entry);
  }
  if (file != args->values.end() && !ReadHandheldsFile(file->second, &options->handhelds, error)) {
    return false;
  }
  if (file != args->values.end() && options->handhelds.empty()) {
    *error = "the handhelds file " + file->second + " names no handheld";
    return false;
  }
  args->values.erase("--handheld");
  return CheckHandheldList(options->handhelds, error);
}

bool parseServeOptions(ParsedArgs args, ServeOptions* options, std::string* error) {
  if (!takeHandhelds(&args, options, error)) return false;
  const auto listen = args.values.find("--listen");
  if (listen != args.values.end() &&
      !ParseListenAddress(listen->second, &options->address, &options->port, error)) {
    return false;
  }
  const auto token = args.values.find("--token");
  if (token != args.values.end()) {
    if (!IsAcceptableToken(token->second)) {
      *error = "a token is 8 to 256 printable characters without spaces";
      return false;
    }
    options->token = token->second;
  }
  int64_t interval = 0;
  if (!OptionNumber(args, "--interval", MIN_POLL_INTERVAL_MS, 60000, DEFAULT_POLL_INTERVAL_MS,
                    &interval, error)) {
    return false;
  }
  options->intervalMs = static_cast<uint32_t>(interval);
  const auto folder = args.values.find("--recordings");
  if (folder != args.values.end()) {
    if (folder->second.empty()) {
      *error = "--recordings wants a folder";
      return false;
    }
    options->recordingsFolder = folder->second;
  }
  if (!ApplySessionOptions(args, &options->session, error)) return false;
  // serve's own default, unless --timeout was given
  if (args.values.count("--timeout") == 0) options->session.timeoutMs = DEFAULT_SERVE_TIMEOUT_MS;
  // A handheld that is not up yet is waited for as long as for any answer.
  if (args.values.count("--wait") == 0) options->session.waitMs = options->session.timeoutMs;
  return UseSessionSettings(&options->session, error);
}

std::string hostForUrl(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// Nobody could use a generated token that was never seen: if it cannot be
// printed, the gateway does not start. A token the user gave is not echoed.
bool announce(const ServeOptions& options, uint16_t port) {
  std::string url = "http://" + hostForUrl(options.address) + ":" + std::to_string(port) + "/";
  if (options.tokenGenerated) {
    url += "?token=" + options.token;
    std::printf("serve: access token %s\n", options.token.c_str());
  } else if (!options.token.empty()) {
    url += "?token=YOUR_TOKEN";
  }
  std::printf("serve: open %s\n", url.c_str());
  for (const ServedHandheld& handheld : options.handhelds) {
    std::printf("serve: handheld %s (%s) at /h/%s/\n", handheld.name.c_str(),
                handheld.address.c_str(), handheld.name.c_str());
  }
  std::fflush(stdout);
  return std::ferror(stdout) == 0;
}

}  // namespace

int RunServeCommand(int argc, char** argv) {
  ParsedArgs args;
  std::string error;
  std::vector<OptionSpec> specs = {{"--listen", true},
                                   {"--token", true},
                                   {"--interval", true},
                                   {"--recordings", true},
                                   {"--handhelds", true}};
  specs.insert(specs.end(), SESSION_OPTIONS.begin(), SESSION_OPTIONS.end());
  if (!ParseArgs(argc, argv, specs, &args, &error)) {
    PrintCommandError("serve", error + " (try --help)");
    return EXIT_USAGE;
  }
  if (args.help) {
    std::printf("%s", SERVE_USAGE);
    return 0;
  }
  ServeOptions options;
  if (!args.positional.empty()) {
    PrintCommandError("serve", "takes no arguments (try --help)");
    return EXIT_USAGE;
  }
  if (!parseServeOptions(args, &options, &error)) {
    if (!error.empty()) PrintCommandError("serve", error);
    return EXIT_USAGE;
  }
  if (!IsLoopbackAddress(options.address) && options.token.empty()) {
    options.token = GenerateToken();
    options.tokenGenerated = true;
    if (options.token.empty()) {
      PrintCommandError("serve", "cannot read /dev/urandom for a token; give one with --token");
      return EXIT_FAILED;
    }
  }
  // A log reader that went away (serve | head) must not end the session.
  std::signal(SIGPIPE, SIG_IGN);
  GatewayServer server(options);
  if (!server.listen(&error)) {
    PrintCommandError("serve", error);
    return EXIT_FAILED;
  }
  if (!announce(options, server.boundPort())) {
    PrintCommandError("serve", "cannot print the address and token; give a token with --token");
    return EXIT_FAILED;
  }
  return server.run();
}
