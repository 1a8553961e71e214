// The whiteboard's background downloader: one item at a time through one reused HTTP request.
// What to do with the bytes is the caller's business; nothing is kept on disk here.
//
// Threading: `push` from any thread; `execute`, `onDone` and `onFailed` run on the worker thread;
// the item's callbacks run on the request's task thread, so they must be safe to call from there.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "quira/HttpRequest.h"
#include "quira/QuiraWbControllerHelper.h"
#include "quira/RequestHandler.h"

namespace quira {

class FileDownloader : public RequestHandler<DownloadFileItem> {
public:
  // The process-wide downloader. It brings the network framework up first, so that its own exit
  // handler runs after the downloader is gone at process exit.
  static FileDownloader& instance();

  FileDownloader();
  ~FileDownloader() override;

  // Queues on the process-wide downloader; the controller's download seam.
  static IQuiraDownloadQueue& queue();

protected:
  bool execute(DownloadFileItem item) override;
  void onDone(DownloadFileItem& item) override;
  void onFailed(DownloadFileItem& item, const std::string& reason) override;

private:
  bool doDownload(DownloadFileItem& item);
  void onDownloadComplete(int result);

  std::unique_ptr<HttpRequest> m_request;
  // The running item's answer or error has been reported (set on the request's task thread, read
  // by the worker after `close`): a time-out that fires meanwhile reports nothing more.
  std::atomic<bool> m_answered{false};
};

}  // namespace quira
