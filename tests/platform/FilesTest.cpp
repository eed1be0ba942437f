/*
 * Exercises the layer that opens, reads, writes, seeks and deletes files. A handle is a pointer
 * into the fixed pool _fileSpec, which the whole process shares together with _openFilesCount and
 * gIncompleteSaveCount, so a test needs an empty pool to start with; the fixture checks this and
 * closes leftovers. Tests typically open a path, work through the handle, close it and then look
 * at the file on disk by independent means. An open resets gIncompleteSaveCount, and a forward
 * write that falls short sets it to 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "platform/KelvraPlugin.h"

namespace fs = std::filesystem;
using qobj::test::ReadFile;
using qobj::test::TempDir;

namespace {

// forkRef holds the descriptor plus one, which is why the exec test subtracts one. So 0 means no
// descriptor, and descriptor 0 stays distinct from a free record.
bool AllRecordsFree() {
  for (const FileSpec& record : _fileSpec) {
    if (record.isOpen != 0 || record.forkRef != 0) return false;
  }
  return true;
}

class Files : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a pool that is partly
  // taken.
  void SetUp() override { ASSERT_TRUE(AllRecordsFree()); }
  // A failed test must not leave records taken for the next one.
  void TearDown() override {
    for (FileSpec& record : _fileSpec) {
      if (record.isOpen != 0) Sys_FileClose(&record, false);
    }
    // With every record closed, a count other than 0 means that opens and closes were not counted
    // in pairs.
    EXPECT_EQ(_openFilesCount, 0);
  }

  // Takes ints so that zero bytes and values above 127 can be listed directly; a plain string
  // literal would end at its first zero.
  std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
  }

  TempDir dir;
};

TEST_F(Files, OpenReadsAnExistingFileFromTheStart) {
  const std::string path = dir.write("data.bin", "hello, world");
  void* file = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(_openFilesCount, 1);
  auto* record = static_cast<FileSpec*>(file);
  EXPECT_EQ(record, &_fileSpec[0]);
  EXPECT_EQ(record->isOpen, 1);
  EXPECT_EQ(Sys_FileGetPos(file), 0);
  EXPECT_EQ(Sys_FileGetSize(file), 12);

  char buffer[32] = {};
  EXPECT_EQ(Sys_FileRead(file, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(Sys_FileGetPos(file), 5);
  // Fewer bytes at the end of the file.
  EXPECT_EQ(Sys_FileRead(file, buffer, 32), 7);
  EXPECT_EQ(std::string(buffer, 7), ", world");
  EXPECT_EQ(Sys_FileRead(file, buffer, 32), 0);

  Sys_FileClose(file, false);
  EXPECT_EQ(_openFilesCount, 0);
  EXPECT_TRUE(AllRecordsFree());
  // Closing leaves the handle pointing at an existing pool record, so asking a closed file for its
  // size is still defined and gives 0.
  EXPECT_EQ(Sys_FileGetSize(file), 0);
}

TEST_F(Files, ReadOnlyFileRefusesWrites) {
  const std::string path = dir.write("ro.bin", "abc");
  void* file = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Sys_FileWrite(file, "xyz", 3), 0);
  EXPECT_EQ(gIncompleteSaveCount, 1);
  // Growing it by a seek is refused as well, and nothing moves.
  EXPECT_EQ(Sys_FileSeek(file, 10, false), -1);
  EXPECT_EQ(Sys_FileGetPos(file), 0);
  EXPECT_NE(Sys_SetEndOfFile(file), 0);
  // Asks for truncation while the position is 0. On a read-only file this must not empty it, as
  // the next check shows.
  Sys_FileClose(file, true);
  EXPECT_EQ(ReadFile(path), "abc");
}

TEST_F(Files, RecordsCarryTheFileIdentity) {
  const std::string path = dir.write("id.bin", "x");
  void* file = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(file, nullptr);
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const auto* record = static_cast<FileSpec*>(file);
  EXPECT_EQ(record->ref.device, uint64_t(info.st_dev));
  EXPECT_EQ(record->ref.inode, uint64_t(info.st_ino));
  Sys_FileClose(file, false);
}

TEST_F(Files, OpenedFilesAreClosedOnExec) {
  const std::string path = dir.write("exec.bin", "x");
  for (bool forWriting : {false, true}) {
    SCOPED_TRACE(forWriting);
    void* file = Sys_FileOpen(path.c_str(), forWriting);
    ASSERT_NE(file, nullptr);
    const int fd = static_cast<FileSpec*>(file)->forkRef - 1;
    const int flags = fcntl(fd, F_GETFD);
    ASSERT_NE(flags, -1);
    // Without this flag a program started with exec would inherit the descriptor and keep the file
    // open.
    EXPECT_TRUE(flags & FD_CLOEXEC);
    Sys_FileClose(file, false);
  }
}

TEST_F(Files, MissingFileOpensNothing) {
  const std::string path = dir.file("missing.bin");
  EXPECT_EQ(Sys_FileOpen(path.c_str(), false), nullptr);
  EXPECT_EQ(Sys_FileOpen(path.c_str(), true), nullptr);
  EXPECT_TRUE(AllRecordsFree());
  EXPECT_EQ(_openFilesCount, 0);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Files, FolderIsNotAFile) {
  // POSIX open succeeds on a folder when only reading is asked for, so refusing one takes a check
  // of the file type beyond the open call.
  fs::create_directory(dir.file("sub"));
  EXPECT_EQ(Sys_FileOpen(dir.file("sub").c_str(), false), nullptr);
  EXPECT_EQ(Sys_FileOpen(dir.file("sub").c_str(), true), nullptr);
  EXPECT_EQ(Sys_FileOpenOrCreate(dir.file("sub").c_str(), true), nullptr);
  EXPECT_FALSE(Sys_FileAvialable(dir.file("sub").c_str(), false));
  EXPECT_TRUE(AllRecordsFree());
}

TEST_F(Files, OpenOrCreateForReadingCreatesNothing) {
  const std::string path = dir.file("new.bin");
  EXPECT_EQ(Sys_FileOpenOrCreate(path.c_str(), false, 0x3842504Du), nullptr);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(AllRecordsFree());
}

TEST_F(Files, OpenOrCreateForWritingCreatesAnEmptyFile) {
  const std::string path = dir.file("new.bin");
  void* file = Sys_FileOpenOrCreate(path.c_str(), true, 0x3842504Du);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(Sys_FileGetPos(file), 0);
  EXPECT_EQ(Sys_FileGetSize(file), 0);
  EXPECT_EQ(Sys_FileWrite(file, "abc", 3), 3);
  Sys_FileClose(file, false);
  EXPECT_EQ(ReadFile(path), "abc");
}

TEST_F(Files, OpenOrCreateKeepsAnExistingFile) {
  const std::string path = dir.write("old.bin", "0123456789");
  void* file = Sys_FileOpenOrCreate(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Sys_FileGetSize(file), 10);
  // The file opens at position 0 without being cut, so two bytes replace "01" and the other eight
  // stay.
  EXPECT_EQ(Sys_FileWrite(file, "ab", 2), 2);
  Sys_FileClose(file, false);
  EXPECT_EQ(ReadFile(path), "ab23456789");
}

TEST_F(Files, OpenOrCreateNeedsAnExistingFolder) {
  // A missing folder, a plain file used as a folder, and an empty path. The last check of the test
  // makes sure that no missing folder was created on the way.
  const std::vector<std::string> paths = {
      dir.file("no/such/folder.bin"),
      dir.write("plain.bin", "x") + "/child.bin",
      "",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Sys_FileOpenOrCreate(path.c_str(), true), nullptr);
    EXPECT_TRUE(AllRecordsFree());
  }
  EXPECT_FALSE(fs::exists(dir.file("no")));
}

TEST_F(Files, PrefixesNameTheSamePath) {
  const std::string path = dir.write("same.bin", "same");
  // A prefix is either "file:" or an exclamation mark with one more character, here x or a second
  // mark.
  const std::vector<std::string> forms = {path, "file:" + path, "!x" + path, "!!" + path};
  for (const auto& form : forms) {
    SCOPED_TRACE(form);
    void* file = Sys_FileOpen(form.c_str(), false);
    ASSERT_NE(file, nullptr);
    char buffer[4];
    EXPECT_EQ(Sys_FileRead(file, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "same");
    Sys_FileClose(file, false);
    EXPECT_TRUE(Sys_FileAvialable(form.c_str(), true));
  }
  // Only one prefix is removed, and it is not taken for part of a name.
  const std::vector<std::string> notFiles = {"file:file:" + path, "File:" + path, "!", "file:", "!x"};
  // Each form fails in its own way: one "file:" is left over as part of the name, "File:" differs
  // in case, "!" lacks its second character, and "file:" and "!x" leave an empty path.
  for (const auto& form : notFiles) {
    SCOPED_TRACE(form);
    EXPECT_EQ(Sys_FileOpen(form.c_str(), false), nullptr);
  }
  EXPECT_TRUE(AllRecordsFree());
}

TEST_F(Files, PrefixedCreateAndDelete) {
  const std::string path = dir.file("prefixed.bin");
  void* file = Sys_FileOpenOrCreate(("!:" + path).c_str(), true);
  ASSERT_NE(file, nullptr);
  Sys_FileClose(file, false);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(Sys_FileDelete(("file:" + path).c_str()), 0);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Files, ShortWriteOnAFullDeviceIsReportedAndClearedByTheNextOpen) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full can be opened but refuses data with ENOSPC, so 0 of the 10 bytes are taken and the
  // flag goes to 1.
  void* file = Sys_FileOpen("/dev/full", true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(gIncompleteSaveCount, 0);
  EXPECT_EQ(Sys_FileWrite(file, "0123456789", 10), 0);
  EXPECT_EQ(gIncompleteSaveCount, 1);
  // Reverse writes report their count and leave the flag alone.
  gIncompleteSaveCount = 0;
  EXPECT_EQ(Sys_FileWriteReverse(file, "0123", 4), 0);
  EXPECT_EQ(gIncompleteSaveCount, 0);
  gIncompleteSaveCount = 1;
  Sys_FileClose(file, false);

  const std::string path = dir.write("next.bin", "x");
  void* next = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(gIncompleteSaveCount, 0);
  Sys_FileClose(next, false);
}

// Exits 0 when the write under the limit came up short as expected.
[[noreturn]] void WriteTenUnderASixByteLimit(const std::string& path) {
  // SIGXFSZ would otherwise end the child before the write could return its short count.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{6, 6};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
  void* file = Sys_FileOpenOrCreate(path.c_str(), true);
  if (file == nullptr) std::_Exit(3);
  const int32_t written = Sys_FileWrite(file, "0123456789", 10);
  // Every step exits with a code of its own, and this one carries the count: 10 means nothing was
  // written, 20 that all ten bytes were.
  if (written != 6) std::_Exit(10 + written);
  if (gIncompleteSaveCount != 1) std::_Exit(4);
  Sys_FileClose(file, false);
  void* again = Sys_FileOpen(path.c_str(), false);
  if (again == nullptr || gIncompleteSaveCount != 0) std::_Exit(5);
  std::_Exit(0);
}

// The kernel takes 6 of 10 bytes when the process may write no file beyond 6
// bytes; run in a child so that the limit stays there.
TEST_F(Files, PartialWriteUnderAFileSizeLimit) {
  const std::string path = dir.file("limited.bin");
  EXPECT_EXIT(WriteTenUnderASixByteLimit(path), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(path), "012345");
}

TEST_F(Files, FullWriteLeavesTheFlagClear) {
  void* file = Sys_FileOpenOrCreate(dir.file("full.bin").c_str(), true);
  ASSERT_NE(file, nullptr);
  const std::vector<char> block(1 << 20, 'b');
  EXPECT_EQ(Sys_FileWrite(file, block.data(), int32_t(block.size())), int32_t(block.size()));
  EXPECT_EQ(gIncompleteSaveCount, 0);
  EXPECT_EQ(Sys_FileGetSize(file), int32_t(block.size()));
  Sys_FileClose(file, false);
}

TEST_F(Files, CountOfZeroOrLessMovesNothing) {
  const std::string path = dir.write("zero.bin", "abcdef");
  void* file = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  char buffer[4] = {'q', 'q', 'q', 'q'};
  // The buffer, filled with q, and the file at position 0 must both stay untouched. A negative
  // count taken as unsigned would become a huge length.
  for (int32_t count : {0, -1, -100}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(Sys_FileRead(file, buffer, count), 0);
    EXPECT_EQ(Sys_FileReadReverse(file, buffer, count), 0);
    EXPECT_EQ(Sys_FileWrite(file, buffer, count), 0);
    EXPECT_EQ(Sys_FileWriteReverse(file, buffer, count), 0);
    EXPECT_EQ(gIncompleteSaveCount, 0);
    EXPECT_EQ(Sys_FileGetPos(file), 0);
  }
  EXPECT_EQ(std::string(buffer, 4), "qqqq");
  Sys_FileClose(file, false);
  EXPECT_EQ(ReadFile(path), "abcdef");
}

TEST_F(Files, SeekPastTheEndGrowsTheFile) {
  const std::string path = dir.write("forty.bin", std::string(40, 'a'));
  void* file = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  // From 0 the seek goes to 100, past the 40 bytes, and the file grows to match. Going back 30 to
  // position 70 leaves the size at 100, and 120 grows it again. The 80 added bytes read as zero.
  EXPECT_EQ(Sys_FileSeek(file, 100, true), 100);
  EXPECT_EQ(Sys_FileGetPos(file), 100);
  EXPECT_EQ(Sys_FileGetSize(file), 100);
  EXPECT_EQ(Sys_FileSeek(file, -30, true), 70);
  EXPECT_EQ(Sys_FileGetSize(file), 100);
  EXPECT_EQ(Sys_FileSeek(file, 120, false), 120);
  EXPECT_EQ(Sys_FileGetSize(file), 120);
  Sys_FileClose(file, false);
  EXPECT_EQ(ReadFile(path), std::string(40, 'a') + std::string(80, '\0'));
}

TEST_F(Files, SeekToTheCurrentPositionChangesNothing) {
  const std::string path = dir.write("still.bin", std::string(40, 'a'));
  void* file = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Sys_FileSeek(file, 0, true), 0);
  EXPECT_EQ(Sys_FileSeek(file, 0, false), 0);
  EXPECT_EQ(Sys_FileSeek(file, 12, false), 12);
  EXPECT_EQ(Sys_FileSeek(file, 12, false), 12);
  EXPECT_EQ(Sys_FileSeek(file, 0, true), 12);
  EXPECT_EQ(Sys_FileGetSize(file), 40);
  Sys_FileClose(file, false);
  EXPECT_EQ(fs::file_size(path), 40u);
}

TEST_F(Files, SeekOutsideThePositionRangeFails) {
  const std::string path = dir.write("range.bin", std::string(40, 'a'));
  void* file = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(Sys_FileSeek(file, 10, false), 10);
  struct Case {
    int32_t offset;
    bool relative;
  };
  // From position 10 the offset -11 leads to -1, and the largest int32_t leads past what a 32-bit
  // position can hold, so the sum must not be allowed to wrap. A refused seek leaves position and
  // size alone.
  const Case cases[] = {{-1, false}, {-11, true}, {std::numeric_limits<int32_t>::max(), true},
                        {std::numeric_limits<int32_t>::min(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(Sys_FileSeek(file, c.offset, c.relative), -1);
    EXPECT_EQ(Sys_FileGetPos(file), 10);
    EXPECT_EQ(Sys_FileGetSize(file), 40);
  }
  Sys_FileClose(file, false);
}

TEST_F(Files, ReverseWriteSwapsTheBytesAndKeepsTheBuffer) {
  const std::string path = dir.file("reverse.bin");
  void* file = Sys_FileOpenOrCreate(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  const unsigned char word[4] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(Sys_FileWriteReverse(file, word, 4), 4);
  EXPECT_EQ(word[0], 0x01);
  EXPECT_EQ(word[3], 0x04);
  const unsigned char half[2] = {0xAB, 0xCD};
  EXPECT_EQ(Sys_FileWriteReverse(file, half, 2), 2);
  EXPECT_EQ(Sys_FileGetPos(file), 6);
  Sys_FileClose(file, false);
  // Each call reverses its own bytes only: 01 02 03 04 becomes 04 03 02 01, and AB CD follows as
  // CD AB.
  EXPECT_EQ(ReadFile(path), Bytes({0x04, 0x03, 0x02, 0x01, 0xCD, 0xAB}));
}

// Longer than any block the reverse writer stages at once: the whole buffer
// is reversed, not each block.
TEST_F(Files, ReverseWriteOfALongBufferReversesItWhole) {
  const std::string path = dir.file("long.bin");
  std::string data(20011, '\0');
  // i * 7 alone repeats every 256 bytes as a char; adding i / 251 shifts the pattern, so blocks
  // written in the wrong order show up. The length 20011 also leaves a partial last block for any
  // power-of-two block size above 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 251);
  const std::string original = data;
  void* file = Sys_FileOpenOrCreate(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Sys_FileWriteReverse(file, data.data(), int32_t(data.size())), int32_t(data.size()));
  Sys_FileClose(file, false);
  EXPECT_EQ(data, original);
  EXPECT_EQ(ReadFile(path), std::string(original.rbegin(), original.rend()));

  void* back = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(back, nullptr);
  std::string read(data.size(), '\0');
  // One reversed read of the whole file undoes the reversal, which works only because its count
  // equals the one written.
  EXPECT_EQ(Sys_FileReadReverse(back, read.data(), int32_t(read.size())), int32_t(read.size()));
  EXPECT_EQ(read, original);
  Sys_FileClose(back, false);
}

TEST_F(Files, ReverseReadSwapsTheBytesRead) {
  const std::string path = dir.write("read.bin", Bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  void* file = Sys_FileOpen(path.c_str(), false);
  ASSERT_NE(file, nullptr);
  unsigned char buffer[8] = {};
  EXPECT_EQ(Sys_FileReadReverse(file, buffer, 4), 4);
  EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 4), (std::vector<unsigned char>{4, 3, 2, 1}));
  // At the end only the bytes read are reversed; the rest of the buffer stays.
  std::fill(buffer, buffer + 8, 0xEE);
  EXPECT_EQ(Sys_FileReadReverse(file, buffer, 4), 2);
  EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 4), (std::vector<unsigned char>{6, 5, 0xEE, 0xEE}));
  Sys_FileClose(file, false);
}

TEST_F(Files, ReverseRoundTripOfNumbers) {
  const std::string path = dir.file("numbers.bin");
  void* file = Sys_FileOpenOrCreate(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  const uint16_t u16 = 0x1234;
  const uint32_t u32 = 0x89ABCDEFu;
  const uint64_t u64 = 0x0102030405060708ull;
  EXPECT_EQ(Sys_FileWriteReverse(file, &u16, 2), 2);
  EXPECT_EQ(Sys_FileWriteReverse(file, &u32, 4), 4);
  EXPECT_EQ(Sys_FileWriteReverse(file, &u64, 8), 8);
  // The reads must repeat the sizes and order of the writes, 2, 4 and 8 bytes. Each number was
  // reversed by itself, so one reversed read of all 14 bytes would return the numbers in the
  // opposite order.
  ASSERT_EQ(Sys_FileSeek(file, 0, false), 0);
  uint16_t r16 = 0;
  uint32_t r32 = 0;
  uint64_t r64 = 0;
  EXPECT_EQ(Sys_FileReadReverse(file, &r16, 2), 2);
  EXPECT_EQ(Sys_FileReadReverse(file, &r32, 4), 4);
  EXPECT_EQ(Sys_FileReadReverse(file, &r64, 8), 8);
  EXPECT_EQ(r16, u16);
  EXPECT_EQ(r32, u32);
  EXPECT_EQ(r64, u64);
  Sys_FileClose(file, false);
  // On this little-endian machine the reversed form is big-endian.
  EXPECT_EQ(ReadFile(path), Bytes({0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Files, CloseWithTruncateCutsAtThePosition) {
  struct Case {
    bool truncate;
    size_t size;
  };
  for (const Case c : {Case{true, 10}, Case{false, 100}}) {
    SCOPED_TRACE(c.truncate);
    const std::string path = dir.write("cut.bin", std::string(100, 'z'));
    void* file = Sys_FileOpen(path.c_str(), true);
    ASSERT_NE(file, nullptr);
    // Ten bytes leave the position at 10, where closing with truncation cuts the 100 bytes;
    // without it the other 90 stay.
    EXPECT_EQ(Sys_FileWrite(file, "0123456789", 10), 10);
    Sys_FileClose(file, c.truncate);
    EXPECT_EQ(fs::file_size(path), c.size);
    EXPECT_EQ(ReadFile(path).substr(0, 10), "0123456789");
  }
}

TEST_F(Files, SetEndOfFileCutsAndGrows) {
  const std::string path = dir.write("eof.bin", std::string(20, 'e'));
  void* file = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  // The new end of the file is the current position, so seeking to 5 first reduces 20 bytes to 5.
  ASSERT_EQ(Sys_FileSeek(file, 5, false), 5);
  EXPECT_EQ(Sys_SetEndOfFile(file), 0);
  EXPECT_EQ(Sys_FileGetSize(file), 5);
  Sys_FileClose(file, false);
  EXPECT_EQ(ReadFile(path), "eeeee");
}

TEST_F(Files, ClosedAndNullHandlesFail) {
  const std::string path = dir.write("closed.bin", "abc");
  void* file = Sys_FileOpen(path.c_str(), true);
  ASSERT_NE(file, nullptr);
  Sys_FileClose(file, false);
  char buffer[4] = {};
  // The closed handle still points at a pool record, unlike null, yet both must fail alike: reads
  // and writes move nothing, the size is 0, and position and seek give -1.
  for (void* handle : {file, static_cast<void*>(nullptr)}) {
    SCOPED_TRACE(handle == nullptr ? "null" : "closed");
    EXPECT_EQ(Sys_FileRead(handle, buffer, 3), 0);
    EXPECT_EQ(Sys_FileReadReverse(handle, buffer, 3), 0);
    EXPECT_EQ(Sys_FileWriteReverse(handle, buffer, 3), 0);
    // Reset in each round, because the failed write sets it and the second handle would otherwise
    // pass on the first one's value.
    gIncompleteSaveCount = 0;
    EXPECT_EQ(Sys_FileWrite(handle, buffer, 3), 0);
    EXPECT_EQ(gIncompleteSaveCount, 1);
    EXPECT_EQ(Sys_FileGetSize(handle), 0);
    EXPECT_EQ(Sys_FileGetPos(handle), -1);
    EXPECT_EQ(Sys_FileSeek(handle, 5, false), -1);
    EXPECT_NE(Sys_SetEndOfFile(handle), 0);
    // A second close, even with truncation, must neither lower the open count below 0 nor cut the
    // file.
    Sys_FileClose(handle, true);
  }
  EXPECT_EQ(_openFilesCount, 0);
  EXPECT_EQ(ReadFile(path), "abc");
}

TEST_F(Files, PoolHoldsAtMost128OpenFiles) {
  const std::string path = dir.write("many.bin", "m");
  std::vector<void*> open;
  // Each open holds a real descriptor, so the process must be allowed more than 128 of them.
  // Records are handed out from index 0 upwards.
  for (int i = 0; i < kFileSpecPoolSize; ++i) {
    void* file = Sys_FileOpen(path.c_str(), false);
    ASSERT_NE(file, nullptr) << i;
    EXPECT_EQ(file, &_fileSpec[i]);
    open.push_back(file);
  }
  EXPECT_EQ(_openFilesCount, kFileSpecPoolSize);
  EXPECT_EQ(Sys_FileOpen(path.c_str(), false), nullptr);
  // The pool has to be checked before the disk is touched, so that no empty file is left behind
  // when no record can be had.
  EXPECT_EQ(Sys_FileOpenOrCreate(dir.file("other.bin").c_str(), true), nullptr);
  EXPECT_FALSE(fs::exists(dir.file("other.bin")));
  // The file exists, but the availability test works by opening it and so needs a free record.
  EXPECT_FALSE(Sys_FileAvialable(path.c_str(), false));
  EXPECT_EQ(MakeFileSpec(path.c_str(), true), nullptr);
  EXPECT_EQ(_openFilesCount, kFileSpecPoolSize);

  // The freed record is the next one handed out.
  Sys_FileClose(open[57], false);
  void* again = Sys_FileOpen(path.c_str(), false);
  EXPECT_EQ(again, open[57]);
  // again equals open[57], so the record taken a second time is closed by this loop as well.
  for (void* file : open) Sys_FileClose(file, false);
  EXPECT_EQ(_openFilesCount, 0);
  EXPECT_TRUE(AllRecordsFree());
}

TEST_F(Files, MakeFileSpecHandsOutWithoutReserving) {
  const std::string existing = dir.write("exists.bin", "e");
  const std::string missing = dir.file("missing.bin");
  // Both calls return record 0, because a record counts as taken only once it is open. A caller
  // has to open the file before asking for the next record.
  FileSpec* first = MakeFileSpec(existing.c_str(), true);
  EXPECT_EQ(first, &_fileSpec[0]);
  EXPECT_EQ(MakeFileSpec(existing.c_str(), true), first);
  EXPECT_EQ(first->isOpen, 0);

  // The second argument says whether the file must exist. With false, a missing file yields a
  // record with inode 0, and nothing is created on disk yet.
  EXPECT_EQ(MakeFileSpec(missing.c_str(), true), nullptr);
  FileSpec* forCreate = MakeFileSpec(("file:" + missing).c_str(), false);
  ASSERT_NE(forCreate, nullptr);
  EXPECT_EQ(forCreate->ref.inode, 0u);
  EXPECT_FALSE(fs::exists(missing));

  // A path through a plain file is not a missing file but a failure.
  EXPECT_EQ(MakeFileSpec((existing + "/x").c_str(), false), nullptr);

  FileSpec own{};
  // Given a record of the caller's own, the function fills that one and returns it, and the pool
  // is left alone.
  EXPECT_EQ(MakeFileSpec(existing.c_str(), true, &own, true), &own);
  EXPECT_NE(own.ref.inode, 0u);
  EXPECT_TRUE(AllRecordsFree());
}

TEST_F(Files, AvailableOpensAndClosesAgain) {
  const std::string path = dir.write("avail.bin", "a");
  EXPECT_TRUE(Sys_FileAvialable(path.c_str(), false));
  EXPECT_TRUE(Sys_FileAvialable(path.c_str(), true));
  EXPECT_FALSE(Sys_FileAvialable(dir.file("nothing.bin").c_str(), false));
  EXPECT_EQ(_openFilesCount, 0);
  EXPECT_TRUE(AllRecordsFree());
  EXPECT_EQ(ReadFile(path), "a");
}

TEST_F(Files, Delete) {
  const std::string path = dir.write("gone.bin", "g");
  EXPECT_EQ(Sys_FileDelete(path.c_str()), 0);
  EXPECT_FALSE(fs::exists(path));
  // Deleting what is not there counts as success, also when the folder in the path is missing.
  EXPECT_EQ(Sys_FileDelete(path.c_str()), 0);
  EXPECT_EQ(Sys_FileDelete(dir.file("no/such/file.bin").c_str()), 0);
  // A folder is not deleted, and that is reported.
  fs::create_directory(dir.file("keep"));
  EXPECT_EQ(Sys_FileDelete(dir.file("keep").c_str()), -1);
  EXPECT_TRUE(fs::is_directory(dir.file("keep")));
  EXPECT_TRUE(AllRecordsFree());
}

TEST_F(Files, DeleteWorksWhileThePoolIsFull) {
  const std::string keep = dir.write("keep.bin", "k");
  const std::string gone = dir.write("gone.bin", "g");
  std::vector<void*> open;
  // Every record is taken here, so a delete that needed one from the pool would fail.
  for (int i = 0; i < kFileSpecPoolSize; ++i) open.push_back(Sys_FileOpen(keep.c_str(), false));
  ASSERT_EQ(_openFilesCount, kFileSpecPoolSize);
  EXPECT_EQ(Sys_FileDelete(gone.c_str()), 0);
  EXPECT_FALSE(fs::exists(gone));
  for (void* file : open) Sys_FileClose(file, false);
}

}  // namespace
