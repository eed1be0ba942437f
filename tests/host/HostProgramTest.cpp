// kelvra-host as a program: exit status and output for good and bad input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

// A status of -1 means that no pipe could be opened or that the wait status was not a normal exit.
// The cases below expect 0 to 4, so -1 can't pass for any of them.
struct Outcome {
  int status;
  std::string output;
};

// The arguments reach a shell unquoted, so a path with a space in it would split into two words.
// Joining stderr to stdout lets one string hold both results and error messages.
Outcome RunHost(const std::string& args) {
  const std::string command = qobj::test::BuiltProgram(QOBJ_HOST_PATH) + " " + args + " 2>&1";
  Outcome outcome{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char chunk[512];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) outcome.output.append(chunk, n);
  // The loop has read to end of file by now, so the child can't be stuck writing into a full pipe
  // while pclose waits for it. The value is a wait status and has to be decoded: exit code 4 is
  // not the number 4 here.
  const int raw = pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

const std::string kPlugin = std::string("--plugin ") + QOBJ_PLUGIN_PATH;

TEST(HostProgram, CallPrintsResult) {
  const Outcome o = RunHost(kPlugin + " call Version");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.output, "Version -> 1.55\n");
}

// No --plugin is passed, so the host has to locate the library by itself.
TEST(HostProgram, FindsPluginBesideItself) {
  const Outcome o = RunHost("call Version --expect 1.55");
  EXPECT_EQ(o.status, 0) << o.output;
}

// Messages are matched as substrings because the full output can also hold temporary paths, which
// differ from run to run. The status tells the kinds of failure apart: 1 for a result that
// differs, 2 for bad usage or script text, 3 for a plug-in that won't load, 4 for an unknown
// command.
TEST(HostProgram, FailuresHaveMessagesAndStatus) {
  qobj::test::TempDir dir;
  struct FailureCase {
    std::string args;
    int status;
    std::string message;
  };
  // The first line is valid, so the expected "bad.khs:2" shows that lines count from 1 and that
  // the faulty one is named.
  const std::string badScript = dir.write("bad.khs", "Version\nVersion --text \"unterminated\n");
  const std::string badOption = dir.write("opt.khs", "Version --colour red\n");
  const std::string unknown = dir.write("unknown.khs", "Version\nNoSuchCommand\nVersion\n");
  const std::string failing = dir.write("failing.khs", "Version --expect 2\nVersion --expect 1.55\n");
  const FailureCase cases[] = {
      {kPlugin + " call NoSuchCommand", 4, "unknown command: NoSuchCommand"},
      {"--plugin " + dir.file("missing.so") + " call Version", 3, "cannot load plug-in"},
      {kPlugin + " run " + badScript, 2, "bad.khs:2: unterminated quoted text"},
      {kPlugin + " run " + badOption, 2, "unknown option --colour"},
      {kPlugin + " run " + unknown, 4, "unknown.khs:2: unknown command: NoSuchCommand"},
      {kPlugin + " run " + failing, 1, "expected 2, got 1.55"},
      {kPlugin + " run " + dir.file("none.khs"), 2, "cannot open script"},
      {kPlugin + " call Version --value", 2, "needs a value"},
      {kPlugin, 2, "usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = RunHost(c.args);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << o.output;
  }
}

TEST(HostProgram, HostOptionsBeforeOrAfterTheMode) {
  const std::string plugin = QOBJ_PLUGIN_PATH;
  struct Case {
    std::string args;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"call Version --plugin " + plugin, 0, "Version -> 1.55\n"},
      {"call Version --plugin " + plugin + " --expect 1.55", 0, "Version -> 1.55\n"},
      {"validate --plugin " + plugin + " --level 1", 0, " passed, 0 failed"},
      {"validate --level 1 --plugin " + plugin, 0, " passed, 0 failed"},
      // A call option's value is never taken for a host option.
      {kPlugin + " call GetOBJInfo --text --plugin", 0, "GetOBJInfo \"--plugin\" -> 0\n"},
      {"call Version --plugin", 2, "usage:"},
      {"commands --plugin " + plugin, 0, "Version 1.55\nFileDelete -1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = RunHost(c.args);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_NE(o.output.find(c.output), std::string::npos) << o.output;
  }
}

// GetFile is given no folder, so it depends on what OpenFolder left behind, and the calls must run
// in this order within one process. With one file in the folder three GetFile calls give 0 and the
// fourth gives -3. Together with the open and the close that makes the 6 passed.
TEST(HostProgram, ScriptCallsShareLibraryState) {
  qobj::test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "listed");
  dir.write("listed/one.txt", "1");
  const std::string script = dir.write(
      "listing.khs", "OpenFolder --text \"" + dir.file("listed") +
                         "\" --expect 0\nGetFile --expect 0\nGetFile --expect 0\nGetFile --expect 0\n"
                         "GetFile --expect -3\nCloseFolder --expect 0\n");
  const Outcome o = RunHost(kPlugin + " run " + script);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("6 passed, 0 failed"), std::string::npos) << o.output;
}

}  // namespace
