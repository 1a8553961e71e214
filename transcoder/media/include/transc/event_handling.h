// How the dispatch applies one event block: layout mode, active speakers, pause and resume, and
// current speaker go to the video unit; an audio format is stored for the audio unit (which copies
// it when the output opens). Event blocks never fail the job: short or malformed bodies are
// ignored. MediaTranscoding::handleEventBlock calls this with its audioFormat and video unit.
//
// `VideoUnit` has onRecordingLayoutUpdated(mode), onActiveSpeakersUpdated(vector<u64>&&),
// onPaused(ts), onResumed(ts) and onSpeakerUpdated(userId).
//
// Threading: runs on the thread that handles blocks.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "transc/recording_event.h"
#include "transc/recording_file.h"
#include "transc/transcoder_log.h"

namespace orvortc {

template <class VideoUnit>
void handleEventBlock(const RecordingBlock& block, AudioFormat& audioFormat, VideoUnit& video) {
  const std::vector<uint8_t>& p = block.payload;
  if (p.empty()) return;
  const uint8_t type = p[0];
  ByteReader reader(p.data() + 1, p.size() - 1);
  switch (type) {
    case kEventLayoutUpdate: {
      if (p.size() < 2) return;
      const int mode = p[1];
      TRANSC_LOG(transc::kLogInfo, "MediaTranscoding::handleEventBlock, layout=" << mode);
      video.onRecordingLayoutUpdated(mode);
      return;
    }
    case kEventAslUpdate: {
      AslUpdateEvent event;
      if (event.parse(reader)) video.onActiveSpeakersUpdated(std::move(event.userIds));
      return;
    }
    case kEventPauseResume: {
      if (p.size() < 2) return;
      const bool paused = p[1] != 0;
      TRANSC_LOG(transc::kLogInfo, "MediaTranscoding::handleEventBlock, paused=" << (paused ? 1 : 0));
      if (paused) {
        video.onPaused(block.timestamp);
      } else {
        video.onResumed(block.timestamp);
      }
      return;
    }
    case kEventSpeakerUpdate: {
      uint64_t userId = 0;
      if (reader.readU64(userId)) video.onSpeakerUpdated(userId);
      return;
    }
    case kEventAudioFormatUpdate: {
      AudioFormatUpdateEvent event;
      if (!event.parse(reader)) return;
      // The mixer and the encoder work on two planes of planar float at an AAC rate; anything
      // else would be written outside the frames' planes, so the default stays.
      if (!isEncodableAudioFormat(event.format)) {
        TRANSC_LOG(transc::kLogError,
                   "MediaTranscoding::handleEventBlock, unsupported audio format, channels="
                       << static_cast<int>(event.format.channels)
                       << ", sampleRate=" << event.format.sampleRate
                       << ", sampleFormat=" << event.format.sampleFormat);
        return;
      }
      TRANSC_LOG(transc::kLogInfo, "MediaTranscoding::handleEventBlock, audioFormat="
                                       << static_cast<int>(event.format.audioFormat));
      audioFormat = event.format;
      return;
    }
    default:
      TRANSC_LOG(transc::kLogInfo,
                 "MediaTranscoding::handleEventBlock, unknown event: " << static_cast<int>(type));
      return;
  }
}

}  // namespace orvortc
