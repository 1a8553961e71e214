#include "transc/media_transcoding.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>

#include "transc/audio_transcoding.h"
#include "transc/event_handling.h"
#include "transc/mp4_writer.h"
#include "transc/transcoder_log.h"
#include "transc/video_transcoding.h"
#include "transc/voz_event_thread.h"
#include "transc/whiteboard_decoder.h"
#include "quira/QuiraImageMgr.h"

std::string imageCacheFolder(const std::string& outputPath) {
  const std::size_t cut = outputPath.find_last_of("/\\");
  // A bare file name lies in the working folder: the name itself is the file, never a folder.
  return (cut == std::string::npos ? std::string(".") : outputPath.substr(0, cut)) + "/cache/";
}

struct MediaTranscoding::Impl {
  ktc::AudioTranscoding audio;
  ktc::VideoTranscoding video;
  orvortc::AudioFormat audioFormat;
  uint32_t canvasWidth = 0;
  uint32_t canvasHeight = 0;
  uint32_t canvasExtra = 0;
  std::string outputPath;
  std::string cacheFolder;
  bool cacheFolderMade = false;
  bool outputPending = true;
  std::atomic<bool> audioFlushed{true};
  std::atomic<bool> videoFlushed{true};
  VozEventThread intakeThread;
  VozEventThread writerThread;
  Mp4Writer writer;
  std::mutex intakeLock;
  std::list<orvortc::RecordingBlock> intake;
  std::size_t intakeCount = 0;
  std::function<void()> finishTask;
  std::condition_variable intakeDrained;
  // What the job reads at its end: set on the job thread and the writer thread, read on the
  // writer thread (the finish task) or after it stopped.
  std::atomic<bool> opened{false};
  std::atomic<bool> writeFailed{false};
  std::atomic<bool> closedClean{false};

  bool handleBlock(orvortc::RecordingBlock& block);
  void makeCacheFolder();
  bool openOutput(uint32_t timestamp);
  void finish(std::function<void()> task);
  void videoDone();
  void closeStep();
  void runFinishTask();
  void drainIntake();
};

bool MediaTranscoding::Impl::handleBlock(orvortc::RecordingBlock& block) {
  switch (block.type) {
    case orvortc::kBlockAudio:
    case orvortc::kBlockVideo:
    case orvortc::kBlockScreen:
    case orvortc::kBlockWhiteboard:
      // Cleared first: a failed opening is not retried.
      if (outputPending) {
        outputPending = false;
        if (!openOutput(block.timestamp)) return false;
      }
      if (block.type == orvortc::kBlockAudio) {
        audio.handleBlock(block);
      } else {
        // Only for a job whose output opened: a failed one leaves nothing behind.
        if (block.type == orvortc::kBlockWhiteboard && opened) makeCacheFolder();
        video.handleBlock(block);
      }
      return true;
    case orvortc::kBlockEvent:
      orvortc::handleEventBlock(block, audioFormat, video);
      // The video takes a pause off its time line; the audio must drop the same time or the two
      // end apart by the length of every pause.
      if (block.payload.size() >= 2 && block.payload[0] == orvortc::kEventPauseResume) {
        if (block.payload[1] != 0) {
          audio.onPaused(block.timestamp);
        } else {
          audio.onResumed(block.timestamp);
        }
      }
      return true;
    default:
      return true;
  }
}

// Made with the job's first board, so that a recording without one leaves no empty folder; the
// image manager writes into it and does not make it.
void MediaTranscoding::Impl::makeCacheFolder() {
  if (cacheFolderMade) return;
  cacheFolderMade = true;
  std::error_code error;
  std::filesystem::create_directories(cacheFolder, error);
  if (error) {
    TRANSC_LOG(transc::kLogWarn, "MediaTranscoding, no image cache folder " << cacheFolder << ": " << error.message()
                                     << ", this=" << this);
  }
}

bool MediaTranscoding::Impl::openOutput(uint32_t timestamp) {
  if (!audio.init(audioFormat)) return false;
  AVCodecContext* audioContext = audio.getEncoderContext();
  if (!audioContext) return false;
  audio.setStartTimestamp(timestamp);
  if (!video.init({static_cast<int32_t>(canvasWidth), static_cast<int32_t>(canvasHeight)})) return false;
  AVCodecContext* videoContext = video.getEncoderContext();
  if (!videoContext) return false;
  video.setStartTimestamp(static_cast<int32_t>(timestamp));
  if (!writer.open(outputPath, audioContext, videoContext)) return false;
  opened = true;
  writerThread.start("transc-writer");
  audioFlushed = false;
  videoFlushed = false;
  audio.setPacketCallback([this](std::vector<SharedPacket>&& packets) {
    writerThread.loop().post([this, packets = std::move(packets)] {
      if (!writer.writeAudioPackets(packets)) writeFailed = true;
    });
  });
  video.start([this](std::vector<SharedPacket>&& packets, bool) {
    writerThread.loop().post([this, packets = std::move(packets)] {
      if (!writer.writeVideoPackets(packets)) writeFailed = true;
    });
  });
  return true;
}

void MediaTranscoding::Impl::finish(std::function<void()> task) {
  if (intakeThread.running() && !intakeThread.loop().isOnLoopThread()) {
    intakeThread.loop().post([this, task = std::move(task)]() mutable { finish(std::move(task)); });
    return;
  }
  finishTask = std::move(task);
  if (audioFlushed && videoFlushed) {
    // The output never opened: nothing to flush, write or close.
    runFinishTask();
    return;
  }
  audio.flush([this] {
    audioFlushed = true;
    if (videoFlushed) writerThread.loop().post([this] { closeStep(); });
  });
  video.flush([this] { videoDone(); });
}

void MediaTranscoding::Impl::videoDone() {
  if (intakeThread.running() && !intakeThread.loop().isOnLoopThread()) {
    intakeThread.loop().post([this] { videoDone(); });
    return;
  }
  videoFlushed = true;
  if (audioFlushed) writerThread.loop().post([this] { closeStep(); });
}

void MediaTranscoding::Impl::closeStep() {
  closedClean = writer.close() && !writer.failed();
  runFinishTask();
}

void MediaTranscoding::Impl::runFinishTask() {
  // Taken out first: the task may stop this dispatch, or init and finish it again, while it runs.
  std::function<void()> task = std::move(finishTask);
  finishTask = nullptr;
  if (task) task();
}

void MediaTranscoding::Impl::drainIntake() {
  std::list<orvortc::RecordingBlock> taken;
  {
    std::lock_guard<std::mutex> lock(intakeLock);
    taken.swap(intake);
    const std::size_t count = intakeCount;
    intakeCount = 0;
    if (count >= 30) intakeDrained.notify_all();
  }
  for (orvortc::RecordingBlock& block : taken) handleBlock(block);
}

MediaTranscoding::MediaTranscoding() : impl_(std::make_unique<Impl>()) {
  impl_->intakeThread.setStartCallback([this] { impl_->drainIntake(); });
}

MediaTranscoding::~MediaTranscoding() { stop(); }

bool MediaTranscoding::init(const OutputParameters& parameters, bool ownIntakeThread) {
  if (parameters.outputPath.empty()) return false;
  impl_->canvasWidth = parameters.canvasWidth;
  impl_->canvasHeight = parameters.canvasHeight;
  impl_->canvasExtra = parameters.canvasExtra;
  impl_->outputPath = parameters.outputPath;
  impl_->audioFormat.audioFormat = parameters.audioFormat;
  impl_->opened = false;
  impl_->writeFailed = false;
  impl_->closedClean = false;
  // Where the whiteboard engine keeps the images it downloads for this job.
  impl_->cacheFolder = imageCacheFolder(parameters.outputPath);
  impl_->cacheFolderMade = false;
  TRANSC_LOG(transc::kLogInfo, "MediaTranscoding::init, output=" << impl_->outputPath
                                   << ", cache=" << impl_->cacheFolder << ", this=" << this);
  ktc::WhiteboardDecoder::getSharedImageManager()->setLocalTempPath(impl_->cacheFolder.c_str());
  if (ownIntakeThread) impl_->intakeThread.start("transc-media");
  return true;
}

bool MediaTranscoding::pushBlock(orvortc::RecordingBlock& block) {
  if (!impl_->intakeThread.running()) return impl_->handleBlock(block);
  std::size_t reached = 0;
  {
    std::unique_lock<std::mutex> lock(impl_->intakeLock);
    impl_->intake.push_back(block);
    impl_->intake.back().payload = std::move(block.payload);
    reached = ++impl_->intakeCount;
    if (reached >= 30) {
      impl_->intakeDrained.wait(lock, [this] {
        return impl_->intakeCount == 0 || !impl_->intakeThread.running();
      });
    }
  }
  if (reached == 1) impl_->intakeThread.loop().post([this] { impl_->drainIntake(); });
  return true;
}

void MediaTranscoding::finish(std::function<void()> finishTask) { impl_->finish(std::move(finishTask)); }

void MediaTranscoding::wakeUp() { impl_->video.stop(); }

void MediaTranscoding::stop() {
  impl_->video.stop();
  if (impl_->intakeThread.running()) {
    impl_->intakeThread.stop();
    std::lock_guard<std::mutex> lock(impl_->intakeLock);
    impl_->intakeDrained.notify_all();
  }
  impl_->audio.clearPacketCallback();
  impl_->video.stopWorkers();
  impl_->writerThread.stop();
  impl_->audio.release();
  impl_->video.release();
  impl_->writer.reset();
  impl_->finishTask = nullptr;
  impl_->audioFormat = orvortc::AudioFormat{};
  impl_->canvasWidth = impl_->canvasHeight = impl_->canvasExtra = 0;
  impl_->outputPending = true;
  impl_->audioFlushed = true;
  impl_->videoFlushed = true;
  {
    std::lock_guard<std::mutex> lock(impl_->intakeLock);
    impl_->intake.clear();
    impl_->intakeCount = 0;
  }
}

bool MediaTranscoding::outputOpened() const { return impl_->opened; }

bool MediaTranscoding::outputComplete() const {
  return impl_->opened && !impl_->writeFailed && impl_->closedClean;
}
