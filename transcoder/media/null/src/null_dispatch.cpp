// A dispatch that routes nothing: every block is accepted and dropped, no output is opened, and
// the finish task runs at once on the calling thread. Linked into the program until the media
// road supplies the real dispatch.
#include "transc/media_transcoding.h"

struct MediaTranscoding::Impl {
  std::string outputPath;
};

MediaTranscoding::MediaTranscoding() : impl_(std::make_unique<Impl>()) {}
MediaTranscoding::~MediaTranscoding() = default;

bool MediaTranscoding::init(const OutputParameters& parameters, bool) {
  if (parameters.outputPath.empty()) return false;
  impl_->outputPath = parameters.outputPath;
  return true;
}

bool MediaTranscoding::pushBlock(orvortc::RecordingBlock&) { return true; }

void MediaTranscoding::finish(std::function<void()> finishTask) {
  if (finishTask) finishTask();
}

void MediaTranscoding::wakeUp() {}
void MediaTranscoding::stop() {}
bool MediaTranscoding::outputOpened() const { return false; }
bool MediaTranscoding::outputComplete() const { return false; }
