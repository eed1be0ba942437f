// The validator's checks of calls (quick, hostile arguments, the host
// mesh, random sequences) and the child process each one runs in.
#include "host/Validator.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/CommandCall.h"
#include "host/HostData.h"
#include "host/HostMesh.h"
#include "host/HostScript.h"
#include "host/Plugin.h"
#include "host/ValidatorFiles.h"

namespace kelvra {

namespace {

namespace fs = std::filesystem;

// A small model the validator writes for itself: two groups, two smoothing
// groups, a material library.
constexpr const char* kModel =
    "mtllib box.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "g lid\nusemtl red\ns 4\nf 5/1 6/2 7/3 8/4\n"
    "g walls\nusemtl grey\ns 9\nf 1/1 2/2 6/3 5/4\nf 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n";
// The same box with one vertex more: a mesh that does not match the model.
constexpr const char* kOtherMesh =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nv 2 2 2\n"
    "g lid\nf 5 6 7 8\ng walls\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\nf 9 1 2\n";
// The two names are those of the usemtl lines in kModel, and RunValidator writes this text as
// box.mtl, the name in its mtllib line. The three must change together.
constexpr const char* kMaterials = "newmtl red\nKd 1 0 0\nnewmtl grey\nKd 0.5 0.5 0.5\n";

// What a check sees: the plug-in, a host data block and a scratch folder.
class Context {
 public:
  // The plug-in is held by reference and must outlive the context; the folder path is copied.
  Context(const Plugin& plugin, const fs::path& work) : plugin_(plugin), work_(work) {}

  // Calls a command; buffer1 is a buffer of `size` bytes with guard bytes
  // behind it, checked after the call.
  float Call(const char* name, const char* text, double value, std::string* result = nullptr,
             int size = 4096) {
    QOBJCommand command = plugin_.Find(name);
    // Throwing ends the check at once. RunIsolated catches the exception in the child and reports
    // its text as the failure.
    if (command == nullptr) throw std::runtime_error(std::string("missing command ") + name);
    CallArguments arguments;
    if (text != nullptr) arguments.text = text;
    arguments.value = value;
    arguments.buffer1Size = size;
    const CallOutcome outcome = MakeCall(command, arguments, host_);
    // Tested on each call made through here, so a check of something else also fails when a
    // command writes beyond its buffer.
    if (outcome.wrotePastSize) throw std::runtime_error(std::string(name) + " wrote past buffer1Size");
    if (result != nullptr) *result = outcome.buffer1;
    return outcome.result;
  }

  // Gives the host a current mesh built from an OBJ file of the scratch folder.
  HostMesh& AttachMesh(const char* name) {
    std::string error;
    if (!mesh_.Load(Path(name), error)) throw std::runtime_error("host mesh: " + error);
    // The commands reach the mesh through this slot. mesh_ and host_ belong to the same context,
    // so the record stays valid for the whole check, and the returned reference lets the check
    // read what a command wrote.
    host_.slots[kCurrentMeshSlot] = mesh_.record();
    return mesh_;
  }

  // Returns a new string, so checks keep it in a local variable while they use its c_str() in
  // several calls.
  std::string Path(const char* name) const { return (work_ / name).string(); }
  const fs::path& work() const { return work_; }
  const Plugin& plugin() const { return plugin_; }

 private:
  const Plugin& plugin_;
  fs::path work_;
  HostMesh mesh_;
  HostData host_;
};

// A check fails by returning text or by throwing a std::exception. It runs when its level is not
// above the level asked for, so level 3 checks are left out of a level 2 run.
struct Check {
  std::string name;
  int level;
  std::function<std::string(Context&)> run;  // empty text: passed
};

std::string Expect(bool ok, const std::string& what) { return ok ? std::string() : what; }

std::string ResultText(float r) { return FormatResult(r); }

// A result obeys the frame when it is a count or value (finite, >= 0) or
// one of the three failure statuses.
bool IsFrameResult(float r) { return std::isfinite(r) && (r >= 0 || r == -1 || r == -2 || r == -3); }

// Each check runs in its own process with a fresh Context, so it must load the model it needs and
// cannot build on an earlier check.
void AddQuickChecks(std::vector<Check>& checks) {
  checks.push_back({"every command is exported unmangled", 1, [](Context& c) {
                      std::string missing;
                      for (const auto& command : host_api::kCommands) {
                        // Gathers the missing names instead of stopping at the first, so one
                        // failure line lists them together.
                        if (c.plugin().Find(command.name) == nullptr) missing += std::string(" ") + command.name;
                      }
                      return Expect(missing.empty(), "missing:" + missing);
                    }});
  for (const auto& command : host_api::kCommands) {
    // One check per command, so a crash on null arguments costs only that command's line and the
    // others still run.
    checks.push_back({std::string("null arguments: ") + command.name, 1, [command](Context& c) {
                        QOBJCommand f = c.plugin().Find(command.name);
                        if (f == nullptr) return std::string("missing");
                        // Called directly and not through Context::Call, which would hand over a
                        // host block and a buffer; here each pointer is null and each number 0.
                        const float r = f(nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
                        return Expect(r == command.nullResult, "got " + ResultText(r) + ", expected " +
                                                                   ResultText(command.nullResult));
                      }});
  }
  checks.push_back({"load, counts and group names", 1, [](Context& c) {
                      const std::string model = c.Path("box.obj");
                      // A load answers with the number of groups, here lid and walls.
                      if (c.Call("LoadOBJFile", model.c_str(), 0) != 2) return std::string("LoadOBJFile did not give 2 groups");
                      std::string name;
                      // The fraction is dropped: 2.7 means group 2, which is walls, the second g
                      // line of the model.
                      if (c.Call("GetOBJGroupInfo", "name", 2.7, &name) != 0 || name != "walls")
                        return "group 2.7 named \"" + name + "\"";
                      // The model has 8 v lines and 5 faces, one in lid and four in walls.
                      if (c.Call("GetOBJInfo", "vertexCount", 0) != 8) return std::string("vertexCount");
                      if (c.Call("GetOBJInfo", "faceCount", 0) != 5) return std::string("faceCount");
                      // The index counts smoothing groups in order and the result is the group's
                      // own number: the model has s 4 and then s 9, so index 2 gives 9.
                      if (c.Call("GetOBJSmoothGroupInfo", "value", 2) != 9) return std::string("smoothing group 2");
                      return std::string();
                    }});
  checks.push_back({"keywords match exactly", 1, [](Context& c) {
                      const std::string model = c.Path("box.obj");
                      c.Call("LoadOBJFile", model.c_str(), 0);
                      // Near misses of a real keyword: other case, a blank after or before, a
                      // cut-off word. A loose match would show, because vertexCount gives 8 for
                      // this model and not 0. GetOBJGroupInfo answers an unknown keyword with -1
                      // instead.
                      for (const char* k : {"vertexcount", "vertexCount ", " vertexCount", "vertex", ""}) {
                        if (c.Call("GetOBJInfo", k, 0) != 0) return "GetOBJInfo matched \"" + std::string(k) + "\"";
                        if (c.Call("GetOBJGroupInfo", k, 1) != -1) return "GetOBJGroupInfo matched \"" + std::string(k) + "\"";
                      }
                      return std::string();
                    }});
  checks.push_back({"index rule", 1, [](Context& c) {
                      const std::string model = c.Path("box.obj");
                      c.Call("LoadOBJFile", model.c_str(), 0);
                      struct Row { double value; float expected; };
                      // The whole part must name one of the two groups. 0.5 becomes 0 and is
                      // refused, 2.9 becomes 2 and is accepted, 3 is one past the end. 1e12 does
                      // not fit a 32-bit int and NaN has no whole part, so both must be refused
                      // before any conversion.
                      const Row rows[] = {{0.5, -1}, {3, -1}, {1e12, -1}, {-5, -1}, {std::nan(""), -1}, {1, 0}, {2.9, 0}};
                      for (const auto& row : rows) {
                        std::string name;
                        const float r = c.Call("GetOBJGroupInfo", "name", row.value, &name);
                        if (r != row.expected) return "value " + ResultText(float(row.value)) + " gave " + ResultText(r);
                      }
                      return std::string();
                    }});
  checks.push_back({"a failed load leaves no model and says why", 1, [](Context& c) {
                      const std::string model = c.Path("box.obj"), missing = c.Path("missing.obj");
                      // A good load comes first, so that the FlipOBJModel call at the end can show
                      // that the failed load dropped the earlier model as well.
                      c.Call("LoadOBJFile", model.c_str(), 0);
                      std::string error;
                      if (c.Call("LoadOBJFile", missing.c_str(), 0, &error) != -1) return std::string("not -1");
                      // The reason arrives through buffer1, and the whole text is compared, path
                      // included, so rewording the plug-in's message breaks this check.
                      if (error != "OBJ file not found: " + missing) return "error text \"" + error + "\"";
                      return Expect(c.Call("FlipOBJModel", nullptr, 0) == -1, "a model is still loaded");
                    }});
}

void AddHostileChecks(std::vector<Check>& checks) {
  checks.push_back({"text results never pass buffer1Size", 2, [](Context& c) {
                      const std::string model = c.Path("box.obj"), missing = c.Path("missing.obj");
                      // The sizes lie on both sides of what the texts need: "walls" takes 6 bytes
                      // with its terminator, so sizes 1 to 5 must cut it and 6 to 12 can hold it.
                      // The text must stay shorter than the size to leave room for the terminator;
                      // at size 1 it must be empty.
                      for (int size = 1; size <= 12; ++size) {
                        std::string out;
                        c.Call("LoadOBJFile", missing.c_str(), 0, &out, size);
                        if (int(out.size()) >= size) return "LoadOBJFile error text of " + std::to_string(out.size()) + " bytes in " + std::to_string(size);
                        c.Call("LoadOBJFile", model.c_str(), 0);
                        c.Call("GetOBJGroupInfo", "name", 2, &out, size);
                        if (int(out.size()) >= size) return "group name of " + std::to_string(out.size()) + " bytes in " + std::to_string(size);
                        c.Call("OpenFolder", c.work().c_str(), 0);
                        // GetFile hands out one name per call and the loop ends at its first
                        // result other than 0. The folder is closed afterwards and opened anew for
                        // the next size.
                        while (c.Call("GetFile", nullptr, 0, &out, size) == 0) {
                          if (int(out.size()) >= size) return "file name of " + std::to_string(out.size()) + " bytes in " + std::to_string(size);
                        }
                        c.Call("CloseFolder", nullptr, 0);
                      }
                      return std::string();
                    }});
  checks.push_back({"hostile texts and values", 2, [](Context& c) {
                      const std::string model = c.Path("box.obj");
                      // Longer than PATH_MAX on Linux, which is 4096, so a command that copies its
                      // text into a path buffer of that size is put to the test.
                      const std::string longText(5000, 'g');
                      const std::string texts[] = {"", "name", "vertexCount", "count", "value", "mask", "crease",
                                                   "maskValue", "smoothAll", "groupName", longText, "\xff\xfe"};
                      // Besides ordinary indexes, these are values that do not fit a 32-bit int.
                      // 4294967296 is 2 to the 32nd, whose low 32 bits are 0, so a careless
                      // narrowing would turn it into index 0.
                      const double values[] = {0, 0.5, 1, 2, -1, 1e300, -1e300, 4294967296.0,
                                               std::numeric_limits<double>::infinity(),
                                               -std::numeric_limits<double>::infinity(), std::nan("")};
                      // The first pass starts without a model, the second with one. With 12 texts
                      // and 11 values, each command gets 132 calls a pass.
                      for (int loaded = 0; loaded < 2; ++loaded) {
                        if (loaded) c.Call("LoadOBJFile", model.c_str(), 0);
                        for (const auto& command : host_api::kCommands) {
                          // The check runs in the scratch folder, so the file commands
                          // touch nothing else.
                          const std::string name = command.name;
                          for (const auto& text : texts) {
                            for (double value : values) {
                              // The 16-byte buffer is too small for the longer texts, and Call
                              // looks at the guard bytes. The result itself need only be a finite
                              // count or a failure status, since the right answer differs by
                              // command.
                              const float r = c.Call(command.name, text.c_str(), value, nullptr, 16);
                              if (!IsFrameResult(r))
                                return name + " \"" + text.substr(0, 16) + "\" " + ResultText(float(value)) + " gave " + ResultText(r);
                            }
                          }
                        }
                      }
                      return std::string();
                    }});
  checks.push_back({"exports refuse folders and missing folders", 2, [](Context& c) {
                      const std::string model = c.Path("box.obj");
                      c.Call("LoadOBJFile", model.c_str(), 0);
                      const std::string folderPath = c.work().string();
                      const std::string nowhere = c.Path("no/such/folder/out.obj");
                      // One target is an existing folder, the other lies in a folder that does not
                      // exist. The indexes are valid for this model, so the -1 has to come from
                      // the target.
                      for (const std::string& target : {folderPath, nowhere}) {
                        if (c.Call("ExportOBJGroup", target.c_str(), 0) != -1) return "ExportOBJGroup to " + target;
                        if (c.Call("ExportOBJSmoothGroup", target.c_str(), 1) != -1) return "ExportOBJSmoothGroup to " + target;
                      }
                      return std::string();
                    }});
}

void AddMeshChecks(std::vector<Check>& checks) {
  checks.push_back({"mask and crease transfers on a host mesh", 2, [](Context& c) {
                      const std::string model = c.Path("box.obj");
                      c.Call("LoadOBJFile", model.c_str(), 0);
                      HostMesh& mesh = c.AttachMesh("box.obj");
                      // The value is set first because the mask transfer below writes it. 200 is
                      // above 127, so it would turn negative if the byte were read as signed.
                      if (c.Call("SetMesh3DInfo", "maskValue", 200) != 0) return std::string("maskValue");
                      const float masked = c.Call("SetMesh3DFromOBJGroup", "mask", 1);
                      if (masked != 4) return "lid mask gave " + ResultText(masked);
                      // The mesh counts vertices from 0 and OBJ files from 1, so the lid face 5 6
                      // 7 8 appears as 4 5 6 7.
                      if (mesh.VerticesWithMask(200) != "4 5 6 7") return "masked " + mesh.VerticesWithMask(200);
                      const float creased = c.Call("SetMesh3DFromOBJGroup", "crease", 1);
                      if (!(creased > 0)) return "lid crease gave " + ResultText(creased);
                      // smoothAll answers with the number of faces, 5 here, and must also remove
                      // the creases that the step before put in.
                      if (c.Call("SetMesh3DInfo", "smoothAll", 0) != 5) return std::string("smoothAll");
                      if (!mesh.CreasedEdges().empty()) return "still creased: " + mesh.CreasedEdges();
                      // Group 1 of the mesh is lid, which needs 4 bytes with its terminator: sizes
                      // 1 to 3 force a cut, 4 to 8 do not.
                      for (int size = 1; size <= 8; ++size) {
                        std::string name;
                        if (c.Call("GetMesh3DInfo", "groupName", 1, &name, size) != 0) return std::string("groupName");
                        if (int(name.size()) >= size) return "group name of " + std::to_string(name.size()) + " bytes in " + std::to_string(size);
                      }
                      return std::string();
                    }});
  checks.push_back({"a mesh that does not match is left untouched", 2, [](Context& c) {
                      const std::string model = c.Path("box.obj");
                      c.Call("LoadOBJFile", model.c_str(), 0);
                      // other.obj has 9 vertices and 6 faces against the model's 8 and 5. It does
                      // have a lid group, so a transfer that went by group name alone would go
                      // through.
                      HostMesh& mesh = c.AttachMesh("other.obj");
                      c.Call("SetMesh3DInfo", "maskValue", 9);
                      for (const char* how : {"mask", "crease"}) {
                        if (c.Call("SetMesh3DFromOBJGroup", how, 1) != -3) return std::string(how) + " was not refused";
                        if (c.Call("SetMesh3DFromOBJSmoothGroup", how, 1) != -3) return std::string(how) + " (smoothing) was not refused";
                      }
                      // The mask value was set to 9 beforehand, so vertices written before the
                      // refusal would show up here.
                      if (!mesh.VerticesWithMask(9).empty() || !mesh.CreasedEdges().empty())
                        return std::string("a refused transfer wrote to the mesh");
                      return std::string();
                    }});
}

void AddThoroughChecks(std::vector<Check>& checks, uint64_t seed) {
  checks.push_back({"repeated loads", 3, [](Context& c) {
                      const std::string model = c.Path("box.obj");
                      for (int i = 0; i < 300; ++i) {
                        if (c.Call("LoadOBJFile", model.c_str(), 0) != 2) return "load " + std::to_string(i);
                        // Frees after loads 0, 3, 6 and so on, so some loads start with no model
                        // and the others replace one that is still there.
                        if (i % 3 == 0) c.Call("FreeOBJModel", nullptr, 0);
                      }
                      return std::string();
                    }});
  checks.push_back({"export and load back", 3, [](Context& c) {
                      const std::string model = c.Path("box.obj"), out = c.Path("whole.obj"), lid = c.Path("lid.obj");
                      c.Call("LoadOBJFile", model.c_str(), 0);
                      // Index 0 exports the whole model, index 1 only the first group.
                      if (c.Call("ExportOBJGroup", out.c_str(), 0) != 0) return std::string("export whole");
                      if (c.Call("ExportOBJGroup", lid.c_str(), 1) != 0) return std::string("export lid");
                      if (c.Call("LoadOBJFile", out.c_str(), 0) != 2) return std::string("whole model read back");
                      if (c.Call("GetOBJInfo", "faceCount", 0) != 5) return std::string("whole face count");
                      if (c.Call("LoadOBJFile", lid.c_str(), 0) != 1) return std::string("lid read back");
                      // The lid file must hold just the 4 vertices its face uses, not the model's
                      // 8, which also means its face indexes were renumbered.
                      return Expect(c.Call("GetOBJInfo", "vertexCount", 0) == 4, "lid vertex count");
                    }});
  // The seed is part of the name, so a failure line tells which seed repeats the run. Adding a
  // draw, or changing the keyword or command lists, changes the calls a given seed makes.
  checks.push_back({"random call sequences, seed " + std::to_string(seed), 3, [seed](Context& c) {
                      std::mt19937_64 random(seed);
                      c.AttachMesh("box.obj");
                      const std::string model = c.Path("box.obj"), out = c.Path("random.obj");
                      const char* keywords[] = {"vertexCount", "faceCount", "groupCount", "smoothGroupCount", "name",
                                                "count", "value", "mask", "crease", "maskValue", "x"};
                      // The commands of the model and the mesh; the others touch files.
                      std::vector<const char*> commands;
                      for (const auto& command : host_api::kCommands) {
                        if (command.family == host_api::Family::kModel || command.family == host_api::Family::kMesh)
                          commands.push_back(command.name);
                      }
                      for (int i = 0; i < 5000; ++i) {
                        const char* command = commands[random() % commands.size()];
                        const std::string name = command;
                        const char* text = keywords[random() % std::size(keywords)];
                        // A random keyword would hardly name a model file, so these two commands
                        // get the real one and the sequence can reach the loaded state. Before the
                        // first load the other commands run without a model. Exports share one
                        // scratch file and overwrite it.
                        if (name == "LoadOBJFile" || name == "ReplaceOBJVertices") text = model.c_str();
                        if (name.rfind("Export", 0) == 0) text = out.c_str();
                        // Gives -2 to 5.5 in steps of a half, so both valid and invalid indexes
                        // occur: draws of 3 and 1 make 1.5, which selects group 1. The cast to int
                        // comes before the subtraction because an unsigned 0 minus 2 would wrap to
                        // a huge number.
                        const double value = double(int(random() % 8) - 2) + (random() % 2 ? 0.5 : 0.0);
                        // The buffer size runs from 0 to 63, so a buffer with no room even for a
                        // terminator is included.
                        const float r = c.Call(command, text, value, nullptr, int(random() % 64));
                        if (!IsFrameResult(r)) return name + " call " + std::to_string(i) + " gave " + ResultText(r);
                      }
                      return std::string();
                    }});
}

// Runs one check in a child process; returns the failure text, or empty.
std::string RunIsolated(const Check& check, const Plugin& plugin, const fs::path& work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "cannot make a pipe";
  // The child inherits a copy of unprinted output; if that copy were flushed there, earlier result
  // lines would appear twice.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return "cannot fork";
  if (child == 0) {
    close(pipeEnds[0]);
    // A check still running after 120 seconds is ended by SIGALRM, which the parent reports as a
    // crash with that signal's name.
    alarm(120);
    // Done in the child, so relative file names land in the scratch folder while the parent keeps
    // its own working directory.
    if (chdir(work.c_str()) != 0) _exit(2);
    std::string failure;
    try {
      // Built after the fork, so host data and mesh start fresh. The library was loaded before it,
      // so each child works on its own copy of the plug-in's state, and a model loaded in one
      // check is gone in the next.
      Context context(plugin, work);
      failure = check.run(context);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (write(pipeEnds[1], failure.data(), failure.size()) < 0) _exit(2);
    // _exit skips the exit handlers and stream buffers inherited from the parent, which are the
    // parent's to run and flush.
    _exit(failure.empty() ? 0 : 1);
  }
  // The parent must drop its own write end, or the read loop would not see the end of the data
  // once the child is gone and would wait forever.
  close(pipeEnds[1]);
  std::string message;
  char chunk[256];
  ssize_t n;
  while ((n = read(pipeEnds[0], chunk, sizeof chunk)) > 0) message.append(chunk, size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  // Waits only after the pipe is read to its end. The other way round, a message larger than the
  // pipe's buffer would block the child in write while the parent waited for it to exit.
  waitpid(child, &status, 0);
  // Tested first, since a child ended by a signal has no exit status and may have sent no text.
  if (WIFSIGNALED(status)) {
    return std::string("crashed: ") + strsignal(WTERMSIG(status));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  // Exit status 2, from a failed chdir or write, can come with no text, hence the stand-by word.
  return message.empty() ? "failed" : message;
}

}  // namespace

// Returns 0 when the checks that ran passed, 1 when one failed, 2 when there is no scratch folder
// and 3 when the plug-in does not load.
int RunValidator(const std::string& pluginPath, const ValidateOptions& options) {
  Plugin plugin;
  std::string error;
  if (!plugin.Load(pluginPath, error)) {
    std::fprintf(stderr, "cannot load plug-in %s: %s\n", pluginPath.c_str(), error.c_str());
    return 3;
  }
  std::string pattern = (fs::temp_directory_path() / "kelvra-validate-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name only after
  // this call.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a scratch folder\n");
    return 2;
  }
  const fs::path work(pattern);
  // Each temporary stream is closed at the end of its statement, so the files are complete before
  // the first child reads them.
  std::ofstream(work / "box.obj", std::ios::binary) << kModel;
  std::ofstream(work / "box.mtl", std::ios::binary) << kMaterials;
  std::ofstream(work / "other.obj", std::ios::binary) << kOtherMesh;

  std::vector<Check> checks;
  AddQuickChecks(checks);
  AddHostileChecks(checks);
  AddMeshChecks(checks);
  AddThoroughChecks(checks, options.seed);
  for (const FileCheck& f : FileChecks())
    checks.push_back({f.name, f.level, [&f](Context& c) { return f.run(c.plugin(), c.work()); }});

  int passed = 0, failed = 0;
  for (const Check& check : checks) {
    // Checks above the chosen level are skipped without a line and are not counted in the totals.
    if (check.level > options.level) continue;
    const std::string failure = RunIsolated(check, plugin, work);
    if (failure.empty()) {
      ++passed;
      std::printf("ok    %s\n", check.name.c_str());
    } else {
      ++failed;
      std::printf("FAIL  %s: %s\n", check.name.c_str(), failure.c_str());
    }
  }
  std::error_code ignored;
  // The error_code form does not throw, so a folder that cannot be removed does not change the
  // outcome of the run.
  fs::remove_all(work, ignored);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

}  // namespace kelvra
