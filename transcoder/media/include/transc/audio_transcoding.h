// The audio unit of a job: one resampler and a short frame queue per source, one mixing step
// whenever a source gets three frames ahead, the mixed frames stamped with the output clock and
// encoded to AAC; encoded recordings are passed through packet by packet. A stretch without audio
// moves the output clock forward by its length, and the encoder fills it with silence.
//
// Threading: everything on the thread that handles blocks; clearPacketCallback and release after
// that thread has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "transc/aac_encoder.h"
#include "transc/audio_resampler.h"
#include "transc/frame_util.h"
#include "transc/recording_event.h"
#include "transc/recording_file.h"

class AudioMixer {
 public:
  // 0, or -1 for an empty batch or a sample format other than s16 or planar float. One frame is
  // handed back as it is; otherwise the output has the first frame's length.
  int mix(const std::vector<SharedFrame>& batch, SharedFrame& out);
};

namespace ktc {

class AudioTranscoding {
 public:
  AudioTranscoding();
  ~AudioTranscoding();
  AudioTranscoding(const AudioTranscoding&) = delete;
  AudioTranscoding& operator=(const AudioTranscoding&) = delete;

  bool init(const orvortc::AudioFormat& format);
  AVCodecContext* getEncoderContext();
  void setStartTimestamp(uint32_t ts);
  bool setPacketCallback(PacketCallback callback);
  bool handleBlock(const orvortc::RecordingBlock& block);
  void flush(std::function<void()> done);
  void clearPacketCallback();
  void release();
  void resetSyncTimestamp(uint32_t ts);
  // Moves the output clock to a block's time when the audio lags it: the gap is filled with
  // silence. The silence of a job is bounded by what the recording shows: kFreeGapMs plus as much
  // as the audio it really holds; the part of a jump past that is not output time (a discontinuity:
  // the sync point moves with it), so one block cannot claim hours or days of output.
  void syncOutPts(uint32_t ts);
  static constexpr int64_t kFreeGapMs = 15 * 60 * 1000;
  // A pause of the recording: the time from the pause to the resume is not output time, so the
  // resume moves the sync point forward by it (an audio block while paused ends the pause up to
  // its own time). A second pause keeps the first start; a resume without a pause does nothing.
  void onPaused(uint32_t ts);
  void onResumed(uint32_t ts);

  int64_t outPts() const { return outPts_; }

 private:
  void queueFrame(uint8_t sourceId, const orvortc::RecordingBlock& block);
  // The samples a source's converter still holds, queued after its frames.
  void flushResampler(uint8_t sourceId);
  void mixAndEncode(bool drainAll);
  // True when a block at `ts` lies more than kGapMs after the output that the queues will reach.
  bool lagsRecording(uint32_t ts, int64_t queued) const;
  static constexpr int64_t kGapMs = 100;

  std::unique_ptr<AudioMixer> mixer_;
  std::unordered_map<uint8_t, std::unique_ptr<AudioResampler>> resamplers_;
  std::unordered_map<uint8_t, std::list<SharedFrame>> queues_;
  std::unique_ptr<AudioEncoderHolder> encoder_;
  orvortc::AudioFormat format_;
  PacketCallback packetCallback_;
  uint32_t startTimestamp_ = 0;
  uint32_t syncTimestamp_ = 0;
  int64_t outPts_ = 0;
  int64_t sinceSync_ = 0;
  int64_t realSamples_ = 0;    // samples of the recording's audio that went out
  int64_t silentSamples_ = 0;  // samples of gaps filled with silence
  bool paused_ = false;
  uint32_t pauseStart_ = 0;
};

}  // namespace ktc
