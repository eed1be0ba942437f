/*
 * Checks the folder listing, file deletion, working folder and greeting commands against real
 * temporary folders. OpenFolder, GetFile and CloseFolder share one listing, held in the global
 * `folder`, so the listing tests run in a fixture that closes it after each test. GetFile tells
 * its states apart by result: 0 for a name, -3 at the end of the listing, -1 when none is open.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "CommandCall.h"
#include "TempDir.h"
#include "commands/QOBJRev01.h"

namespace {

using qobj::test::TempDir;

float Call(QOBJCommand command, const std::string* text = nullptr, char* buffer1 = nullptr,
           int size = 0) {
  return qobj::test::CallCommand(command, text ? text->c_str() : nullptr, 0, buffer1, size);
}

class FolderCommands : public ::testing::Test {
 protected:
  // Runs before `dir` is destroyed, so no listing stays open on a folder that is going away. After
  // a test that closed the listing itself this only returns -1.
  void TearDown() override { Call(CloseFolder); }
  TempDir dir;
};

TEST_F(FolderCommands, ListingStates) {
  char name[256];
  EXPECT_EQ(Call(GetFile, nullptr, name, sizeof name), -1) << "before any OpenFolder";
  EXPECT_EQ(Call(CloseFolder), -1);

  dir.write("a.obj", "v 0 0 0\n");
  dir.write("b.mtl", "");
  const std::string path = dir.path().string();
  ASSERT_EQ(Call(OpenFolder, &path), 0);
  std::set<std::string> names;
  float result;
  while ((result = Call(GetFile, nullptr, name, sizeof name)) == 0) names.insert(name);
  EXPECT_EQ(result, -3);
  EXPECT_EQ(Call(GetFile, nullptr, name, sizeof name), -3) << "stays at the end";
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.obj", "b.mtl"}));

  EXPECT_EQ(Call(CloseFolder), 0);
  EXPECT_EQ(Call(CloseFolder), -1);
  EXPECT_EQ(Call(GetFile, nullptr, name, sizeof name), -1) << "after CloseFolder";
}

TEST_F(FolderCommands, EmptyFolderListsOnlyItselfAndParent) {
  const std::string path = dir.path().string();
  ASSERT_EQ(Call(OpenFolder, &path), 0);
  char name[256];
  std::set<std::string> names;
  while (Call(GetFile, nullptr, name, sizeof name) == 0) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{".", ".."}));
}

TEST_F(FolderCommands, FailedOpenLeavesListingClosed) {
  const std::string path = dir.path().string();
  ASSERT_EQ(Call(OpenFolder, &path), 0);
  const std::string missing = dir.file("missing");
  EXPECT_EQ(Call(OpenFolder, &missing), -1);
  // The failed open has also dropped the listing opened above; the global must not still refer to
  // the first folder.
  EXPECT_EQ(folder, nullptr);
  EXPECT_EQ(Call(OpenFolder), -1) << "null path";
  char name[16];
  EXPECT_EQ(Call(GetFile, nullptr, name, sizeof name), -1);
}

TEST_F(FolderCommands, GetFileCutsLongNamesAndNeedsABuffer) {
  dir.write("a_rather_long_file_name.obj", "");
  const std::string path = dir.path().string();
  ASSERT_EQ(Call(OpenFolder, &path), 0);
  // A listing is open here, so this -1 comes from the missing buffer.
  EXPECT_EQ(Call(GetFile, nullptr, nullptr, 0), -1);
  // Room for five characters and the terminating NUL, so the long name must come back as "a_rat".
  char name[6];
  // Folder entries come in no fixed order, so the cut name may turn up on any turn of the loop.
  bool sawCut = false;
  while (Call(GetFile, nullptr, name, sizeof name) == 0) {
    ASSERT_LT(std::strlen(name), sizeof name);
    sawCut |= std::string(name) == "a_rat";
  }
  EXPECT_TRUE(sawCut);
}

TEST(FileCommands, FileDelete) {
  TempDir dir;
  const std::string file = dir.write("doomed.obj", "v 1 2 3\n");
  EXPECT_EQ(Call(FileDelete), -1);
  EXPECT_EQ(Call(FileDelete, &file), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Call(FileDelete, &file), -1) << "no longer there";
  const std::string empty;
  EXPECT_EQ(Call(FileDelete, &empty), -1);
}

TEST(FileCommands, SetFolderChangesWorkingFolder) {
  TempDir dir;
  // The working folder belongs to the whole process, so it is kept here and put back at the end of
  // the test.
  const auto before = std::filesystem::current_path();
  const std::string path = dir.path().string();
  EXPECT_EQ(Call(SetFolder), -1);
  const std::string missing = dir.file("missing");
  EXPECT_EQ(Call(SetFolder, &missing), -1);
  EXPECT_EQ(std::filesystem::current_path(), before);
  ASSERT_EQ(Call(SetFolder, &path), 0);
  // Symbolic links are resolved on both sides, since one folder can have several paths.
  EXPECT_EQ(std::filesystem::canonical(std::filesystem::current_path()),
            std::filesystem::canonical(dir.path()));
  const std::string relative = "here.txt";
  // The temporary stream closes the file at the end of this statement, before it is deleted.
  std::ofstream(dir.file("here.txt")) << "x";
  EXPECT_EQ(Call(FileDelete, &relative), 0) << "relative paths follow the working folder";
  std::filesystem::current_path(before);
}

TEST(Greeting, HelloWorldWritesTextAndLineEnd) {
  testing::internal::CaptureStdout();
  QOBJRev01().HelloWorld("hello host");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello host\n");
}

}  // namespace
