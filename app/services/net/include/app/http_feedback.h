// The pages' uploads: the user's feedback (text, screenshots and a week of logs to the page's URL)
// and a support retrieval (the logs and dumps of a date range, signed, to the page's URL or the
// enabled crash server), with the log packer they share.
//
// Threading: each object on one worker thread. Each upload (object) works in a folder of its own,
// "upload_XXXXXX" (0700) in the program folder, that holds its screenshots, its staging folder and
// its archive and goes with it: uploads running at once never share a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/http_request.h"

// Packs the dumps, application, SDK and engine logs (of moduleDir and the local application data)
// created between beginDate and endDate ("Y-M-D", both days whole) into workDir + archiveName
// through workDir + "feedback"; whether the archive was written (false for an empty workDir). Both
// folders end in a separator. Nothing here changes the current folder.
bool ZipAppointedRangeDateCrashInfoInHttpFeedback(const std::string& moduleDir, const std::string& workDir,
                                                  const std::string& archiveName, const std::string& beginDate,
                                                  const std::string& endDate);
// Copies the files of pattern created in the range from sourceDir to destDir (replacing, no link
// followed) and appends each copy's path to copied.
void CopyAppointedRangeDateFileToCrashDirInHttpFeedback(const std::string& sourceDir, const std::string& destDir,
                                                        const std::string& pattern, std::vector<std::string>& copied,
                                                        const std::string& beginDate, const std::string& endDate);
// Base64 of text (at most length characters, up to its terminating zero) into out, at most
// capacity bytes. 0 with *outLength set; -1 for a missing argument, a length of 0 or less, a
// character outside the alphabet, or output beyond capacity; -2 for a length not a multiple of 4.
int DecodeBase64Buffer(const char* text, int length, unsigned char* out, std::size_t capacity, int* outLength);

class HttpFeedback : public HttpRequest {
 public:
  HttpFeedback() = default;
  // Deletes the screenshots and the log archive it made, with its folder.
  ~HttpFeedback() override;
  HttpFeedback(const HttpFeedback&) = delete;
  HttpFeedback& operator=(const HttpFeedback&) = delete;

  // Reads the page's feedback, writes its screenshots into its folder and packs the logs of the
  // last seven days there; a text that is not JSON leaves everything empty.
  void AssembleFeedbackData(const std::string& json);
  // The server's answer, or the client's error text.
  std::string SendFeedback();
  bool ZipFeedbackLogs(const std::string& archiveName);

  // Packs and uploads a support retrieval, then deletes its folder; nothing is answered.
  void RetrievalCrashLogInHttpFeedback(const std::string& json);
  // Accepted: JSON, not null, without a "code" member (or a null one).
  static bool CheckSendState(const std::string& reply);

  const std::vector<std::string>& ImageFiles() const { return imageFiles_; }
  const std::string& LogArchive() const { return logArchive_; }
  int Type() const { return type_; }

 private:
  int zone_ = 0;
  std::string vendor_, token_, version_, lng_;
  int type_ = -1;
  std::string devID_, devType_, sysVersion_, content_, contactCode_, uri_;
  // This upload's folder, made at its first use; empty until then or when it cannot be made.
  const std::string& WorkFolder();

  std::string workDir_;
  std::vector<std::string> imageFiles_;  // full paths in workDir_
  std::string logArchive_;               // full path in workDir_
  const std::string imageBase_ = "ZmVlZGJhY2s";
};
