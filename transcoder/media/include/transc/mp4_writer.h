// The output file: one container (chosen from the file name) with the audio stream at index 0 and
// the video stream at index 1, filled with packets already in their streams' time bases.
//
// Threading: open on the job thread before the writer thread starts; every later call on the
// writer thread, one at a time. No lock of its own.
#pragma once

#include <string>
#include <vector>

#include "transc/frame_util.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVOutputFormat;

class Mp4Writer {
 public:
  Mp4Writer() = default;
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Either context may be null (no such stream). A failure leaves what was made for reset.
  bool open(const std::string& path, AVCodecContext* audioContext, AVCodecContext* videoContext);
  // False when the container refused a packet; the failure is logged and kept for failed().
  bool writeAudioPackets(const std::vector<SharedPacket>& packets);
  bool writeVideoPackets(const std::vector<SharedPacket>& packets);
  // Writes the trailer and closes the file; false when either failed (logged, kept for failed()).
  // Without an open context it does nothing and answers true.
  bool close();
  // Frees the context without a trailer; the indices and the failure mark are cleared.
  void reset();

  // Whether a packet write, the trailer or the close failed since open: the file is not whole.
  bool failed() const { return failed_; }
  int audioStreamIndex() const { return audioStreamIndex_; }
  int videoStreamIndex() const { return videoStreamIndex_; }

 private:
  bool writePackets(const std::vector<SharedPacket>& packets, int streamIndex, const char* what);
  void freeContext();

  const AVOutputFormat* format_ = nullptr;
  AVFormatContext* context_ = nullptr;
  std::string path_;
  int audioStreamIndex_ = -1;
  int videoStreamIndex_ = -1;
  bool failed_ = false;
};
