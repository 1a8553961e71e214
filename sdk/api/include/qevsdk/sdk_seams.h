// Narrow seams through which the API object reaches the document subsystem, which registers its
// implementation at SDK start. Without one each call logs once and does nothing.
//
// Threading: register before InitSDK (or on the UI thread); calls come on the UI thread.
#pragma once

#include <string>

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
};

namespace qev::sdk {
// Borrowed; null removes it.
void SetDocumentSeam(IQevDocumentSeam* seam);
IQevDocumentSeam* GetDocumentSeam();
}  // namespace qev::sdk
