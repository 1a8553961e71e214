#include "quira/QuiraWbCourseware.h"

#include <cstring>

#include "Orvo/H5LogHook.h"
#include "quira/QuiraLogWriter.h"

namespace quira {

QuiraWbCourseware::QuiraWbCourseware(FactoryMaker makeFactory) : m_makeFactory(std::move(makeFactory)) {}

bool QuiraWbCourseware::init() {
  if (!m_factory) {
    Orvo::IProxyPPTWebPage* proxy = this;
    m_factory.reset(m_makeFactory ? m_makeFactory(proxy) : Orvo::createPPTWebPageFactory(proxy));
  }
  m_thread = std::make_unique<QuiraMsgThread>();
  m_thread->setOnThreadInit([this] { return onThreadInit(); });
  m_thread->setOnThreadCleanup([this] { onThreadCleanup(); });
  m_thread->init();
  QUIRA_LOG(3, "QuiraWbCourseware::QuiraWbCourseware, this = " << this);
  return true;
}

QuiraWbCourseware::~QuiraWbCourseware() {
  QUIRA_LOG(3, "QuiraWbCourseware::~QuiraWbCourseware, this = " << this);
  if (m_thread) {
    m_thread->stop();
    m_thread.reset();
  }
  // The thread has ended: pages still in the table let go of their H5/PPT pages before the
  // factory (and the web-render host behind them) goes.
  {
    std::lock_guard<std::mutex> lock(m_pagesMutex);
    for (auto& entry : m_pages) entry.second->detachPage();
    for (auto& page : m_closedAtCleanup) page->detachPage();
    m_closedAtCleanup.clear();
  }
  m_factory.reset();
  m_pages.clear();
}

bool QuiraWbCourseware::onThreadInit() {
  QUIRA_LOG(3, "QuiraWbCourseware::onThreadInit, this = " << this);
  return startup(std::string(), std::string());
}

void QuiraWbCourseware::onThreadCleanup() {
  QUIRA_LOG(3, "QuiraWbCourseware::onThreadCleanup, this = " << this);
  cleanup();
}

bool QuiraWbCourseware::startup(const std::string& param, const std::string& basePath) {
  Orvo::H5LogHook::instance().set([](std::int32_t level, std::int32_t, const char* text, std::uint64_t) {
    if (level < 1 || level > 5 || text == nullptr) return;
    if (getLevel() < level) return;
    const std::string line = getPrefix() + text;
    log(level, 0, line.c_str());
  });
  QUIRA_LOG(3, "QuiraWbCourseware::startup, this = " << this);
  if (!m_factory) return true;
  const bool ok = m_factory->startup(param, basePath);
  m_factory->setCallback(this);
  return ok;
}

bool QuiraWbCourseware::cleanup() {
  QUIRA_LOG(3, "QuiraWbCourseware::cleanup, this = " << this);
  std::lock_guard<std::mutex> lock(m_pagesMutex);
  for (auto& entry : m_pages) {
    std::shared_ptr<QuiraWebPage> page = entry.second;
    page->close();
    m_closedAtCleanup.push_back(std::move(page));
  }
  m_pages.clear();
  if (!m_factory) return true;
  m_factory->setCallback(nullptr);
  return m_factory->cleanup();
}

void QuiraWbCourseware::reserved() {
  if (m_factory) m_factory->reserved();
}

IQuiraWebPagePtr QuiraWbCourseware::openWebPage(const std::string& id, const std::string& url, void* container) {
  std::lock_guard<std::mutex> lock(m_pagesMutex);
  auto found = m_pages.find(id);
  if (found != m_pages.end()) return found->second;
  const std::size_t dash = id.rfind('-');
  auto page = std::make_shared<QuiraWebPage>(m_thread.get(), dash == std::string::npos ? id : id.substr(dash + 1));
  if (m_thread) {
    m_thread->post(
        [this, page, id, url, container] {
          QUIRA_LOG(3, "QuiraWbCourseware::openWebPage " << id << ",container=" << container);
          std::shared_ptr<Orvo::IPPTWebPage> h5;
          if (m_factory) {
            m_factory->openWebPage(h5, id, url, reinterpret_cast<std::uint64_t>(container), page.get());
          }
          if (h5) page->setPage(std::move(h5));
        },
        true);
  }
  m_pages[id] = page;
  return page;
}

void QuiraWbCourseware::closeWebPage(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_pagesMutex);
  auto found = m_pages.find(id);
  if (found == m_pages.end()) return;
  QUIRA_LOG(3, "QuiraWbCourseware::closeWebPage " << id);
  found->second->close();
  m_pages.erase(found);
}

void QuiraWbCourseware::urlCallback(const std::string& id, const std::string& url) {
  std::lock_guard<std::mutex> lock(m_pagesMutex);
  auto found = m_pages.find(id);
  if (found != m_pages.end()) found->second->urlCallback(url);
}

void QuiraWbCourseware::snapshotCallback(const std::string& id, const std::string& path) {
  std::lock_guard<std::mutex> lock(m_pagesMutex);
  auto found = m_pages.find(id);
  if (found != m_pages.end()) found->second->snapshotCallback(path);
}

void QuiraWbCourseware::onStartup() {
  QUIRA_LOG(3, "QuiraWbCourseware::onStartup, this = " << this);
  if (m_thread) m_thread->wakeUp();
}

IQuiraCourseWare* createQuiraWbCourseWare(std::string, std::string) {
  QUIRA_LOG(3, "createQuiraWbCourseWare");
  auto* courseware = new QuiraWbCourseware();
  courseware->init();
  return courseware;
}

void destroyQuiraWbCourseWare(IQuiraCourseWare*& courseWare) {
  QUIRA_LOG(3, "destroyQuiraWbCourseWare");
  if (courseWare != nullptr) {
    delete courseWare;
    courseWare = nullptr;
  }
}

}  // namespace quira
