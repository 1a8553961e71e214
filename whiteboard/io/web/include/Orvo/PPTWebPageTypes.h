// Records and callbacks between an H5 page and its owner: what a page reports about itself through
// its page messages, and the interfaces the message handler and the courseware page implement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvo {

struct PPTPageInfo {
  std::int32_t totalPages = 0;  // -1 when the start message had none
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool initialized = false;
  bool isExternalH5 = false;
};

struct PPTProgressInfo {
  std::int32_t actionType = 0;
  std::int32_t page = 0;
  std::int32_t step = 0;
  bool stepValid = false;
};

struct PPTMediaState {
  std::string selector;
  bool isPlaying = false;
  double position = 0.0;
};

struct PageRectI {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// What the web-render host reports about one page.
class IWebPageCallback {
public:
  virtual ~IWebPageCallback() = default;
  virtual void urlChangeCallback(const std::string& url) = 0;
  virtual void snapshotCallback(const std::string& path) = 0;
  virtual void onPageRects(const std::vector<PageRectI>& /*rects*/, std::int64_t /*value*/, std::int32_t /*a*/,
                           std::int32_t /*b*/) {}
  virtual void OnAudioStreamStarted() {}
  virtual void onAudioStreamData(std::int64_t /*a*/, std::int32_t /*b*/, std::int64_t /*c*/) {}
  virtual void OnAudioStreamStopped() {}
};

// The page events a message handler decodes, implemented by the courseware page.
class IPPTWebPageCallback {
public:
  virtual ~IPPTWebPageCallback() = default;
  virtual void onLoadEnd(const PPTPageInfo& info) = 0;
  virtual void onPageChanged(const PPTProgressInfo& progress) = 0;
  virtual void onMediaState(const PPTMediaState& state) = 0;
  virtual void onTrigger(std::int32_t id) = 0;
  virtual void onSnapshot(const std::string& path) = 0;
  virtual void onCustomMessage(const std::string& message) = 0;
  virtual void onPageRects(const std::vector<PageRectI>& /*rects*/, std::int64_t /*value*/, std::int32_t /*a*/,
                           std::int32_t /*b*/) {}
  virtual void OnAudioStreamStarted() {}
  virtual void onAudioStreamData(std::int64_t /*a*/, std::int32_t /*b*/, std::int64_t /*c*/) {}
  virtual void OnAudioStreamStopped() {}
};

}  // namespace Orvo
