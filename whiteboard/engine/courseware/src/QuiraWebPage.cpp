#include <sstream>

#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbCourseware.h"

namespace quira {

void QuiraWebPage::post(std::string log, std::function<void(Orvo::IPPTWebPage&)> op, bool thenDrop) {
  QuiraMsgThread* const thread = m_thread.load();
  if (thread == nullptr) return;
  // The task holds the page: the table and the caller may both let go before it runs.
  std::shared_ptr<QuiraWebPage> self = shared_from_this();
  thread->post(
      [self, log = std::move(log), op = std::move(op), thenDrop] {
        if (!log.empty()) QUIRA_LOG(3, log);
        if (self->m_page && op) op(*self->m_page);
        if (thenDrop) self->m_page.reset();
      },
      true);
}

void QuiraWebPage::show() { post("QuiraWebPage::show", [](Orvo::IPPTWebPage& p) { p.show(); }); }
void QuiraWebPage::hide() { post("QuiraWebPage::hide", [](Orvo::IPPTWebPage& p) { p.hide(); }); }
void QuiraWebPage::close() { post("QuiraWebPage::close", [](Orvo::IPPTWebPage& p) { p.close(); }, true); }

void QuiraWebPage::resize(int width, int height) {
  post("QuiraWebPage::resize", [width, height](Orvo::IPPTWebPage& p) { p.resize(width, height); });
}

void QuiraWebPage::scale(float scale, float x, float y) {
  post(std::string(), [scale, x, y](Orvo::IPPTWebPage& p) { p.scale(scale, x, y); });
}

void QuiraWebPage::snapshot(const std::string& path, bool viewArea, int contentW, int contentH) {
  post("QuiraWebPage::snapshot",
       [path, viewArea, contentW, contentH](Orvo::IPPTWebPage& p) { p.snapshot(path, viewArea, contentW, contentH); });
}

void QuiraWebPage::refresh() { post("QuiraWebPage::refresh", [](Orvo::IPPTWebPage& p) { p.refresh(); }); }

void QuiraWebPage::setContentSize(int width, int height) {
  post("QuiraWebPage::setContentSize " + std::to_string(width) + "," + std::to_string(height),
       [width, height](Orvo::IPPTWebPage& p) { p.setContentSize(width, height); });
}

void QuiraWebPage::setUIResponse(bool on) {
  post("QuiraWebPage::setUIResponse", [on](Orvo::IPPTWebPage& p) { p.setUIResponse(on); });
}

void QuiraWebPage::setExternal(bool on) {
  post("QuiraWebPage::setExternal", [on](Orvo::IPPTWebPage& p) { p.setExternal(on); });
}

void QuiraWebPage::centerSlide(bool a, bool b) {
  post("QuiraWebPage::centerSlide", [a, b](Orvo::IPPTWebPage& p) { p.centerSlide(a, b); });
}

void QuiraWebPage::jumpTo(int page, int step) {
  post("QuiraWebPage::jumpTo " + std::to_string(page) + "," + std::to_string(step),
       [page, step](Orvo::IPPTWebPage& p) { p.jumpTo(page, step); });
}

void QuiraWebPage::setMediaState(const std::string& selector, bool isPlaying, double position) {
  std::ostringstream log;
  log << "QuiraWebPage::setMediaState " << selector << "," << (isPlaying ? 1 : 0) << "," << position;
  post(log.str(),
       [selector, isPlaying, position](Orvo::IPPTWebPage& p) { p.setMediaState(selector, isPlaying, position); });
}

void QuiraWebPage::pauseAllMedias() {
  post("QuiraWebPage::pauseAllMedias", [](Orvo::IPPTWebPage& p) { p.pauseAllMedias(); });
}

void QuiraWebPage::nextStep() { post("QuiraWebPage::nextStep", [](Orvo::IPPTWebPage& p) { p.nextStep(); }); }
void QuiraWebPage::prevStep() { post("QuiraWebPage::prevStep", [](Orvo::IPPTWebPage& p) { p.prevStep(); }); }

void QuiraWebPage::sendCustomMessage(const std::string& message) {
  post("QuiraWebPage::sendCustomMessage", [message](Orvo::IPPTWebPage& p) { p.sendCustomMessage(message); });
}

void QuiraWebPage::urlCallback(const std::string& url) {
  post("QuiraWebPage::urlCallback", [url](Orvo::IPPTWebPage& p) { p.urlCallback(url); });
}

void QuiraWebPage::snapshotCallback(const std::string& path) {
  post("QuiraWebPage::snapshotCallback", [path](Orvo::IPPTWebPage& p) { p.snapshotCallback(path); });
}

void QuiraWebPage::onLoadEnd(const Orvo::PPTPageInfo& i) {
  if (m_callback) m_callback->onH5Inited(m_fileId, i.totalPages, i.width, i.height, i.initialized, i.isExternalH5);
}

void QuiraWebPage::onPageChanged(const Orvo::PPTProgressInfo& p) {
  if (m_callback) m_callback->onH5Progress(m_fileId, p.page, p.step, p.stepValid, p.actionType);
}

void QuiraWebPage::onMediaState(const Orvo::PPTMediaState& s) {
  if (m_callback) m_callback->onH5MediaState(m_fileId, s.selector, s.isPlaying, s.position);
}

void QuiraWebPage::onSnapshot(const std::string& path) {
  if (m_callback) m_callback->onH5Snapshot(m_fileId, path);
}

void QuiraWebPage::onCustomMessage(const std::string& message) {
  if (m_callback) m_callback->onH5CustomMessage(m_fileId, message);
}

void QuiraWebPage::onPageRects(const std::vector<Orvo::PageRectI>& rects, std::int64_t value, std::int32_t a,
                               std::int32_t b) {
  if (!m_callback) return;
  std::vector<QzRect> out;
  out.reserve(rects.size());
  for (const auto& r : rects) {
    out.push_back(QzRect{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                         static_cast<float>(r.bottom)});
  }
  m_callback->onH5PageRects(m_fileId, out, value, a, b);
}

void QuiraWebPage::OnAudioStreamStarted() {
  if (m_callback) m_callback->onH5AudioStreamStarted(m_fileId);
}

void QuiraWebPage::onAudioStreamData(std::int64_t a, std::int32_t b, std::int64_t c) {
  if (m_callback) m_callback->onH5AudioStreamData(m_fileId, a, b, c);
}

void QuiraWebPage::OnAudioStreamStopped() {
  if (m_callback) m_callback->onH5AudioStreamStopped(m_fileId);
}

}  // namespace quira
