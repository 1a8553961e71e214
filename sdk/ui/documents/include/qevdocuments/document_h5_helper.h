// The page's document commands: open a document (downloading it first when needed), restart the
// downloads the page saw running, and record a file the application saved after an upload.
// Results go to the host as document open results and download progress reports.
//
// Threading: UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qevdocuments/document_downloader.h"
#include "qevdocuments/document_info.h"

class IQevDocumentReports;

// Only documents are handed to their default program: a regular file whose extension is a
// document type, or an http(s) address. Anything else (scripts, programs, desktop entries) is
// refused, whoever named it.
bool IsOpenableDocumentFile(const std::string& path);
bool IsOpenableDocumentAddress(const std::string& url);
// Opens the target with the shell's "open" verb; false with the system error (ERROR_ACCESS_DENIED
// for a refused target).
bool OpenDocumentWithDefaultProgram(const std::string& target, bool isAddress, int* error);

class qevDocumentH5Helper final : public DocumentDownloadCallback {
 public:
  // reports: where events go at the time of the report (null: logged and dropped).
  qevDocumentH5Helper(qevDocumentInfoMgr& store, qevDocumentDownloaderMgr& downloads,
                      std::function<IQevDocumentReports*()> reports);
  // Leaves every download it listens to.
  ~qevDocumentH5Helper() override;
  qevDocumentH5Helper(const qevDocumentH5Helper&) = delete;
  qevDocumentH5Helper& operator=(const qevDocumentH5Helper&) = delete;

  void OpenFile(const std::string& json);
  void NotifyOpenDocList(const std::string& json);
  void UploadFileHadSaved(const std::string& savedPath, const std::string& json);

  void OnProgress(const std::string& id, int percent) override;
  void OnStateChanged(const std::string& id, int endState) override;
  void OnError(const std::string& id, int errorCode) override;

  size_t PendingCount() const { return pending_.size(); }

 private:
  void ReportOpen(const std::string& id, bool success, int error);
  void ReportProgress(const std::string& id, int progress, int state);

  qevDocumentInfoMgr& store_;
  qevDocumentDownloaderMgr& downloads_;
  std::function<IQevDocumentReports*()> reports_;
  std::vector<qevDocumentInfoPtr> pending_;
};
