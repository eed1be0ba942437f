// The plug-in loaded the way the host loads it: dlopen, then commands by name.
#include <gtest/gtest.h>

#include <cstring>

#include "CommandCall.h"
#include "host/HostData.h"
#include "host/Plugin.h"

namespace {

using kelvra::Plugin;
using qobj::test::CallCommand;

// Every test gets its own Plugin and HostData. A failed ASSERT in SetUp makes the test body be
// skipped, so no test looks up commands in a library that did not load.
class LoadedPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plugin.Load(QOBJ_PLUGIN_PATH, error)) << error;
  }
  Plugin plugin;
  kelvra::HostData host;
};

TEST_F(LoadedPlugin, CommandsAreFoundByPlainName) {
  for (const char* name : {"Version", "FileDelete", "SetFolder", "OpenFolder", "GetFile", "CloseFolder"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(plugin.Find(name), nullptr);
  }
  EXPECT_EQ(plugin.Find("NoSuchCommand"), nullptr);
  // A mangled C++ name must not be found either: lookup is by plain command name.
  EXPECT_EQ(plugin.Find("_ZN4qobj7command14IndexFromValueEd"), nullptr);
}

TEST_F(LoadedPlugin, VersionThroughTheLoadedLibrary) {
  QOBJCommand version = plugin.Find("Version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(CallCommand(version, nullptr, 0, nullptr, 0, host.block()), 1.55f);
}

// The buffer has 8 bytes but the command is told 4, so at most three characters and the terminator
// fit. A longer name is cut, as in "onl", and byte 4 must keep its '#'.
TEST_F(LoadedPlugin, GetFileHonoursASmallBuffer) {
  QOBJCommand open = plugin.Find("OpenFolder"), get = plugin.Find("GetFile"),
              close = plugin.Find("CloseFolder");
  std::string path = QOBJ_TEST_DATA "/listing_of_one";
  ASSERT_EQ(CallCommand(open, path.c_str(), 0, nullptr, 0, host.block()), 0);
  char buffer[8];
  bool sawCut = false;
  for (;;) {
    // Refilled before each call, so that a byte written by an earlier call can't hide an overrun.
    std::memset(buffer, '#', sizeof buffer);
    const float r = CallCommand(get, nullptr, 0, buffer, 4, host.block());
    // The first nonzero result ends the listing, and it has to be -3.
    if (r != 0) {
      EXPECT_EQ(r, -3);
      break;
    }
    EXPECT_LE(std::strlen(buffer), 3u);
    EXPECT_EQ(buffer[4], '#') << "wrote past buffer1Size";
    sawCut |= std::strcmp(buffer, "onl") == 0;
  }
  EXPECT_TRUE(sawCut);
  EXPECT_EQ(CallCommand(close, nullptr, 0, nullptr, 0, host.block()), 0);
}

}  // namespace
