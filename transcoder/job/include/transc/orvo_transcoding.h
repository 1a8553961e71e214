// The transcoding job: turns one recording (or the first numbered part in a recording folder) into
// an MP4 file next to it. One object per process; transcodingStart/transcodingStop are the whole
// interface of the dialog.
//
// Threading: start and stop run on the caller's thread (the dialog's UI thread) and never
// concurrently with each other; stop blocks until the job thread has ended and the dispatch has
// stopped. Reports arrive on the job thread (progress) and on the thread on which the dispatch
// runs the finish task (end states); none arrives after stop has returned. A report may stop the
// job or start another: a stop inside a progress report lets the job thread go without an end
// report, and that thread touches nothing of the job once the report returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "transc/recording_file.h"

class MediaTranscoding;

// Report types: 1 progress (value = percent), 2 finished or stopped, 3 failed.
typedef void (*TranscodingCallback)(int32_t type, uint32_t value, void* user);

enum TranscodingReport : int32_t {
  kReportProgress = 1,
  kReportFinished = 2,
  kReportFailed = 3,
};

enum TranscodingState : int32_t {
  kStateIdle = 0,
  kStateRunning = 1,
  kStateFinished = 2,  // complete or stopped
  kStateFailed = 3,
};

extern "C" {
// 0 when the job started, -1 when it was refused. deleteInput != 0 deletes a recording whose MP4
// was written completely.
int transcodingStart(const char* path, TranscodingCallback callback, void* user, int deleteInput);
void transcodingStop();
}

class OrvoTranscoding {
 public:
  static OrvoTranscoding& instance();
  ~OrvoTranscoding();
  OrvoTranscoding(const OrvoTranscoding&) = delete;
  OrvoTranscoding& operator=(const OrvoTranscoding&) = delete;

  bool start(const std::string& path, TranscodingCallback callback, void* user, bool deleteInput);
  void stop();

  int32_t state() const { return state_.load(); }
  // "<file>: <reason>" of the last refused start; empty after a start that was not refused.
  const std::string& refusal() const { return refusal_; }

 private:
  OrvoTranscoding();
  bool startJob(const std::string& input);
  bool refuse(const std::string& path, const std::string& reason);
  void run(uint64_t job);
  void onFinish();

  orvortc::RecordingInputFile input_;
  orvortc::RecordingBlock block_;  // reused for every block
  std::string inputPath_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{true};
  std::atomic<uint64_t> job_{0};  // changed by each start and stop; the job thread runs for one value
  std::unique_ptr<MediaTranscoding> media_;
  std::atomic<int32_t> state_{kStateIdle};
  TranscodingCallback callback_ = nullptr;
  void* user_ = nullptr;
  uint32_t lastProgress_ = 0;
  bool deleteInput_ = false;
  bool cutRead_ = false;       // the read stopped inside its last block
  bool endedByStop_ = false;   // the read loop was left because of a stop
  std::string refusal_;
};

// Helpers of the job (paths are UTF-8).
bool isDirectory(const std::string& path);
bool isFile(const std::string& path);
// True when both names exist and name one file (the file system's own view: case, links).
bool sameFile(const std::string& a, const std::string& b);
// folder = text before the last "/" (else the last "\"); stem = the rest up to its last ".".
// Without a separator the folder is ".".
void splitPath(const std::string& path, std::string& folder, std::string& stem);
// Opens the folder in the desktop shell: here it hands the folder to the installed hook (by
// default one that logs it); nothing is started.
void openFolder(const std::string& path);
void setOpenFolderHook(std::function<void(const std::string&)> hook);
// Names the calling thread; the system keeps at most 15 bytes of it.
void setCurrentThreadName(const std::string& name);
