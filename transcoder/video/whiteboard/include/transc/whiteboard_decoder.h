// One recorded whiteboard (or annotation) replayed into an offscreen whiteboard engine and pulled
// back as RGBA pictures. Also the process-wide courseware and image manager every engine shares.
//
// Threading: every operation, construction and destruction included, on the thread that handles
// the recording's blocks; the engine's own worker is off, so it renders on that thread too and the
// frame callback runs inside pullFrame. getSharedImageManager is first called before that thread
// exists (job start).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "quira/IQuiraWbEngine.h"
#include "transc/frame_util.h"
#include "transc/recording_file.h"

namespace quira {
class QuiraImageMgr;
class IQuiraCourseWare;
}  // namespace quira

namespace ktc {

struct WhiteboardFrameInfo {
  uint32_t timestamp = 0;  // ms
  bool renderFlag = false;
};

class WhiteboardDecoder : public quira::IQuiraWbEngineSink {
 public:
  using FrameCallback = std::function<void(SharedFrame&&, const WhiteboardFrameInfo&)>;
  // How engines are made and destroyed; tests put a recording double in front of the real ones.
  struct EngineFactory {
    quira::IQuiraWbEngine* (*create)(const quira::QuiraWbEngineParam*, quira::QuiraImageMgr*, quira::IQuiraCourseWare*,
                                     quira::IQuiraWbEngineSink*) = nullptr;
    int (*destroy)(quira::IQuiraWbEngine**) = nullptr;
  };
  static EngineFactory& engineFactory();

  explicit WhiteboardDecoder(const std::string& id);
  ~WhiteboardDecoder() override;
  WhiteboardDecoder(const WhiteboardDecoder&) = delete;
  WhiteboardDecoder& operator=(const WhiteboardDecoder&) = delete;

  // The payload after the first boardIdLength bytes goes to the engine; a block whose id does not
  // fit its payload passes nothing. Always true.
  bool feedBlock(const orvortc::RecordingBlock& block, uint32_t boardIdLength);
  // Renders at the view size; a new picture reaches frameCallback before this returns. Always true.
  bool pullFrame();
  void setViewSize(int width, int height);
  void setAspectRatio(int width, int height);
  void setMirror(bool flag);
  const WhiteboardFrameInfo& frameInfo() const { return frameInfo_; }
  bool hasEngine() const { return engine_ != nullptr; }
  const quira::QuiraWbEngineParam& engineParam() const { return param_; }

  static quira::QuiraImageMgr* getSharedImageManager();
  static quira::IQuiraCourseWare* getSharedCourseWare();

  FrameCallback frameCallback;

 private:
  quira::IQuiraWbEngine* engine_ = nullptr;
  quira::QuiraWbEngineParam param_;
  WhiteboardFrameInfo frameInfo_;
  int viewWidth_ = 1280;
  int viewHeight_ = 720;
};

}  // namespace ktc
