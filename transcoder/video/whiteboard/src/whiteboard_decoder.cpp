#include "transc/whiteboard_decoder.h"

#include <cstdlib>
#include <memory>

#include "quira/FileDownloader.h"
#include "quira/QuiraImageMgr.h"
#include "quira/QuiraNeighbours.h"
#include "transc/annotation_id.h"
#include "transc/unzip.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace ktc {

namespace {

// Web pages (H5 documents) are not rendered while transcoding: they would run content that a
// recording points at. Boards that show one stay without it.
class TranscoderCourseWare final : public quira::IQuiraCourseWare {
 public:
  quira::IQuiraWebPagePtr openWebPage(const std::string&, const std::string&, void*) override { return nullptr; }
  void closeWebPage(const std::string&) override {}
};

quira::IQuiraCourseWare* createQuiraWbCourseWare(const char*, const char*) { return new TranscoderCourseWare(); }
void destroyQuiraWbCourseWare(quira::IQuiraCourseWare* courseWare) { delete courseWare; }

struct SharedObjects {
  quira::IQuiraCourseWare* courseWare = nullptr;
  quira::QuiraImageMgr* images = nullptr;
};

void releaseSharedObjects();

SharedObjects& shared() {
  static SharedObjects* objects = [] {
    auto* made = new SharedObjects();
    std::atexit(releaseSharedObjects);
    return made;
  }();
  return *objects;
}

// The courseware goes before the image manager it may still reach.
void releaseSharedObjects() {
  SharedObjects& objects = shared();
  if (objects.courseWare) destroyQuiraWbCourseWare(objects.courseWare);
  objects.courseWare = nullptr;
  delete objects.images;
  objects.images = nullptr;
}

}  // namespace

WhiteboardDecoder::EngineFactory& WhiteboardDecoder::engineFactory() {
  static EngineFactory factory{&quira::createQuiraWbEngine, &quira::destroyQuiraWbEngine};
  return factory;
}

quira::QuiraImageMgr* WhiteboardDecoder::getSharedImageManager() {
  SharedObjects& objects = shared();
  if (!objects.images) {
    // Pictures and documents not in the cache are fetched by the whiteboard's downloader.
    if (quira::getQuiraDownloadQueue() == nullptr) quira::setQuiraDownloadQueue(&quira::FileDownloader::queue());
    objects.images = new quira::QuiraImageMgr();
    objects.images->setUnzipCallback(
        [](const std::string& archive, const std::string& folder) { return unzipToFolder(archive, folder); });
  }
  return objects.images;
}

quira::IQuiraCourseWare* WhiteboardDecoder::getSharedCourseWare() {
  SharedObjects& objects = shared();
  if (!objects.courseWare) objects.courseWare = createQuiraWbCourseWare("", "");
  return objects.courseWare;
}

WhiteboardDecoder::WhiteboardDecoder(const std::string& id) {
  const bool annotation = isAnnotationId(id);
  uint64_t sharer = 0;
  const bool shareAnnotation = annotation && parseShareAnnotationId(id, sharer);
  param_.wbId = id.c_str();
  param_.mode = annotation ? 1 : 0;
  param_.opaque = annotation ? 0 : 1;
  param_.renderLocal = 1;
  param_.aspectWidth = 16.f;
  param_.aspectHeight = 9.f;
  param_.ratioMode = annotation ? (shareAnnotation ? 3 : 0) : 4;
  param_.scaleMode = 0;
  param_.enableZoom = 1;
  quira::IQuiraCourseWare* courseWare = getSharedCourseWare();
  quira::QuiraImageMgr* images = getSharedImageManager();
  engine_ = engineFactory().create(&param_, images, courseWare, this);
  // The id text is only borrowed while the engine is made.
  param_.wbId = nullptr;
  if (!engine_) return;
  const uint8_t off = 0;
  engine_->setOption(quira::kOptionWorkerThread, &off, 1);
  engine_->createExternalRender();
}

WhiteboardDecoder::~WhiteboardDecoder() {
  if (engine_) {
    engine_->releaseExternalRender();
    engineFactory().destroy(&engine_);
  }
  frameCallback = nullptr;
}

bool WhiteboardDecoder::feedBlock(const orvortc::RecordingBlock& block, uint32_t boardIdLength) {
  frameInfo_.timestamp = block.timestamp;
  frameInfo_.renderFlag = block.renderFlag != 0;
  if (!engine_ || boardIdLength > block.payload.size()) return true;
  const char* rest = reinterpret_cast<const char*>(block.payload.data()) + boardIdLength;
  const size_t restSize = block.payload.size() - boardIdLength;
  if (block.visionFlag != 0) {
    engine_->setVisionMsg(std::string(rest, restSize));
  } else if (restSize > 0) {
    engine_->onReceiveWB(false, rest, static_cast<int>(restSize));
  }
  return true;
}

bool WhiteboardDecoder::pullFrame() {
  if (!engine_) return true;
  SharedFrame frame = makeImageFrame(AV_PIX_FMT_RGBA, viewWidth_, viewHeight_);
  if (!frame) return true;
  quira::QuiraWbDecoderFrameDesc desc{4, frame->width, frame->height, frame->linesize[0]};
  uint32_t length = static_cast<uint32_t>(frame->linesize[0]) * static_cast<uint32_t>(frame->height);
  if (engine_->pullRenderData(&desc, frame->data[0], &length) == 0 && frameCallback) {
    frameCallback(std::move(frame), frameInfo_);
  }
  return true;
}

void WhiteboardDecoder::setViewSize(int width, int height) {
  if (width == viewWidth_ && height == viewHeight_) return;
  viewWidth_ = width;
  viewHeight_ = height;
  if (engine_) engine_->setWhiteboardViewSize(quira::QzSize{static_cast<float>(width), static_cast<float>(height)});
}

void WhiteboardDecoder::setAspectRatio(int width, int height) {
  if (!engine_) return;
  const float ratio[2] = {static_cast<float>(width), static_cast<float>(height)};
  if (param_.mode != 1) {
    engine_->setOption(quira::kOptionAspectRatio, ratio, sizeof(ratio));
    return;
  }
  // An annotation is drawn in pixels of the picture it lies on: its page takes the picture's size
  // as it is (the ratio mode that keeps a size unscaled), then the annotation's own mode returns.
  const uint32_t asIs = 4;
  const auto own = static_cast<uint32_t>(param_.ratioMode);
  engine_->setOption(quira::kOptionWbRatioMode, &asIs, sizeof(asIs));
  engine_->setOption(quira::kOptionAspectRatio, ratio, sizeof(ratio));
  engine_->setOption(quira::kOptionWbRatioMode, &own, sizeof(own));
}

void WhiteboardDecoder::setMirror(bool flag) {
  if (!engine_) return;
  const uint8_t value = flag ? 1 : 0;
  engine_->setOption(quira::kOptionWbHFlip, &value, 1);
}

}  // namespace ktc
