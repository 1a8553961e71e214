// Narrow seams through which the API object reaches the document subsystem, which registers its
// implementation at SDK start. Without one each call logs once and does nothing.
//
// Threading: register before InitSDK (or on the UI thread); calls come on the UI thread.
#pragma once

#include <memory>
#include <string>

namespace qev::mainui {
class qevMainChild;
}

// What the document subsystem reports back to the host through the API object (events 22 and 21).
class IQevDocumentReports {
 public:
  virtual ~IQevDocumentReports() = default;
  virtual void NotifyDocDownloadProgress(const std::string& docCode, int progress, int state) = 0;
  virtual void NotifyDocOpenResult(const std::string& docCode, bool success, int errorCode) = 0;
};

class IQevDocumentSeam {
 public:
  virtual ~IQevDocumentSeam() = default;
  // Stop and forget every document download.
  virtual void StopAllDownloads() = 0;
  // Empty the meeting's document cache.
  virtual void ClearMeetingDocuments() = 0;
  // Close the "document" database.
  virtual void CloseDatabase() = 0;
  // The host's document commands; texts are the document subsystem's JSON, passed unchanged.
  virtual void OpenFile(const std::string&) {}
  virtual void NotifyOpenDocList(const std::string&) {}
  virtual void DeleteDocumentInfo(const std::string& /*docCode*/) {}
  virtual void UploadFileHadSaved(const std::string& /*localPath*/, const std::string& /*descriptionJson*/) {}
  // The meeting's document cache. A record is the document subsystem's own, handed back to it
  // unopened; texts are its JSON.
  virtual std::shared_ptr<void> AddDocumentInfo(const std::string& /*documentJson*/) { return nullptr; }
  virtual void ResetDocumentList(const std::string& /*documentArrayJson*/) {}
  // The document window and the share-source chooser as the main window holds them.
  virtual void AddDocumentToWindow(qev::mainui::qevMainChild* /*documentWnd*/, const std::shared_ptr<void>& /*record*/) {}
  // `success` false: the window tells the user that the delete failed.
  virtual void RemoveDocumentFromWindow(qev::mainui::qevMainChild* /*documentWnd*/, bool /*success*/,
                                        const std::string& /*docCode*/) {}
  virtual void AddDocumentToChooser(qev::mainui::qevMainChild* /*chooser*/, const std::shared_ptr<void>& /*record*/) {}
  virtual void RemoveDocumentFromChooser(qev::mainui::qevMainChild* /*chooser*/, const std::string& /*docCode*/) {}
};

namespace qev::sdk {
// Borrowed; null removes it.
void SetDocumentSeam(IQevDocumentSeam* seam);
IQevDocumentSeam* GetDocumentSeam();
// The API object while it exists (null otherwise): where the document subsystem reports.
void SetDocumentReports(IQevDocumentReports* reports);
IQevDocumentReports* GetDocumentReports();
}  // namespace qev::sdk
