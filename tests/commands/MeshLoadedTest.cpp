// Mesh3D_IsLoaded and the messages it passes to the system hook. This
// program links the mesh sources alone and brings its own hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostRecordBuilder.h"
#include "commands/Mesh3DUtils.h"
#include "platform/SystemHooks.h"

namespace {
// Filled by the hook below and shared by the tests here, so each case clears it before the call it
// checks; otherwise a message from an earlier case would spoil the size checks.
std::vector<std::string> gMessages;
}  // namespace

// Defined outside the unnamed namespace, because the mesh sources need a symbol with external
// linkage to link against. A null message is stored as text, since building a std::string from a
// null pointer is undefined.
void Sys_SystemMsgOk(const char* message, const char* second) {
  gMessages.push_back(message != nullptr ? message : "(null)");
  EXPECT_EQ(second, nullptr);
}

namespace {

using qobj::test::HostMeshBuilder;
namespace host32 = qobj::test::host32;

constexpr const char* kSubdiv = "Subdiv data is currently compressed or offline. Please reload and try again";
constexpr const char* kAttributes =
    "Mesh attributes-data is currently compressed or offline. Please reload and try again";
constexpr const char* kPoints = "Mesh point-data is currently compressed or offline. Please reload and try again";

// Runs in parallel with kMessages, so an entry added or moved here needs the same change there.
// The order is also the order in which the arrays are tested, which the last test relies on.
constexpr size_t kArrays[] = {host32::kSubdivData, host32::kVertexAttribs, host32::kAttribData2, host32::kPointData,
                              host32::kPointData2};
constexpr const char* kMessages[] = {kSubdiv, kAttributes, kAttributes, kPoints, kPoints};

// Three independent ways for an array to be unavailable: bit 0x08 in the memory flags, a nonzero
// state, or no memory descriptor at all.
enum class Spoil { kFlag, kState, kNoMem };

TEST(Mesh3DIsLoaded, TrueWhenEveryPresentArrayIsAvailable) {
  gMessages.clear();
  HostMeshBuilder bare;
  EXPECT_TRUE(Mesh3D_IsLoaded(bare.as<AMash3DDXF>()));
  HostMeshBuilder full;
  for (size_t field : kArrays) full.addArray(field, 4, 8);
  full.addArray(host32::kFaceCreases, 4, 4).setMemFlags(0x08);  // not one of the tested arrays
  full.addGroupNames({"a"}, 8).setMemState(1);
  EXPECT_TRUE(Mesh3D_IsLoaded(full.as<AMash3DDXF>()));
  EXPECT_TRUE(gMessages.empty());
  EXPECT_FALSE(Mesh3D_IsLoaded(nullptr));
}

TEST(Mesh3DIsLoaded, EachUnavailableArrayNamesItsData) {
  for (size_t i = 0; i < std::size(kArrays); ++i) {
    for (Spoil spoil : {Spoil::kFlag, Spoil::kState, Spoil::kNoMem}) {
      SCOPED_TRACE(::testing::Message() << "array " << i << " spoil " << int(spoil));
      gMessages.clear();
      HostMeshBuilder host;
      for (size_t field : kArrays) {
        const auto array = host.addArray(field, 4, 8);
        // All five arrays are added but one alone is spoiled, so the single message can be traced
        // to array i.
        if (field != kArrays[i]) continue;
        if (spoil == Spoil::kFlag) array.setMemFlags(0x08);
        if (spoil == Spoil::kState) array.setMemState(2);
        if (spoil == Spoil::kNoMem) array.dropMem();
      }
      EXPECT_FALSE(Mesh3D_IsLoaded(host.as<AMash3DDXF>()));
      ASSERT_EQ(gMessages.size(), 1u);
      EXPECT_EQ(gMessages[0], kMessages[i]);
    }
  }
}

TEST(Mesh3DIsLoaded, StopsAtTheFirstFailureInItsOrder) {
  gMessages.clear();
  HostMeshBuilder host;
  for (size_t field : kArrays) host.addArray(field, 4, 8).setMemFlags(0x08);
  EXPECT_FALSE(Mesh3D_IsLoaded(host.as<AMash3DDXF>()));
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0], kSubdiv);

  // Missing arrays are skipped: with no subdivision data the attributes come first.
  gMessages.clear();
  HostMeshBuilder later;
  // The points are added before the attributes, yet the attribute message is expected: the order
  // is that of the function, not that of adding. State 1 is refused here just as state 2 is above.
  later.addArray(host32::kPointData, 4, 8).setMemState(1);
  later.addArray(host32::kAttribData2, 4, 8).setMemState(1);
  EXPECT_FALSE(Mesh3D_IsLoaded(later.as<AMash3DDXF>()));
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0], kAttributes);
}

}  // namespace
