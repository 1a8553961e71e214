// A whiteboard engine that records what a decoder asks of it, for the tests of the decoder and
// of the video unit.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quira/IQuiraWbEngine.h"

namespace ktc_test {

// Records what the decoder asks of its engine; pulls answer `pullResult` and fill the buffer.
class EngineDouble : public quira::IQuiraWbEngine {
 public:
  std::vector<std::string> calls;
  int pullResult = 0;
  uint8_t fill = 0x7f;

#define UNUSED_CALL(signature) \
  int signature override { return 0; }
  UNUSED_CALL(onWhiteboardJoined(std::uint64_t, std::uint64_t, const char*))
  UNUSED_CALL(leaveWhiteBoard(int))
  UNUSED_CALL(onWhiteboardSynced())
  UNUSED_CALL(setVisionSink(quira::IQuiraWbVisionSink*))
  UNUSED_CALL(setUserName(std::uint64_t, const char*))
  UNUSED_CALL(loadWhiteBoard(const char*))
  UNUSED_CALL(saveWhiteBoard(const char*))
  UNUSED_CALL(clearWhiteBoard(bool, int))
  UNUSED_CALL(clearUserShapeObj(std::uint64_t, bool, int))
  UNUSED_CALL(clearFileShapeObj(std::string, int))
  UNUSED_CALL(addWhiteBoardView(HWND))
  UNUSED_CALL(removeWhiteBoardView(HWND))
  UNUSED_CALL(setWhiteboardViewZoomRatio(float))
  UNUSED_CALL(updateWhiteboardViewWithOffset(float, float))
  UNUSED_CALL(updateWhiteboardViewWithScale(float, quira::QzPoint))
  UNUSED_CALL(focusOnWhiteboardViewPoint(quira::QzPoint))
  UNUSED_CALL(resetWhiteboardToInitPos())
  UNUSED_CALL(getWhiteboardViewInfo(quira::QzPoint*, quira::QzSize*, float*))
  UNUSED_CALL(setInitVision(std::uint32_t, std::uint32_t, bool))
  UNUSED_CALL(startVisionShare())
  UNUSED_CALL(stopVisionShare())
  UNUSED_CALL(startVisionFollow())
  UNUSED_CALL(stopVisionFollow())
  UNUSED_CALL(syncVision())
  UNUSED_CALL(forwardToRender())
  UNUSED_CALL(addFilterWindow(HWND))
  UNUSED_CALL(removeToolboxView(HWND))
  UNUSED_CALL(setWhiteboardFile(std::vector<std::string>))
  UNUSED_CALL(addWhiteboardFile(std::string, std::string, quira::QuiraWbFileInfo))
  UNUSED_CALL(removeWhiteboardFile(std::string))
  UNUSED_CALL(updateWhiteboardFile(std::string, quira::QuiraWbFileInfo))
  UNUSED_CALL(switchWhiteboardFile(std::string))
  UNUSED_CALL(saveWhiteboardFile(std::string, std::string))
  UNUSED_CALL(getWhiteboardFileCount())
  UNUSED_CALL(sendWebPageMessage(std::string, std::string))
  UNUSED_CALL(sendCustomMessageToUser(std::uint64_t, std::vector<std::uint8_t>))
  UNUSED_CALL(sendCustomMessage(std::vector<std::uint8_t>))
  UNUSED_CALL(getOption(std::uint32_t, std::uint32_t*, std::uint32_t))
  UNUSED_CALL(getWbExternalController(quira::IQuiraWbExternalController**))
#undef UNUSED_CALL
  std::string getWhiteboardFileId(int) override { return {}; }
  std::string getActiveFileId() override { return {}; }
  quira::QuiraWbDocInfo getWhiteboardFileInfo(std::string) override { return {}; }

  int onReceiveWB(bool cached, const char* data, int length) override {
    calls.push_back("onReceiveWB " + std::to_string(cached) + " " + std::string(data, static_cast<size_t>(length)));
    return 0;
  }
  int setVisionMsg(std::string text) override {
    calls.push_back("setVisionMsg " + text);
    return 0;
  }
  int createExternalRender() override {
    calls.push_back("createExternalRender");
    return 0;
  }
  int releaseExternalRender() override {
    calls.push_back("releaseExternalRender");
    return 0;
  }
  int setWhiteboardViewSize(quira::QzSize size) override {
    calls.push_back("setWhiteboardViewSize " + std::to_string(static_cast<int>(size.width)) + "x" +
                    std::to_string(static_cast<int>(size.height)));
    return 0;
  }
  int setOption(std::uint32_t id, const void* value, std::uint32_t size) override {
    std::string text = "setOption " + std::to_string(id) + " ";
    if (size == 1) text += std::to_string(*static_cast<const uint8_t*>(value));
    if (size == 4) {
      uint32_t u = 0;
      std::memcpy(&u, value, 4);
      text += std::to_string(u);
    }
    if (size == 8) {
      float pair[2];
      std::memcpy(pair, value, 8);
      text += std::to_string(static_cast<int>(pair[0])) + ":" + std::to_string(static_cast<int>(pair[1]));
    }
    calls.push_back(text);
    return 0;
  }
  int pullRenderData(const quira::QuiraWbDecoderFrameDesc* desc, std::uint8_t* buffer, std::uint32_t* length) override {
    calls.push_back("pullRenderData " + std::to_string(desc->format) + " " + std::to_string(desc->width) + "x" +
                    std::to_string(desc->height) + " " + std::to_string(*length >= uint32_t(desc->stride) * desc->height));
    if (pullResult == 0) std::memset(buffer, fill, *length);
    return pullResult;
  }
};

}  // namespace ktc_test
