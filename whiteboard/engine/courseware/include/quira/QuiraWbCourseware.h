// The engine's courseware service: one object per process that opens H5/PPT document pages through
// the page factory and runs all of their work on a message thread of its own, which also owns the
// web-render host's window and receives WebProcess's messages.
//
// Threading: open, close and the id-keyed callbacks come from the caller's thread and only post;
// page tasks, page events and the factory run on the courseware's thread. Destroy it from another
// thread than its own (stopping the thread waits for it).
// Lifetime: each posted task holds its page, so a page lives until its queued tasks have run.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Orvo/PPTWebPage.h"
#include "quira/QuiraMsgThread.h"
#include "quira/QuiraNeighbours.h"

namespace quira {

class QuiraWebPage : public IQuiraWebPage, public Orvo::IPPTWebPageCallback,
                     public std::enable_shared_from_this<QuiraWebPage> {
public:
  QuiraWebPage(QuiraMsgThread* thread, std::string fileId) : m_thread(thread), m_fileId(std::move(fileId)) {}
  ~QuiraWebPage() override { m_page.reset(); }

  // IQuiraWebPage
  void setCallback(Callback* cb) override { m_callback = cb; }
  void show() override;
  void hide() override;
  void close() override;
  void resize(int width, int height) override;
  void scale(float scale, float x, float y) override;
  void snapshot(const std::string& path, bool viewArea, int contentW, int contentH) override;
  void refresh() override;
  void setContentSize(int width, int height) override;
  void setUIResponse(bool on) override;
  void setExternal(bool on) override;
  void centerSlide(bool a, bool b) override;
  void jumpTo(int page, int step) override;
  void setMediaState(const std::string& selector, bool isPlaying, double position) override;
  void pauseAllMedias() override;
  void runTrigger(int) override {}
  void nextStep() override;
  void prevStep() override;
  void sendCustomMessage(const std::string& message) override;
  void urlCallback(const std::string& url) override;
  void snapshotCallback(const std::string& path) override;

  // Orvo::IPPTWebPageCallback
  void onLoadEnd(const Orvo::PPTPageInfo& info) override;
  void onPageChanged(const Orvo::PPTProgressInfo& progress) override;
  void onMediaState(const Orvo::PPTMediaState& state) override;
  void onTrigger(std::int32_t) override {}
  void onSnapshot(const std::string& path) override;
  void onCustomMessage(const std::string& message) override;
  void onPageRects(const std::vector<Orvo::PageRectI>& rects, std::int64_t value, std::int32_t a,
                   std::int32_t b) override;
  void OnAudioStreamStarted() override;
  void onAudioStreamData(std::int64_t a, std::int32_t b, std::int64_t c) override;
  void OnAudioStreamStopped() override;

  const std::string& fileId() const { return m_fileId; }
  // On the courseware's thread only: the H5/PPT page stored by the open task.
  void setPage(std::shared_ptr<Orvo::IPPTWebPage> page) { m_page = std::move(page); }
  // Drops the H5/PPT page and the thread once the courseware's thread has ended: a caller that
  // still holds the page then reaches neither.
  void detachPage() {
    m_thread = nullptr;
    m_page.reset();
  }

private:
  // Posts `log` (when not empty) and `op` on the H5/PPT page to the courseware's thread.
  void post(std::string log, std::function<void(Orvo::IPPTWebPage&)> op, bool thenDrop = false);

  std::atomic<QuiraMsgThread*> m_thread;
  std::shared_ptr<Orvo::IPPTWebPage> m_page;
  Callback* m_callback = nullptr;
  const std::string m_fileId;
};

class IQuiraCourseWareService : public IQuiraCourseWare {
public:
  virtual bool startup(const std::string& param, const std::string& basePath) = 0;
  virtual bool cleanup() = 0;
  virtual void setProxy(Orvo::IProxyPPTWebPage* proxy) = 0;
  virtual Orvo::IProxyPPTWebPage* getProxy() = 0;
  virtual void reserved() = 0;
  virtual void urlCallback(const std::string& id, const std::string& url) = 0;
  virtual void snapshotCallback(const std::string& id, const std::string& path) = 0;
};

class QuiraWbCourseware : public IQuiraCourseWareService,
                          public Orvo::IPPTWebPageFactoryCallback,
                          public Orvo::IProxyPPTWebPage {
public:
  using FactoryMaker = std::function<Orvo::IPPTWebPageFactory*(Orvo::IProxyPPTWebPage*)>;

  // `makeFactory` empty: the Windows page factory over the web-render host.
  explicit QuiraWbCourseware(FactoryMaker makeFactory = nullptr);
  ~QuiraWbCourseware() override;

  // Makes the factory and starts the thread; always true.
  bool init();

  bool startup(const std::string& param, const std::string& basePath) override;
  bool cleanup() override;
  void setProxy(Orvo::IProxyPPTWebPage* proxy) override { m_proxy = proxy; }
  Orvo::IProxyPPTWebPage* getProxy() override { return m_proxy; }
  void reserved() override;
  IQuiraWebPagePtr openWebPage(const std::string& id, const std::string& url, void* container) override;
  void closeWebPage(const std::string& id) override;
  void urlCallback(const std::string& id, const std::string& url) override;
  void snapshotCallback(const std::string& id, const std::string& path) override;

  void onStartup() override;

  void proxy1(const std::string& t) override { if (m_proxy) m_proxy->proxy1(t); }
  void proxy2(const std::string& t) override { if (m_proxy) m_proxy->proxy2(t); }
  void proxy3(const std::string& t) override { if (m_proxy) m_proxy->proxy3(t); }
  void proxy4(const std::string& t) override { if (m_proxy) m_proxy->proxy4(t); }
  void proxy5(const std::string& t) override { if (m_proxy) m_proxy->proxy5(t); }
  void proxy6(const std::string& t) override { if (m_proxy) m_proxy->proxy6(t); }
  void proxy7(const std::string& t) override { if (m_proxy) m_proxy->proxy7(t); }
  void proxy8(const std::string& t) override { if (m_proxy) m_proxy->proxy8(t); }
  void proxy9(const std::string& t) override { if (m_proxy) m_proxy->proxy9(t); }
  void proxy10(const std::string& t) override { if (m_proxy) m_proxy->proxy10(t); }

  QuiraMsgThread* thread() const { return m_thread.get(); }

private:
  bool onThreadInit();
  void onThreadCleanup();

  std::unique_ptr<QuiraMsgThread> m_thread;
  std::map<std::string, std::shared_ptr<QuiraWebPage>> m_pages;
  // Pages the thread's cleanup closed, detached with those still open once the thread has ended.
  std::vector<std::shared_ptr<QuiraWebPage>> m_closedAtCleanup;
  std::mutex m_pagesMutex;
  std::shared_ptr<Orvo::IPPTWebPageFactory> m_factory;
  Orvo::IProxyPPTWebPage* m_proxy = nullptr;
  FactoryMaker m_makeFactory;
};

// The process's courseware; both texts are unused.
IQuiraCourseWare* createQuiraWbCourseWare(std::string param, std::string basePath);
void destroyQuiraWbCourseWare(IQuiraCourseWare*& courseWare);

}  // namespace quira
