#include "transc/mp4_writer.h"

#include "transc/transcoder_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

Mp4Writer::~Mp4Writer() { freeContext(); }

bool Mp4Writer::open(const std::string& path, AVCodecContext* audioContext,
                     AVCodecContext* videoContext) {
  format_ = av_guess_format(nullptr, path.c_str(), nullptr);
  if (!format_) {
    TRANSC_LOG(transc::kLogError, "Failed to define output format");
    return false;
  }
  int r = avformat_alloc_output_context2(&context_, format_, nullptr, path.c_str());
  if (r < 0) {
    TRANSC_LOG(transc::kLogError, "Failed to allocate output context, err=" << r);
    return false;
  }
  path_ = path;
  failed_ = false;
  bool globalHeader = (format_->flags & AVFMT_GLOBALHEADER) != 0;
  if (audioContext) {
    AVStream* stream = avformat_new_stream(context_, audioContext->codec);
    if (!stream) {
      TRANSC_LOG(transc::kLogError, "Failed to create audio stream");
      return false;
    }
    stream->id = 1;
    if (globalHeader) audioContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    avcodec_parameters_from_context(stream->codecpar, audioContext);
    audioStreamIndex_ = stream->index;
  }
  if (videoContext) {
    AVStream* stream = avformat_new_stream(context_, videoContext->codec);
    if (!stream) {
      TRANSC_LOG(transc::kLogError, "Failed to create video stream");
      return false;
    }
    stream->time_base = AVRational{1, 90000};
    if (globalHeader) videoContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    avcodec_parameters_from_context(stream->codecpar, videoContext);
    videoStreamIndex_ = stream->index;
  }
  if (!(format_->flags & AVFMT_NOFILE)) {
    r = avio_open(&context_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
      TRANSC_LOG(transc::kLogError, "Failed to open file, err=" << r);
      return false;
    }
  }
  r = avformat_write_header(context_, nullptr);
  if (r < 0) {
    TRANSC_LOG(transc::kLogError, "Failed to write header, err=" << r);
    return false;
  }
  av_dump_format(context_, 0, path.c_str(), 1);
  return true;
}

bool Mp4Writer::writePackets(const std::vector<SharedPacket>& packets, int streamIndex,
                             const char* what) {
  if (!context_ || streamIndex < 0) return packets.empty();
  bool ok = true;
  for (const SharedPacket& packet : packets) {
    if (!packet) continue;
    packet->stream_index = streamIndex;
    int r = av_interleaved_write_frame(context_, packet.get());
    // A refused packet (a full disk, an I/O error) leaves the file incomplete: the job must know.
    if (r < 0 && ok) {
      TRANSC_LOG(transc::kLogError, "Failed to write " << what << " packet, err=" << r);
      ok = false;
      failed_ = true;
    }
  }
  return ok;
}

bool Mp4Writer::writeAudioPackets(const std::vector<SharedPacket>& packets) {
  return writePackets(packets, audioStreamIndex_, "audio");
}

bool Mp4Writer::writeVideoPackets(const std::vector<SharedPacket>& packets) {
  return writePackets(packets, videoStreamIndex_, "video");
}

bool Mp4Writer::close() {
  if ((audioStreamIndex_ < 0 && videoStreamIndex_ < 0) || !context_) return true;
  bool ok = true;
  int r = av_write_trailer(context_);
  if (r < 0) {
    TRANSC_LOG(transc::kLogError, "Failed to write trailer, err=" << r);
    ok = false;
  }
  if (!(format_->flags & AVFMT_NOFILE)) {
    r = avio_closep(&context_->pb);
    if (r < 0) {
      TRANSC_LOG(transc::kLogError, "Failed to close file, err=" << r);
      ok = false;
    }
  }
  freeContext();
  if (!ok) failed_ = true;
  return ok;
}

void Mp4Writer::reset() {
  freeContext();
  audioStreamIndex_ = -1;
  videoStreamIndex_ = -1;
  failed_ = false;
}

void Mp4Writer::freeContext() {
  if (!context_) return;
  if (format_ && !(format_->flags & AVFMT_NOFILE) && context_->pb) avio_closep(&context_->pb);
  avformat_free_context(context_);
  context_ = nullptr;
}
