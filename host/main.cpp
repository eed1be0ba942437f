// kelvra-host: a small stand-in for the Kelvra host application. It loads
// the plug-in with dlopen and calls its commands by name, one call per
// command line or one call per script line, all in one process so that the
// calls share the library's state as they do in the real host.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/HostData.h"
#include "host/HostInfo.h"
#include "host/HostMesh.h"
#include "host/HostScript.h"
#include "host/HostScriptMesh.h"
#include "host/Plugin.h"
#include "host/Validator.h"

namespace {

using namespace kelvra;

// One call or script line runs at a time here, and its outcome becomes one of these exit statuses.
// main strips the host options, picks the mode and, for the modes that need it, loads the plug-in
// once. Both `call` and `run` go through Perform, sharing one HostData for the life of the
// process. Perform tells a failed expectation from an unknown command, since RunScript counts the
// first and carries on but stops at the second.
enum Exit { kOk = 0, kExpectationFailed = 1, kUsage = 2, kNoPlugin = 3, kUnknownCommand = 4 };

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong.
void PrintUsage(FILE* out) {
  std::fputs(
      "usage: kelvra-host [--plugin PATH] call COMMAND [--text T] [--value V]\n"
      "                   [--buffer1 S] [--buffer1-size N] [--null-buffer1]\n"
      "                   [--expect R] [--expect-text S]\n"
      "       kelvra-host [--plugin PATH] run SCRIPT\n"
      "       kelvra-host [--plugin PATH] validate [--level 1|2|3] [--seed N]\n"
      "       kelvra-host [--plugin PATH] info FILE.obj [--json] [--all]\n"
      "       kelvra-host commands\n"
      "\n"
      "--plugin may also follow the mode. `commands` lists the commands the\n"
      "host knows, each with its result when every argument is null. `info`\n"
      "shows what the plug-in makes of an OBJ file: its load, counts, groups,\n"
      "smoothing groups, material libraries, materials and bounding box; lists\n"
      "are cut at 20 entries unless --all is given.\n"
      "\n"
      "A script has one call a line, written like the arguments of `call`;\n"
      "'#' starts a comment, double quotes group words, ${NAME} is the\n"
      "environment variable NAME (SCRIPT_DIR is the script's folder, QOBJ_WORK\n"
      "the folder for outputs, by default the working folder).\n"
      "Lines starting with @mesh give the host a mesh built from an OBJ file\n"
      "and look at it: @mesh load FILE | unload | clear | report |\n"
      "svg FILE [--view xy|xz|yz|iso] | expect mask VALUE LIST | expect creased LIST.\n",
      out);
}

// Only quotes and backslashes are escaped, so a"b becomes "a\"b"; a line break in the text is
// printed as it is.
std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Makes one call and reports it; returns the exit status it earns.
int Perform(const Plugin& plugin, HostData& host, const CallLine& call, const std::string& where) {
  QOBJCommand command = plugin.Find(call.command);
  if (command == nullptr) {
    std::fprintf(stderr, "%sunknown command: %s\n", where.c_str(), call.command.c_str());
    return kUnknownCommand;
  }
  const CallOutcome outcome = MakeCall(command, call, host);
  const float result = outcome.result;

  std::string line = call.command;
  if (call.text) line += " " + Quote(*call.text);
  // The value is narrowed to float for this printed line only. A value of 0 is left out, as it
  // cannot be told from one that was not given.
  if (call.value != 0.0) line += " value=" + FormatResult(float(call.value));
  line += " -> " + FormatResult(result);
  const std::string& out = outcome.buffer1;
  // The buffer is shown when it tells something: text that differs from what was passed in, or any
  // text an expectation is checked against. With abc passed in and abc coming back it stays
  // hidden, unless the call has an expected text.
  const bool showBuffer = !call.nullBuffer1 && (!out.empty() || call.expectText) &&
                          (!call.buffer1 || out != *call.buffer1 || call.expectText);
  if (showBuffer) line += "  buffer1=" + Quote(out);
  std::printf("%s\n", line.c_str());

  // The three checks below are independent, so one call can report several faults; they all set
  // the same status, and a script still counts one failure.
  int status = kOk;
  if (outcome.wrotePastSize) {
    std::fprintf(stderr, "%s%s wrote past buffer1Size\n", where.c_str(), call.command.c_str());
    status = kExpectationFailed;
  }
  if (call.expect) {
    std::string error;
    if (!ResultMatches(result, *call.expect, error)) {
      std::fprintf(stderr, "%sexpected %s, got %s\n", where.c_str(), call.expect->c_str(),
                   FormatResult(result).c_str());
      status = kExpectationFailed;
    }
  }
  if (call.expectText && out != *call.expectText) {
    std::fprintf(stderr, "%sexpected buffer1 %s, got %s\n", where.c_str(), Quote(*call.expectText).c_str(),
                 Quote(out).c_str());
    status = kExpectationFailed;
  }
  return status;
}

// A line that cannot be parsed or names an unknown command ends the run at once, without the
// closing count. Failed expectations are only counted, so later lines still run.
int RunScript(const Plugin& plugin, HostData& host, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open script %s\n", path.c_str());
    return kUsage;
  }
  const size_t slash = path.find_last_of('/');
  // a/b.txt gives a, and b.txt gives the working folder. /b.txt gives an empty text, with which
  // ${SCRIPT_DIR}/c still comes out as /c.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  // This overwrites any inherited value, while QOBJ_WORK below keeps one the caller has set. Both
  // must be set before the first line is split into words.
  setenv("SCRIPT_DIR", dir.c_str(), 1);
  // Scripts write their outputs under ${QOBJ_WORK}; by default the working folder.
  setenv("QOBJ_WORK", ".", 0);

  std::string line;
  int lineNumber = 0, failures = 0, calls = 0;
  // Declared outside the loop so that a mesh directive can work on what an earlier line left in
  // it.
  HostMesh mesh;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    std::vector<std::string> words;
    std::string error;
    if (!SplitWords(line, words, error)) {
      std::fprintf(stderr, "%s%s\n", where.c_str(), error.c_str());
      return kUsage;
    }
    // Lines without words are not counted as calls.
    if (words.empty()) continue;
    if (words[0] == "@mesh") {
      ++calls;
      const DirectiveResult result = RunMeshDirective(mesh, host, words, error);
      if (result == DirectiveResult::kBadLine) {
        std::fprintf(stderr, "%s%s\n", where.c_str(), error.c_str());
        return kUsage;
      }
      if (result == DirectiveResult::kFailed) {
        std::fprintf(stderr, "%s%s\n", where.c_str(), error.c_str());
        ++failures;
      }
      continue;
    }
    CallLine call;
    if (!ParseCall(words, call, error)) {
      std::fprintf(stderr, "%s%s\n", where.c_str(), error.c_str());
      return kUsage;
    }
    ++calls;
    const int status = Perform(plugin, host, call, where);
    if (status == kUnknownCommand) return status;
    if (status != kOk) ++failures;
  }
  // Each counted line adds at most one failure, so the difference cannot go below zero: 5 calls
  // with 2 failures print "3 passed, 2 failed". A script without calls passes.
  std::printf("%d passed, %d failed\n", calls - failures, failures);
  return failures == 0 ? kOk : kExpectationFailed;
}

// The host's own options may stand before or after the mode; every other
// word is the mode's. A word that is the value of a call option is never
// taken for a host option.
bool TakeHostOptions(std::vector<std::string>& args, std::string& pluginPath) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    // When the option is repeated, the last path wins.
    if (args[i] == "--plugin") {
      if (i + 1 >= args.size()) return false;
      pluginPath = args[++i];
      continue;
    }
    rest.push_back(args[i]);
    // The value is copied along with its option, so the loop never examines it. An option that
    // ends the line is kept alone, for the mode's own parser to judge.
    if (CallOptionTakesValue(args[i]) && i + 1 < args.size()) rest.push_back(args[++i]);
  }
  args = std::move(rest);
  return true;
}

// The commands the host knows, one a line: name and result for null arguments.
int ListCommands() {
  for (const host_api::Command& command : host_api::kCommands) {
    std::printf("%s %s\n", command.name, FormatResult(command.nullResult).c_str());
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is recognised only as the very first word; after --plugin PATH it counts as a wrong mode
  // and earns kUsage.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    PrintUsage(stdout);
    return kOk;
  }
  std::string pluginPath;
  // The order matters: the host options must be gone before args[0] is the mode, and the test for
  // an empty list guards that access.
  if (!TakeHostOptions(args, pluginPath) || args.empty() ||
      (args[0] != "call" && args[0] != "run" && args[0] != "validate" && args[0] != "commands" &&
       args[0] != "info")) {
    PrintUsage(stderr);
    return kUsage;
  }
  const std::string mode = args[0];
  size_t i = 1;
  // Answered from the compiled-in table before a plug-in path is needed, so it works where no
  // plug-in is built.
  if (mode == "commands") {
    if (args.size() != 1) {
      PrintUsage(stderr);
      return kUsage;
    }
    return ListCommands();
  }

  if (pluginPath.empty()) pluginPath = DefaultPluginPath();
  // Handled before the load below: the validator gets only the path, and this process does not
  // open the plug-in itself.
  if (mode == "validate") {
    ValidateOptions options;
    for (; i < args.size(); ++i) {
      const bool hasValue = i + 1 < args.size();
      if (args[i] == "--level" && hasValue) {
        options.level = std::atoi(args[++i].c_str());
      } else if (args[i] == "--seed" && hasValue) {
        options.seed = std::strtoull(args[++i].c_str(), nullptr, 10);
      } else {
        PrintUsage(stderr);
        return kUsage;
      }
    }
    return RunValidator(pluginPath, options);
  }
  Plugin plugin;
  std::string error;
  // The load comes before the remaining modes check their own arguments, so a missing plug-in
  // gives kNoPlugin even when those arguments are wrong too.
  if (!plugin.Load(pluginPath, error)) {
    std::fprintf(stderr, "cannot load plug-in %s: %s\n", pluginPath.c_str(), error.c_str());
    return kNoPlugin;
  }
  HostData host;

  if (mode == "info") {
    InfoOptions options;
    std::string file;
    if (!ParseInfoArguments(std::vector<std::string>(args.begin() + long(i), args.end()), file, options)) {
      PrintUsage(stderr);
      return kUsage;
    }
    return RunInfo(plugin, file, options);
  }
  if (mode == "run") {
    // Exactly one word, the script path, must follow the mode.
    if (i + 1 != args.size()) {
      PrintUsage(stderr);
      return kUsage;
    }
    return RunScript(plugin, host, args[i]);
  }
  // Only `call` gets this far; the words after the mode are parsed just like a script line.
  std::vector<std::string> words(args.begin() + long(i), args.end());
  CallLine call;
  if (!ParseCall(words, call, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kUsage;
  }
  return Perform(plugin, host, call, "");
}
