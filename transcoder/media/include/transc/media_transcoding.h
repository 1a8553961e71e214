// The media dispatch of a transcoding job, as the job uses it: prepared by init, handed every
// block on the job thread, finished once. Its definition is linked in: the program links the real
// one (transcoder/media/dispatch), the job's tests a double.
//
// Threading: init, pushBlock and finish on the job thread; wakeUp from any thread (it releases a
// job thread blocked inside pushBlock); stop after the job thread has ended. The finish task runs
// once, on the writer thread or, when no output opened, on the thread that called finish (the
// dispatch's own intake thread, when it runs one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transc/recording_file.h"

struct OutputParameters {
  uint32_t canvasWidth = 0;
  uint32_t canvasHeight = 0;
  uint32_t canvasExtra = 0;  // the header's byte 26
  uint8_t audioFormat = 0;   // the header's byte 27
  std::string outputPath;
};

// The whiteboard engine's image cache of a job: the output path up to its last "/" or backslash
// followed by "/cache/"; "./cache/" for a bare file name. The dispatch makes the folder when the
// job's first whiteboard block arrives.
std::string imageCacheFolder(const std::string& outputPath);

class MediaTranscoding {
 public:
  MediaTranscoding();
  ~MediaTranscoding();
  MediaTranscoding(const MediaTranscoding&) = delete;
  MediaTranscoding& operator=(const MediaTranscoding&) = delete;

  // False when outputPath is empty. ownIntakeThread starts the dispatch's own intake thread.
  bool init(const OutputParameters& parameters, bool ownIntakeThread);
  // Without the dispatch's own intake thread: handles one block (its payload may be moved out);
  // false only when opening the output failed. With it: queues a copy for that thread and is
  // always true; an output that failed to open then shows in outputOpened once finished.
  bool pushBlock(orvortc::RecordingBlock& block);
  // Flushes and closes the output, then runs finishTask once.
  void finish(std::function<void()> finishTask);
  // Releases a thread that waits inside pushBlock.
  void wakeUp();
  // Stops the dispatch's threads and returns it to its state after construction.
  void stop();

  // About the job that last finished: whether an output file was opened, and whether it was
  // opened, written and closed without any error. The job deletes its input only on the latter.
  bool outputOpened() const;
  bool outputComplete() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
