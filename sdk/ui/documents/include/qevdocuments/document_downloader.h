// Downloads of meeting documents into "<Downloads>/QEDownloadFile/<meeting>/<name>.<ext>" (or
// ".../uploadfile/<id>/..." for a document of no meeting), one transfer per file, followed by any
// number of listeners. Starts, completions and failures are recorded in the document store.
//
// Threading: UI thread only. Transfers run on threads of their own; their reports are posted to
// the UI thread (UiTaskDispatcher) and handled there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qevdocuments/document_info.h"
#include "qevsdk/file_downloader.h"

class qevDocumentInfoMgr;
class qevDocumentDownloaderMgr;

class DocumentDownloadCallback {
 public:
  virtual ~DocumentDownloadCallback() = default;
  virtual void OnProgress(const std::string& id, int percent) = 0;
  // endState: 0 cancelled, 1 stopped, 2 completed.
  virtual void OnStateChanged(const std::string& id, int endState) = 0;
  // errorCode: a FileDownloadError.
  virtual void OnError(const std::string& id, int errorCode) = 0;
};

// Copies each report of a transfer into a task for the UI thread: progress as downloaded * 100 /
// total, completed/stopped/cancelled as end states 2/1/0. Tasks for a manager that is gone are
// dropped.
class DownloaderCallback final : public IFileDownloaderCallback {
 public:
  DownloaderCallback(qevDocumentDownloaderMgr* mgr, std::weak_ptr<int> alive);
  void OnProgress(const std::string& path, uint64_t downloaded, uint64_t total) override;
  void OnCompleted(const std::string& path) override;
  void OnStopped(const std::string& path) override;
  void OnCancelled(const std::string& path) override;
  void OnError(const std::string& path, FileDownloadError error) override;

 private:
  void Post(std::function<void(qevDocumentDownloaderMgr*)> f);
  qevDocumentDownloaderMgr* const mgr_;
  const std::weak_ptr<int> alive_;
};

class qevDocumentDownloaderMgr {
 public:
  static constexpr int kProgressIntervalMs = 1000;

  static qevDocumentDownloaderMgr& Instance();

  explicit qevDocumentDownloaderMgr(qevDocumentInfoMgr& store);
  // Stops every transfer; reports still queued for this manager are dropped.
  ~qevDocumentDownloaderMgr();
  qevDocumentDownloaderMgr(const qevDocumentDownloaderMgr&) = delete;
  qevDocumentDownloaderMgr& operator=(const qevDocumentDownloaderMgr&) = delete;

  // Starts the document's download or joins the running one. A file already at the target path
  // ends it at once as completed (before this returns) when it matches the record's hash, or when
  // the record has none; a file that does not match is downloaded again from zero. A record with
  // a size takes no body larger than that size (the download fails with the network error).
  void StartDownload(const qevDocumentInfoPtr& info, DocumentDownloadCallback* listener);
  // Stops the download when the listener is its only one (the end still reaches the listener),
  // otherwise only the listener leaves.
  void StopDownload(const qevDocumentInfoPtr& info, DocumentDownloadCallback* listener);
  // The listener leaves; the download goes on and its end is still recorded.
  void RemoveCallback(const qevDocumentInfoPtr& info, DocumentDownloadCallback* listener);
  // Removes the listener from every download (a listener about to be destroyed).
  void RemoveCallbackEverywhere(DocumentDownloadCallback* listener);
  void StopAllDownloads();

  // Empty when a folder cannot be made. Every segment from the record is made safe; a second
  // document of the meeting with the same name and extension gets "<name>_<id>.<ext>".
  std::string GetDownloadPath(const qevDocumentInfoPtr& info);
  static std::string GetDownloadSystemDir();
  std::string GetDownloadUrl(const qevDocumentInfoPtr& info);

  // The reports of the transfers, on the UI thread.
  void OnProgress(const std::string& path, int percent);
  void OnStateChanged(const std::string& path, int endState);
  void OnError(const std::string& path, int errorCode);
  void HandleDownloaded(bool isError, const std::string& path, int endState, int errorCode);

  // Test view: the downloads registered.
  size_t DownloaderCount() const { return downloaders_.size(); }
  const std::shared_ptr<DownloaderCallback>& Callback() const { return callback_; }

 private:
  std::string FileName(const qevDocumentInfo& info, const std::string& folder);

  qevDocumentInfoMgr& store_;
  std::map<std::string, qevDocumentInfoPtr> docs_;
  std::map<std::string, std::vector<DocumentDownloadCallback*>> listeners_;
  std::map<std::string, std::shared_ptr<FileDownloader>> downloaders_;
  std::shared_ptr<int> alive_;
  std::shared_ptr<DownloaderCallback> callback_;
};
