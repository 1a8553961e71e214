#include "quira/QuiraWbControllerHelper.h"

#include <atomic>

namespace quira {

namespace {
std::atomic<IQuiraDownloadQueue*> g_downloadQueue{nullptr};
std::atomic<int> g_downloadTimeoutMs{10000};
std::atomic<std::uint32_t> g_downloadMaxBytes{kQuiraDownloadMaxBytes};
std::mutex g_uiMutex;
QuiraUIExecutorAttach g_uiAttach;
}  // namespace

void setQuiraDownloadQueue(IQuiraDownloadQueue* queue) { g_downloadQueue.store(queue); }
IQuiraDownloadQueue* getQuiraDownloadQueue() { return g_downloadQueue.load(); }
void setQuiraDownloadTimeout(int ms) { g_downloadTimeoutMs.store(ms); }
int getQuiraDownloadTimeout() { return g_downloadTimeoutMs.load(); }
void setQuiraDownloadMaxBytes(std::uint32_t bytes) { g_downloadMaxBytes.store(bytes); }
std::uint32_t getQuiraDownloadMaxBytes() { return g_downloadMaxBytes.load(); }

void setQuiraUIExecutorAttach(QuiraUIExecutorAttach attach) {
  std::lock_guard<std::mutex> lock(g_uiMutex);
  g_uiAttach = std::move(attach);
}

QuiraWbControllerHelper::QuiraWbControllerHelper() : impl_(std::make_shared<Impl>()) {}

void QuiraWbControllerHelper::Impl::setExecutor(Executor executor) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_executor = std::move(executor);
}

void QuiraWbControllerHelper::Impl::setDomainReporter(DomainReporter reporter) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_domainReporter = std::move(reporter);
}

void QuiraWbControllerHelper::Impl::post(Task task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_executor) m_executor([t = std::move(task)] { if (t) t(); });
}

void QuiraWbControllerHelper::Impl::post(const std::string& text, std::function<void(const std::string&)> fn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_executor) m_executor([text, f = std::move(fn)] { if (f) f(text); });
}

void QuiraWbControllerHelper::Impl::post(const std::vector<std::uint8_t>& bytes,
                                         std::function<void(const std::vector<std::uint8_t>&)> fn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_executor) m_executor([bytes, f = std::move(fn)] { if (f) f(bytes); });
}

void QuiraWbControllerHelper::Impl::post(std::vector<std::uint8_t>&& bytes,
                                         std::function<void(const std::vector<std::uint8_t>&)> fn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_executor) m_executor([b = std::move(bytes), f = std::move(fn)] { if (f) f(b); });
}

void QuiraWbControllerHelper::Impl::attachUIExecutor(void* window) {
  std::lock_guard<std::mutex> lock(g_uiMutex);
  if (g_uiAttach) g_uiAttach(window);
}

void QuiraWbControllerHelper::Impl::download(const std::string& url, const std::string& host,
                                             const std::string& backHost, int timeoutMs, int priority,
                                             std::function<void(const std::vector<std::uint8_t>&)> onData,
                                             std::function<void(const std::string&)> onFail) {
  std::weak_ptr<Impl> weak = weak_from_this();
  DownloadFileItem item;
  item.url = url;
  item.domain = host;
  item.backDomain = backHost;
  item.onSuccess = [weak, fn = std::move(onData)](std::vector<std::uint8_t> bytes) {
    if (auto self = weak.lock()) self->post(std::move(bytes), fn);
  };
  item.onFailure = [weak, fn = std::move(onFail)](const std::string& reason) {
    if (auto self = weak.lock()) self->post(reason, fn);
  };
  item.onDomainResult = [weak, url, host, backHost](bool ok) {
    if (auto self = weak.lock()) {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      if (self->m_domainReporter) self->m_domainReporter(url, host, backHost, ok);
    }
  };
  if (IQuiraDownloadQueue* queue = getQuiraDownloadQueue()) queue->push(std::move(item), timeoutMs, priority);
}

}  // namespace quira
