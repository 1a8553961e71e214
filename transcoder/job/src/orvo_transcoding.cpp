#include "transc/orvo_transcoding.h"

#include <pthread.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "transc/media_transcoding.h"
#include "transc/transcoder_log.h"

OrvoTranscoding& OrvoTranscoding::instance() {
  static OrvoTranscoding job;
  return job;
}

OrvoTranscoding::OrvoTranscoding() : media_(std::make_unique<MediaTranscoding>()) {
  transc::installLogBridges();
}

OrvoTranscoding::~OrvoTranscoding() {
  stop();
  media_.reset();
  input_.close();
}

bool OrvoTranscoding::start(const std::string& path, TranscodingCallback callback, void* user,
                            bool deleteInput) {
  stop();
  refusal_.clear();
  TRANSC_LOG(transc::kLogInfo,
             "OrvoTranscoding::start, filePath=" << path << ", delete=" << (deleteInput ? 1 : 0));
  std::string input = path;
  if (isDirectory(path)) {
    input.clear();
    for (int i = 1; i <= 10; ++i) {
      char name[32];
      std::snprintf(name, sizeof(name), "/meeting_%02d.zqr", i);
      if (isFile(path + name)) {
        input = path + name;
        break;
      }
    }
    if (input.empty()) return refuse(path, "no recording in the folder (meeting_01.zqr ... meeting_10.zqr)");
  }
  callback_ = callback;
  user_ = user;
  deleteInput_ = deleteInput;
  return startJob(input);
}

bool OrvoTranscoding::refuse(const std::string& path, const std::string& reason) {
  refusal_ = path + ": " + reason;
  TRANSC_LOG(transc::kLogError, "OrvoTranscoding refused " << refusal_);
  return false;
}

bool OrvoTranscoding::startJob(const std::string& input) {
  if (!input_.open(input, std::ios_base::binary)) return refuse(input, "cannot be opened");
  const int64_t size = input_.measureSize();
  input_.fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
  input_.bytesConsumed = 0;
  orvortc::RecordingFileHeader header;
  if (!input_.readHeader(header)) {
    if (input_.bytesConsumed < orvortc::kRecordingHeaderSize) {
      return refuse(input, "short header (" + std::to_string(input_.bytesConsumed) + " of " +
                               std::to_string(orvortc::kRecordingHeaderSize) + " bytes)");
    }
    return refuse(input, "bad magic (not a recording)");
  }
  if (header.magic != orvortc::kRecordingMagic) return refuse(input, "bad magic (not a recording)");

  std::string folder, stem;
  splitPath(input, folder, stem);
  OutputParameters parameters;
  parameters.canvasWidth = header.canvasWidth;
  parameters.canvasHeight = header.canvasHeight;
  parameters.canvasExtra = header.canvasExtra;
  parameters.audioFormat = header.audioFormat;
  parameters.outputPath = folder + "/" + stem + ".mp4";
  // A recording whose own name is the output's (meeting.mp4; meeting.MP4 where the file system
  // ignores case; a link to it) would be truncated by the writer while it is read.
  if (sameFile(input, parameters.outputPath)) {
    return refuse(input, "the output " + parameters.outputPath + " is the recording itself");
  }
  if (!media_->init(parameters, false)) return refuse(input, "the output cannot be prepared");

  lastProgress_ = 0;
  inputPath_ = input;
  cutRead_ = false;
  endedByStop_ = false;
  state_ = kStateRunning;
  if (!running_.load()) {
    stopRequested_.store(false);
    running_.store(true);
    const uint64_t job = ++job_;
    thread_ = std::thread([this, job] {
      setCurrentThreadName("OrvoTranscodingThread");
      run(job);
      // A thread that a stop inside its report let go no longer speaks for the job.
      if (job_.load() == job) running_.store(false);
    });
  }
  return true;
}

void OrvoTranscoding::run(uint64_t job) {
  const uint64_t total = input_.fileSize;
  uint64_t nextLog = 10;
  bool refused = false;
  while (!stopRequested_.load()) {
    const uint64_t blockStart = input_.bytesConsumed;
    if (!input_.readBlock(block_)) {
      cutRead_ = input_.stoppedInsideBlock();
      if (!cutRead_ && input_.bytesConsumed != total) {
        TRANSC_LOG(transc::kLogError, "OrvoTranscoding failed " << inputPath_
                                          << ": damaged block at byte " << blockStart);
      }
      break;
    }
    if (!media_->pushBlock(block_)) {
      TRANSC_LOG(transc::kLogError, "OrvoTranscoding failed " << inputPath_
                                        << ": the output cannot be opened");
      state_ = kStateFailed;
      deleteInput_ = false;
      refused = true;
      break;
    }
    const uint64_t pct = total ? input_.bytesConsumed * 100 / total : 100;
    if (pct >= nextLog) {
      nextLog += 10;
      TRANSC_LOG(transc::kLogInfo, "OrvoTranscoding, processing " << pct << " %");
    }
    if (callback_ && pct != lastProgress_) {
      lastProgress_ = static_cast<uint32_t>(pct);
      callback_(kReportProgress, lastProgress_, user_);
      // A stop (or a new start) inside the report let this thread go: the input, the dispatch
      // and the state are no longer this job's.
      if (job_.load() != job) return;
    }
  }
  TRANSC_LOG(transc::kLogInfo,
             "OrvoTranscoding done, read=" << input_.bytesConsumed << ", total=" << total);
  if (!refused) {
    if (input_.bytesConsumed == total) {
      state_ = kStateFinished;
    } else {
      deleteInput_ = false;
      endedByStop_ = stopRequested_.load();
      state_ = endedByStop_ ? kStateFinished : kStateFailed;
    }
  }
  // A read that stopped inside a block lost that block: the recording is never deleted then.
  if (cutRead_) deleteInput_ = false;
  media_->finish([this] { onFinish(); });
}

void OrvoTranscoding::onFinish() {
  input_.close();
  // A complete read is a success only when the MP4 was opened, written and closed without an
  // error (a full disk must not read as done); only such an MP4 lets the input go.
  // A recording without media blocks opens no output: it is finished, with no MP4 and the input
  // kept.
  const bool opened = media_->outputOpened();
  if (state_ == kStateFinished && !endedByStop_ && opened && !media_->outputComplete()) {
    TRANSC_LOG(transc::kLogError, "OrvoTranscoding failed " << inputPath_
                                      << ": the MP4 file could not be written");
    state_ = kStateFailed;
  }
  if (state_ != kStateFinished || endedByStop_ || !media_->outputComplete()) deleteInput_ = false;
  TRANSC_LOG(transc::kLogInfo, "OrvoTranscoding finish, deleteFile=" << (deleteInput_ ? 1 : 0)
                                   << ", state=" << state_.load());
  if (deleteInput_ && !inputPath_.empty()) {
    std::error_code ec;
    std::filesystem::remove(inputPath_, ec);
  }
  std::string folder, stem;
  splitPath(inputPath_, folder, stem);
  if (!folder.empty()) openFolder(folder);
  if (callback_) callback_(state_.load(), 0, user_);
}

void OrvoTranscoding::stop() {
  stopRequested_.store(true);
  media_->wakeUp();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      // Inside a report on the job thread: the thread cannot be waited for, so it is let go.
      ++job_;
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  running_.store(false);
  media_->stop();
  callback_ = nullptr;
  user_ = nullptr;
  state_ = kStateIdle;
  input_.close();
}

int transcodingStart(const char* path, TranscodingCallback callback, void* user, int deleteInput) {
  return OrvoTranscoding::instance().start(path ? path : "", callback, user, deleteInput != 0) ? 0
                                                                                                : -1;
}

void transcodingStop() { OrvoTranscoding::instance().stop(); }
