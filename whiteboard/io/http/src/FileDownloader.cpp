#include "quira/FileDownloader.h"

#include "quira/QuiraLogWriter.h"
#include "rtthreadmanager.h"

namespace quira {

namespace {

// Reaches the downloader only when something is queued, so merely installing the seam starts no
// network framework.
class DownloaderQueue final : public IQuiraDownloadQueue {
public:
  bool push(DownloadFileItem&& item, int timeoutMs, int priority) override {
    return FileDownloader::instance().push(std::move(item), timeoutMs, priority);
  }
};

}  // namespace

FileDownloader& FileDownloader::instance() {
  // The framework's exit handler is registered by its first use; doing that before this static is
  // made puts the downloader's destruction ahead of the framework's.
  static const bool framework = CRtThreadManager::Instance() != nullptr;
  (void)framework;
  static FileDownloader downloader;
  return downloader;
}

IQuiraDownloadQueue& FileDownloader::queue() {
  static DownloaderQueue q;
  return q;
}

FileDownloader::FileDownloader() : m_request(std::make_unique<HttpRequest>()) {}

FileDownloader::~FileDownloader() {
  stop();
  if (m_request) {
    m_request->close();
    m_request.reset();
  }
}

bool FileDownloader::execute(DownloadFileItem item) { return doDownload(item); }

void FileDownloader::onDone(DownloadFileItem&) { m_request->close(); }

void FileDownloader::onFailed(DownloadFileItem& item, const std::string& reason) {
  // `close` waits for a handler in progress and silences later ones: after it, `m_answered` tells
  // whether the item's answer or error was reported as its time-out fired.
  m_request->close();
  if (m_answered.load()) {
    QUIRA_LOG(3, "FileDownloader::onFailed, answered as the time-out fired, " << reason << " not reported, url="
                     << urlForLog(item.url));
    return;
  }
  if (item.onFailure) item.onFailure(reason);
}

bool FileDownloader::doDownload(DownloadFileItem& item) {
  QUIRA_LOG(3, "FileDownloader::doDownload, url=" << urlForLog(item.url));
  auto onSuccess = std::move(item.onSuccess);
  auto onFailure = item.onFailure;
  auto onDomainResult = item.onDomainResult;
  m_answered.store(false);
  m_request->setOnComplete([this, onSuccess, onFailure, onDomainResult](int status, const HttpRequest::Headers&,
                                                                         const std::string& body) {
    m_answered.store(true);
    if (m_request->isDomainSwitched() && onDomainResult) onDomainResult(true);
    if (status < 200 || status > 299) {
      QUIRA_LOG(2, "FileDownloader::doDownload, status=" << status);
      if (onFailure) onFailure("failed status: " + std::to_string(status));
      complete();
      return;
    }
    std::vector<std::uint8_t> bytes(body.begin(), body.end());
    if (onSuccess) onSuccess(std::move(bytes));
    onDownloadComplete(0);
  });
  const std::string url = item.url;
  m_request->setOnError([this, url, onFailure, onDomainResult](int code, const std::string& message) {
    m_answered.store(true);
    QUIRA_LOG(2, "FileDownloader::doDownload, url=" << urlForLog(url) << ", error=" << code << ", msg=" << message);
    if (onFailure) onFailure("network error: " + message);
    if (m_request->isDomainSwitched() && onDomainResult) onDomainResult(false);
    complete();
  });
  m_request->setDomain(item.domain, item.backDomain);
  m_request->setMaxResponseBytes(getQuiraDownloadMaxBytes());
  if (!m_request->request("GET", item.url, std::string())) {
    QUIRA_LOG(2, "FileDownloader::doDownload, failed to open request, url=" << urlForLog(item.url));
    return false;
  }
  return true;
}

void FileDownloader::onDownloadComplete(int result) {
  if (result == 0) QUIRA_LOG(3, "FileDownloader::onDownloadComplete, success");
  complete();
}

}  // namespace quira
