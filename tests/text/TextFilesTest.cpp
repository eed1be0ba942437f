/*
 * Exercises reading text files as chunks of whole lines, and writing them so that a target is
 * replaced only on commit, against real files, devices, a fifo and a socket. Reading tests go from
 * open through ForEachChunk and ForEachLineOf, and compare both the lines and the final status.
 * Writing tests go from open through puts on out() to commit, then look at the target's content
 * and at how many names its folder holds. Regular files are made in a temporary folder of the
 * test's own.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"
#include "text/FileOutput_internal.h"
#include "text/LineReader_internal.h"

namespace {

using namespace qobj::test;
using qobj::text::LineReader;
using qobj::text::OutputFile;
using qobj::text::ReadStatus;

// Counts direct entries only, without descending; a leftover temporary file beside the target
// would raise the count.
size_t EntryCount(const std::filesystem::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// The result of open is deliberately not checked here: a failed open has to come back as the
// status of ForEachChunk, with no lines delivered.
std::vector<std::string> ReadAll(const std::string& path, ReadStatus& status) {
  std::vector<std::string> lines;
  LineReader reader;
  reader.open(path);
  status = reader.ForEachChunk([&](std::string_view chunk) {
    // Holds for the last chunk too, even when the file does not end in a line feed, as with the
    // "z" below.
    EXPECT_EQ(chunk.back(), '\n');
    qobj::text::ForEachLineOf(chunk, [&](std::string_view line) { lines.emplace_back(line); });
  });
  return lines;
}

TEST(LineReader, ChunksSplitAtLineFeedsOnly) {
  TempDir dir;
  ReadStatus status;
  // Four lines: the carriage return stays part of "x\r", the empty line is kept, and "z" counts
  // although nothing ends it.
  EXPECT_EQ(ReadAll(dir.write("a", "x\r\ny\n\nz"), status), (std::vector<std::string>{"x\r", "y", "", "z"}));
  EXPECT_EQ(status, ReadStatus::kDone);
  EXPECT_TRUE(ReadAll(dir.write("b", ""), status).empty());
  EXPECT_EQ(status, ReadStatus::kDone);
  EXPECT_EQ(ReadAll(dir.write("c", "\n"), status), (std::vector<std::string>{""}));
  EXPECT_TRUE(ReadAll(dir.file("missing"), status).empty());
  EXPECT_EQ(status, ReadStatus::kCannotOpen);
  // A folder is no file to read.
  EXPECT_TRUE(ReadAll(dir.path().string(), status).empty());
  EXPECT_EQ(status, ReadStatus::kCannotOpen);
  // A regular file whose read fails.
  EXPECT_TRUE(ReadAll("/proc/self/mem", status).empty());
  // Offset 0 of this file is address 0 of the process, which is normally unmapped, so opening
  // works and the first read fails. That must not pass for an empty file.
  EXPECT_EQ(status, ReadStatus::kReadError);
}

TEST(LineReader, ChunkedLinesAcrossReadBlocks) {
  // Line lengths around the read block's size, so that line feeds fall on
  // and next to every block edge.
  TempDir dir;
  std::vector<std::string> expected;
  std::string text;
  // With 2^20 taken as the unit, the first line feed lies at offset 2^20 and the second at 2 *
  // 2^20, each the first byte after an edge; the third lies at 3 * 2^20 + 2. The line of 5 * 2^20
  // characters spans several units.
  for (size_t n : {size_t(1) << 20, (size_t(1) << 20) - 1, (size_t(1) << 20) + 1, size_t(0), size_t(5),
                   size_t(5) << 20, size_t(1)}) {
    expected.emplace_back(n, 'q');
    text += expected.back() + "\n";
  }
  ReadStatus status;
  EXPECT_EQ(ReadAll(dir.write("big", text), status), expected);
  EXPECT_EQ(status, ReadStatus::kDone);
}

// Every kind of path that is not a regular file is refused at once; none
// of them may block the caller (run with a deadline, so a regression fails).
TEST(LineReader, OnlyRegularFilesAreOpened) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  // Nobody writes to this fifo, so a plain blocking open for reading would wait forever.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir.file("socket");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that a zero byte from the initialised address still ends the copied path.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string regular = dir.write("file", "a\n");
  const std::string link = dir.file("link");
  std::filesystem::create_symlink(regular, link);

  struct Case {
    std::string path;
    bool opens;
  };
  const Case kCases[] = {{regular, true}, {link, true},         {fifo, false},      {socketPath, false},
                         {"/dev/zero", false}, {"/dev/null", false}, {dir.path().string(), false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // An empty result means the child gave no answer in time, which is told apart from a refusal,
    // 0.
    const auto opened = InChildWithin(10, [&] {
      LineReader reader;
      return reader.open(c.path) ? 1 : 0;
    });
    ASSERT_TRUE(opened.has_value()) << "blocked";
    EXPECT_EQ(*opened, c.opens ? 1 : 0);
  }
  close(listener);
}

TEST(OutputFile, NothingChangesUntilCommit) {
  TempDir dir;
  const std::string path = dir.write("f.obj", "old\n");
  {
    OutputFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    file.out().put("new\n");
    file.out().put(std::string(1 << 17, 'n'));
    file.out().put(std::string(1 << 20, 'm'));
    EXPECT_FALSE(file.out().failed());
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_EQ(EntryCount(dir.path()), 1u) << "the new file has no name until it is complete";
  }
  EXPECT_EQ(ReadFile(path), "old\n") << "abandoned";
  EXPECT_EQ(EntryCount(dir.path()), 1u);
  OutputFile file;
  ASSERT_TRUE(file.open(path.c_str()));
  file.out().put("new\n");
  file.out().put(std::string(1 << 20, 'm'));
  file.out().put("\n");
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(ReadFile(path), "new\n" + std::string(1 << 20, 'm') + "\n");
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(OutputFile, DevicesAreWrittenInPlace) {
  OutputFile toNull;
  ASSERT_TRUE(toNull.open("/dev/null"));
  toNull.out().put("x\n");
  EXPECT_TRUE(toNull.commit());
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "still the device";

  OutputFile toFull;
  ASSERT_TRUE(toFull.open("/dev/full"));
  toFull.out().put("x\n");
  EXPECT_FALSE(toFull.commit()) << "the disk is full";

  OutputFile refused;
  EXPECT_FALSE(refused.open("/dev/null", OutputFile::NonRegular::kRefuse));
}

TEST(OutputFile, RelativePath) {
  TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The working directory belongs to the whole process, so no assertion may return before it is
  // restored; commit also runs before that, while the relative name still refers to the temporary
  // folder.
  OutputFile file;
  const bool opened = file.open("here.obj");
  if (opened) file.out().put("x\n");
  const bool written = opened && file.commit();
  std::filesystem::current_path(before);
  EXPECT_TRUE(written);
  EXPECT_EQ(ReadFile(dir.file("here.obj")), "x\n");
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

TEST(OutputFile, WriteFailureIsReportedOnce) {
  TempDir dir;
  testing::internal::CaptureStderr();
  const bool missingFolder =
      qobj::text::WriteReplacing("Op", dir.file("no/such.obj").c_str(), [](qobj::text::FileOutput&) { return true; });
  const bool fullDisk = qobj::text::WriteReplacing("Op", "/dev/full", [](qobj::text::FileOutput& out) {
    out.put("x\n");
    return true;
  });
  const std::string diagnostic = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(missingFolder);
  EXPECT_FALSE(fullDisk);
  // Both callbacks return true, so the failures come from the target alone; comparing the whole
  // text shows one message per call.
  EXPECT_EQ(diagnostic, "Op: Couldn't write to .OBJ file '" + dir.file("no/such.obj") +
                            "'\nOp: Couldn't write to .OBJ file '/dev/full'\n");
}

}  // namespace
