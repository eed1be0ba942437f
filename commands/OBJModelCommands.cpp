// The commands that load, query, change and export the one loaded OBJ model.
#include <cstdint>
#include <memory>
#include <string_view>

#include "commands/CommandFrame_internal.h"
#include "commands/QOBJRev01.h"
#include "obj/OBJCount.h"
#include "obj/OBJModel.h"

using namespace qobj::command;
using WavefrontOBJ::OBJModel;

namespace {

using qobj::obj::CountOf;

void DestroyLoadedModel() {
  delete gOBJModel;
  gOBJModel = nullptr;
}

// A caller who gives no buffer size gets at most this much error text, so
// that a hostile file cannot make the copy overrun any buffer it has.
constexpr size_t kLargestUnsizedErrorText = size_t(64) << 10;

uint32_t GroupCount(const OBJModel& model) { return uint32_t(model._groupNames.size()); }

}  // namespace

QOBJ_COMMAND(LoadOBJFile) {
  return Guarded(-1, [&] {
    DestroyLoadedModel();
    if (text == nullptr) return 0.0f;
    auto model = std::make_unique<OBJModel>(true);
    if (!model->read(text, false)) {
      // Only the text of a failed read reaches the host.
      std::string_view error = model->_errorText;
      if (buffer1Size <= 0) error = error.substr(0, kLargestUnsizedErrorText - 1);
      if (!error.empty()) CopyTextResult(buffer1, buffer1Size, error);
      return -1.0f;
    }
    gOBJModel = model.release();
    return float(GroupCount(*gOBJModel));
  });
}

QOBJ_COMMAND(FreeOBJModel) {
  DestroyLoadedModel();
  return 0;
}

QOBJ_COMMAND(FlipOBJModel) {
  return Guarded(-1, [&] {
    if (gOBJModel == nullptr) return -1.0f;
    gOBJModel->FlipAxis(0);
    return 0.0f;
  });
}

QOBJ_COMMAND(ReplaceOBJVertices) {
  return Guarded(-1, [&] {
    if (gOBJModel == nullptr || text == nullptr || *text == '\0') return -1.0f;
    auto positions = std::make_unique<OBJModel>(true);
    if (!positions->read(text, false)) return -2.0f;
    // The temporary model leaves with the old positions when they were exchanged.
    return gOBJModel->SwapVertices(*positions) ? 0.0f : -3.0f;
  });
}

QOBJ_COMMAND(GetOBJInfo) {
  return Guarded(0, [&] {
    if (gOBJModel == nullptr || text == nullptr) return 0.0f;
    const OBJModel& model = *gOBJModel;
    if (KeywordIs(text, "vertexCount")) return float(CountOf(model._vertices));
    if (KeywordIs(text, "faceCount")) return float(CountOf(model._faces));
    if (KeywordIs(text, "groupCount")) return float(GroupCount(model));
    if (KeywordIs(text, "smoothGroupCount")) return float(model._smoothingGroupCount);
    return 0.0f;
  });
}

QOBJ_COMMAND(GetOBJGroupInfo) {
  return Guarded(-1, [&] {
    if (gOBJModel == nullptr || text == nullptr || !(value > 0)) return -1.0f;
    const uint32_t n = IndexFromValue(value);
    if (n > GroupCount(*gOBJModel)) return -1.0f;
    if (KeywordIs(text, "name")) {
      if (n == 0) return -1.0f;
      if (buffer1 == nullptr) return -2.0f;
      CopyTextResult(buffer1, buffer1Size, gOBJModel->_groupNames[n - 1]);
      return 0.0f;
    }
    if (KeywordIs(text, "vertexCount")) {
      unsigned int first = 0;
      // n = 0 wraps to a group index beyond every group: a span of 0.
      return float(gOBJModel->GetGroupVertexRange(n - 1, first));
    }
    return -1.0f;
  });
}

QOBJ_COMMAND(GetOBJSmoothGroupInfo) {
  return Guarded(-1, [&] {
    if (gOBJModel == nullptr || text == nullptr) return -1.0f;
    const uint32_t count = gOBJModel->_smoothingGroupCount;
    if (KeywordIs(text, "count")) return float(count);
    if (KeywordIs(text, "value")) {
      if (!(value > 0)) return -1.0f;
      const uint32_t i = IndexFromValue(value) - 1;
      if (i > count) return -1.0f;
      if (i == count) return 0.0f;
      return float(gOBJModel->_smoothingGroups[i]);
    }
    return -1.0f;
  });
}

QOBJ_COMMAND(ExportOBJGroup) {
  return Guarded(-1, [&] {
    if (gOBJModel == nullptr || text == nullptr) return -1.0f;
    const uint32_t n = IndexFromValue(value);
    if (n > GroupCount(*gOBJModel)) return -1.0f;
    const bool written = n == 0 ? gOBJModel->write(text, true, nullptr) : gOBJModel->WriteGroup(text, n - 1, nullptr);
    return written ? 0.0f : -1.0f;
  });
}

QOBJ_COMMAND(ExportOBJSmoothGroup) {
  return Guarded(-1, [&] {
    if (gOBJModel == nullptr || text == nullptr || !(value > 0)) return -1.0f;
    const uint32_t n = IndexFromValue(value);
    if (n > gOBJModel->_smoothingGroupCount) return -1.0f;
    // Position 0 (a value between 0 and 1) stands for the faces outside
    // every smoothing group, number 0.
    const uint32_t number = n == 0 ? 0 : gOBJModel->_smoothingGroups[n - 1];
    return gOBJModel->WriteSmoothingGroup(text, number, nullptr) ? 0.0f : -1.0f;
  });
}
