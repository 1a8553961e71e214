#include "zqr/whiteboard_messages.h"

#include <filesystem>
#include <unistd.h>

#include "WbTestDoubles.h"
#include "quira/CQuiraWbControllerImpl.h"

namespace zqr {

struct WhiteboardMessageWriter::Impl {
  explicit Impl(uint64_t node)
      : nodeId(node),
        cacheDir(std::filesystem::temp_directory_path() /
                 ("zqr_wb_" + std::to_string(getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)))),
        images(cacheDir) {
    controller = quira::createQuiraWbController(param, &images, nullptr, &callback);
  }
  ~Impl() {
    if (controller) {
      controller->setCallback(nullptr);
      delete controller;
    }
    std::error_code ec;
    std::filesystem::remove_all(cacheDir, ec);
  }
  // The text of the last message the controller sent.
  std::string last() const {
    const auto all = callback.sent();
    return all.empty() ? std::string() : all.back().text;
  }

  uint64_t nodeId;
  uint32_t seq = 1;
  quira::QuiraWbControllerParam param;
  quira::test::FakeObjectFactory factory;
  std::filesystem::path cacheDir;
  quira::test::TestImageMgr images;
  quira::test::RecordingCallback callback;
  quira::IQuiraWbController* controller = nullptr;
};

WhiteboardMessageWriter::WhiteboardMessageWriter(uint64_t nodeId) : impl_(std::make_unique<Impl>(nodeId)) {}
WhiteboardMessageWriter::~WhiteboardMessageWriter() = default;

std::string WhiteboardMessageWriter::draw(uint64_t userId, int32_t shapeType, const std::vector<float>& points,
                                          std::array<uint8_t, 4> lineColor, uint32_t lineWidth) {
  if (!impl_->controller) return {};
  quira::QzShapeInfo info;
  info.type = shapeType;
  info.userId = userId;
  info.pageId = impl_->controller->getCurPageId();
  info.points = points;
  info.lineColor = quira::QzColor{lineColor[0] / 255.f, lineColor[1] / 255.f, lineColor[2] / 255.f, lineColor[3] / 255.f};
  info.lineWidth = lineWidth;
  info.visible = true;
  info.mask = quira::kMaskPoints | quira::kMaskStyle | quira::kMaskVisible;
  impl_->callback.clearSent();
  if (impl_->controller->sendDrawObjInfo({impl_->nodeId, impl_->seq++}, info) != 0) return {};
  return impl_->last();
}

std::string WhiteboardMessageWriter::vision(bool page) {
  if (!impl_->controller) return {};
  impl_->callback.clearSent();
  if (impl_->controller->sendVisionResourceInfo(page) != 0) return {};
  return impl_->last();
}

std::string WhiteboardMessageWriter::currentPageId() const {
  return impl_->controller ? impl_->controller->getCurPageId() : std::string();
}

int WhiteboardMessageWriter::receive(const std::string& text) {
  return impl_->controller ? impl_->controller->onRecvMsg(text) : -1;
}

}  // namespace zqr
