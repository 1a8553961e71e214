// Narrow seams through which the API object reaches the document subsystem, which registers its
// implementation at SDK start. Without one each call logs once and does nothing.
//
// Threading: register before InitSDK (or on the UI thread); calls come on the UI thread.
#pragma once

class IQevDocumentSeam {
 public:
  virtual ~IQevDocumentSeam() = default;
  // Stop and forget every document download.
  virtual void StopAllDownloads() = 0;
  // Empty the meeting's document cache.
  virtual void ClearMeetingDocuments() = 0;
  // Close the "document" database.
  virtual void CloseDatabase() = 0;
};

namespace qev::sdk {
// Borrowed; null removes it.
void SetDocumentSeam(IQevDocumentSeam* seam);
IQevDocumentSeam* GetDocumentSeam();
}  // namespace qev::sdk
