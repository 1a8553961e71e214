// The bridge through which the controller reaches the engine: posting work to the engine's thread
// and queueing downloads. Any thread may call the setters and `post`; the executor runs while the
// helper's mutex is held, so it must queue the task, never run it in place. Copies share one Impl.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quira {

// One queued download; the request worker owns it once queued.
struct DownloadFileItem {
  std::string url;
  std::string domain;
  std::string backDomain;
  std::function<void(std::vector<std::uint8_t>)> onSuccess;  // the bytes are the callee's
  std::function<void(const std::string&)> onFailure;
  std::function<void(bool)> onDomainResult;
};

// The process-wide download queue seam (the file downloader). Returns false when the item is refused.
class IQuiraDownloadQueue {
public:
  virtual ~IQuiraDownloadQueue() = default;
  virtual bool push(DownloadFileItem&& item, int timeoutMs, int priority) = 0;
};
// Borrowed; must outlive every helper that queues on it. Null: downloads are dropped.
void setQuiraDownloadQueue(IQuiraDownloadQueue* queue);
IQuiraDownloadQueue* getQuiraDownloadQueue();

// Base time-out of whiteboard downloads in milliseconds, one value for the process (10000 at start);
// attempts wait a multiple of it.
void setQuiraDownloadTimeout(int ms);
int getQuiraDownloadTimeout();

// Largest answer of one whiteboard download in bytes, one value for the process (256 MiB at start,
// far above any slide, picture or document package); a longer answer fails as a network error.
constexpr std::uint32_t kQuiraDownloadMaxBytes = 256u << 20;
void setQuiraDownloadMaxBytes(std::uint32_t bytes);
std::uint32_t getQuiraDownloadMaxBytes();

// The UI executor that runs tasks on a window's thread belongs to the window side; this seam lets it
// be attached without the controller depending on it.
using QuiraUIExecutorAttach = std::function<void(void* window)>;
void setQuiraUIExecutorAttach(QuiraUIExecutorAttach attach);

class QuiraWbControllerHelper {
public:
  using Task = std::function<void()>;
  using Executor = std::function<void(Task)>;
  using DomainReporter = std::function<void(const std::string& url, const std::string& domain,
                                            const std::string& backDomain, bool ok)>;

  class Impl : public std::enable_shared_from_this<Impl> {
  public:
    void setExecutor(Executor executor);
    void setDomainReporter(DomainReporter reporter);
    void post(Task task);
    void post(const std::string& text, std::function<void(const std::string&)> fn);
    void post(const std::vector<std::uint8_t>& bytes, std::function<void(const std::vector<std::uint8_t>&)> fn);
    // The same, the bytes moved into the task rather than copied.
    void post(std::vector<std::uint8_t>&& bytes, std::function<void(const std::vector<std::uint8_t>&)> fn);
    void attachUIExecutor(void* window);
    void download(const std::string& url, const std::string& host, const std::string& backHost, int timeoutMs,
                  int priority, std::function<void(const std::vector<std::uint8_t>&)> onData,
                  std::function<void(const std::string&)> onFail);

  private:
    Executor m_executor;
    DomainReporter m_domainReporter;
    std::mutex m_mutex;
  };

  QuiraWbControllerHelper();
  void setExecutor(Executor executor) { impl_->setExecutor(std::move(executor)); }
  void setDomainReporter(DomainReporter reporter) { impl_->setDomainReporter(std::move(reporter)); }
  void post(Task task) { impl_->post(std::move(task)); }
  void post(const std::string& text, std::function<void(const std::string&)> fn) { impl_->post(text, std::move(fn)); }
  void post(const std::vector<std::uint8_t>& bytes, std::function<void(const std::vector<std::uint8_t>&)> fn) {
    impl_->post(bytes, std::move(fn));
  }
  void attachUIExecutor(void* window) { impl_->attachUIExecutor(window); }
  void download(const std::string& url, const std::string& host, const std::string& backHost, int timeoutMs,
                int priority, std::function<void(const std::vector<std::uint8_t>&)> onData,
                std::function<void(const std::string&)> onFail) {
    impl_->download(url, host, backHost, timeoutMs, priority, std::move(onData), std::move(onFail));
  }
  const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quira
