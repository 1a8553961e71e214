// A recording's blocks as the job hands them to the media dispatch, one by one on the calling
// thread: audio, camera, screen and whiteboard blocks go to the audio and video units, event blocks
// to the event handling, and the MP4 is written and closed in a folder of the process's own.
#include <cstddef>
#include <cstdint>
#include <future>

#include "../fuzz_temp_dir.h"
#include "transc/media_transcoding.h"
#include "transc/recording_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvortc::RecordingMemoryFile file;
  file.openBuffer(data, size);
  orvortc::RecordingFileHeader header;
  if (!file.readHeader(header)) return 0;
  const std::filesystem::path dir = qevfuzz::FreshDir("transcoder_dispatch");
  OutputParameters parameters;
  parameters.canvasWidth = header.canvasWidth;
  parameters.canvasHeight = header.canvasHeight;
  parameters.canvasExtra = header.canvasExtra;
  parameters.audioFormat = header.audioFormat;
  parameters.outputPath = (dir / "out.mp4").string();
  MediaTranscoding media;
  if (!media.init(parameters, false)) return 0;
  orvortc::RecordingBlock block;
  while (file.readBlock(block)) {
    if (!media.pushBlock(block)) break;
  }
  std::promise<void> finished;
  media.finish([&finished] { finished.set_value(); });
  finished.get_future().wait();
  media.stop();
  return 0;
}
