// Decodes the messages a courseware page sends through its address ("orvo_cw://" followed by one
// JSON value) into page events for the courseware page, and keeps the page's size and page count.
//
// Threading: runs on the thread that delivers the page's events; no lock.
#pragma once

#include <string>

#include "Orvo/PPTWebPageTypes.h"

namespace Orvo {

// Slide page message types.
enum class MsgType : int {
  kPPTInit = 1,
  kPPTLoadEnd = 3,
  kPPTMovToNxtAnim = 6,
  kPPTMediaState = 12,
  kPPTTriggerEvent = 13,
  kPPTProgressInfo = 14,
};

class JavaScriptMessageHandler : public IWebPageCallback {
public:
  // The callback is borrowed and may be null.
  explicit JavaScriptMessageHandler(IPPTWebPageCallback* callback);

  void urlChangeCallback(const std::string& url) override;
  void snapshotCallback(const std::string& path) override;
  void onPageRects(const std::vector<PageRectI>& rects, std::int64_t value, std::int32_t a, std::int32_t b) override;
  void OnAudioStreamStarted() override;
  void onAudioStreamData(std::int64_t a, std::int32_t b, std::int64_t c) override;
  void OnAudioStreamStopped() override;

  const PPTPageInfo& pageInfo() const { return m_pageInfo; }

private:
  PPTPageInfo m_pageInfo;
  IPPTWebPageCallback* const m_callback;
  const std::string m_className = "JavaScriptMessageHandler";
};

}  // namespace Orvo
