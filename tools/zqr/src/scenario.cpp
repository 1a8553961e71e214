#include "zqr/scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace zqr {

namespace {

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

struct Entry {
  uint64_t sortTime;  // position in the file
  uint32_t order;     // keeps the order of equal times stable across sources
  uint8_t type;
  uint32_t timestamp;
  Bytes body;
};

void put16le(std::ofstream& f, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  f.write(b, 2);
}
void put32le(std::ofstream& f, uint32_t v) {
  for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool writeWav(const std::string& path, uint32_t rate, uint8_t channels, const Bytes& samples) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write("RIFF", 4);
  put32le(f, static_cast<uint32_t>(36 + samples.size()));
  f.write("WAVEfmt ", 8);
  put32le(f, 16);
  put16le(f, 1);
  put16le(f, channels);
  put32le(f, rate);
  put32le(f, rate * channels * 2);
  put16le(f, static_cast<uint16_t>(channels * 2));
  put16le(f, 16);
  f.write("data", 4);
  put32le(f, static_cast<uint32_t>(samples.size()));
  f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  return static_cast<bool>(f);
}

bool inGap(const std::vector<std::pair<uint32_t, uint32_t>>& gaps, uint32_t t) {
  for (const auto& g : gaps) {
    if (t >= g.first && t < g.second) return true;
  }
  return false;
}

// BT.601 limited range.
void rgbToYuv(int r, int g, int b, uint8_t& y, uint8_t& u, uint8_t& v) {
  y = static_cast<uint8_t>(std::clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16, 0, 255));
  u = static_cast<uint8_t>(std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 0, 255));
  v = static_cast<uint8_t>(std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 0, 255));
}

void fillPicture(const VideoSource& s, int index, AVFrame* frame) {
  for (int row = 0; row < s.height; ++row) {
    uint8_t* y = frame->data[0] + row * frame->linesize[0];
    for (int col = 0; col < s.width; ++col) {
      if (s.pattern) {
        y[col] = static_cast<uint8_t>((col + row + index * 4) & 0xff);
      } else {
        uint8_t yy, uu, vv;
        rgbToYuv(s.red, s.green, s.blue, yy, uu, vv);
        y[col] = yy;
      }
    }
  }
  uint8_t yy, uu, vv;
  rgbToYuv(s.red, s.green, s.blue, yy, uu, vv);
  for (int row = 0; row < (s.height + 1) / 2; ++row) {
    uint8_t* u = frame->data[1] + row * frame->linesize[1];
    uint8_t* v = frame->data[2] + row * frame->linesize[2];
    for (int col = 0; col < (s.width + 1) / 2; ++col) {
      u[col] = s.pattern ? static_cast<uint8_t>((128 + col - row + index) & 0xff) : uu;
      v[col] = s.pattern ? static_cast<uint8_t>((128 + row - index) & 0xff) : vv;
    }
  }
}

Bytes planeCopy(const AVFrame* frame, int width, int height) {
  Bytes out;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  out.reserve(static_cast<std::size_t>(width) * height + 2 * cw * ch);
  for (int r = 0; r < height; ++r) out.insert(out.end(), frame->data[0] + r * frame->linesize[0], frame->data[0] + r * frame->linesize[0] + width);
  for (int p = 1; p <= 2; ++p) {
    for (int r = 0; r < ch; ++r) out.insert(out.end(), frame->data[p] + r * frame->linesize[p], frame->data[p] + r * frame->linesize[p] + cw);
  }
  return out;
}

bool drainPackets(AVCodecContext* c, AVPacket* pkt, const std::vector<uint32_t>& stamps,
                  EncodedVideo& out, std::string* error) {
  for (;;) {
    const int rc = avcodec_receive_packet(c, pkt);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return fail(error, "avcodec_receive_packet failed");
    const auto index = static_cast<std::size_t>(pkt->pts);
    const uint32_t ts = index < stamps.size() ? stamps[index] : 0;
    out.accessUnits.emplace_back(ts, stripStartCode(pkt->data, static_cast<std::size_t>(pkt->size)));
    av_packet_unref(pkt);
  }
}

bool encodeAac(const AacSource& s, std::vector<std::pair<uint64_t, Bytes>>& packets,
               std::string* error) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return fail(error, "no AAC encoder");
  CodecPtr c(avcodec_alloc_context3(codec));
  c->sample_rate = static_cast<int>(s.sampleRate);
  av_channel_layout_default(&c->ch_layout, s.channels);
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->bit_rate = 64000;
  c->time_base = AVRational{1, static_cast<int>(s.sampleRate)};
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return fail(error, "AAC encoder did not open");
  FramePtr frame(av_frame_alloc());
  PacketPtr pkt(av_packet_alloc());
  const uint64_t total = static_cast<uint64_t>(s.endMs - s.startMs) * s.sampleRate / 1000;
  uint64_t done = 0;
  auto drain = [&]() -> bool {
    for (;;) {
      const int rc = avcodec_receive_packet(c.get(), pkt.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return fail(error, "AAC receive failed");
      // The encoder's first packet carries negative priming time: pts count from 0 in the recording.
      packets.emplace_back(static_cast<uint64_t>(packets.size()) * 1024, Bytes(pkt->data, pkt->data + pkt->size));
      av_packet_unref(pkt.get());
    }
  };
  while (done < total) {
    frame->nb_samples = c->frame_size;
    frame->format = c->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    frame->sample_rate = c->sample_rate;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return fail(error, "audio frame buffer");
    for (int i = 0; i < c->frame_size; ++i) {
      const double t = static_cast<double>(done + i) / s.sampleRate;
      const float v = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * s.frequency * t));
      for (int ch = 0; ch < s.channels; ++ch) reinterpret_cast<float*>(frame->data[ch])[i] = v;
    }
    frame->pts = static_cast<int64_t>(done);
    done += static_cast<uint64_t>(c->frame_size);
    if (avcodec_send_frame(c.get(), frame.get()) < 0) return fail(error, "AAC send failed");
    av_frame_unref(frame.get());
    if (!drain()) return false;
  }
  avcodec_send_frame(c.get(), nullptr);
  return drain();
}

}  // namespace

Bytes stripStartCode(const uint8_t* data, std::size_t size) {
  std::size_t skip = 0;
  if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
    skip = 4;
  } else if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) {
    skip = 3;
  }
  return Bytes(data + skip, data + size);
}

bool encodeVideo(const VideoSource& s, EncodedVideo& out, std::string* error) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return fail(error, "no libx264 encoder");
  CodecPtr c(avcodec_alloc_context3(codec));
  c->width = s.width;
  c->height = s.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, s.fps};
  c->framerate = AVRational{s.fps, 1};
  c->gop_size = s.gop;
  c->max_b_frames = 0;
  c->thread_count = 1;
  av_opt_set(c->priv_data, "preset", "ultrafast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  // SPS and PPS in band before every key picture, as a recorder stores them.
  av_opt_set(c->priv_data, "x264-params", "repeat-headers=1", 0);
  av_opt_set(c->priv_data, "forced-idr", "1", 0);
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return fail(error, "libx264 did not open");
  FramePtr frame(av_frame_alloc());
  frame->format = c->pix_fmt;
  frame->width = s.width;
  frame->height = s.height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return fail(error, "picture buffer");
  PacketPtr pkt(av_packet_alloc());
  std::vector<uint32_t> stamps;
  const uint32_t span = s.endMs > s.startMs ? s.endMs - s.startMs : 0;
  const int count = static_cast<int>(static_cast<uint64_t>(span) * s.fps / 1000);
  bool afterGap = false;
  for (int i = 0; i < count; ++i) {
    stamps.push_back(s.startMs + static_cast<uint32_t>(static_cast<uint64_t>(i) * 1000 / s.fps));
    if (inGap(s.gaps, stamps.back())) {
      afterGap = true;
      continue;
    }
    if (av_frame_make_writable(frame.get()) < 0) return fail(error, "picture not writable");
    if (inGap(s.flashes, stamps.back())) {
      VideoSource white = s;
      white.pattern = false;
      white.red = white.green = white.blue = 255;
      fillPicture(white, i, frame.get());
    } else {
      fillPicture(s, i, frame.get());
    }
    if (out.keepPictures || out.pictureSink) {
      Bytes picture = planeCopy(frame.get(), s.width, s.height);
      if (out.pictureSink) out.pictureSink->write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
      if (out.keepPictures) out.pictures.push_back(std::move(picture));
    }
    frame->pts = i;
    frame->pict_type = afterGap ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    afterGap = false;
    if (avcodec_send_frame(c.get(), frame.get()) < 0) return fail(error, "picture not accepted");
    if (!drainPackets(c.get(), pkt.get(), stamps, out, error)) return false;
  }
  avcodec_send_frame(c.get(), nullptr);
  return drainPackets(c.get(), pkt.get(), stamps, out, error);
}

bool writeScenario(const Scenario& sc, const std::string& path, const std::string& folder,
                   std::string* error) {
  std::vector<Entry> entries;
  uint32_t order = 0;
  const bool extras = !folder.empty();

  for (const PcmSource& s : sc.pcm) {
    Bytes all;
    const uint32_t framesPerBlock = s.sampleRate * s.blockMs / 1000;
    uint64_t frameIndex = static_cast<uint64_t>(s.startMs) * s.sampleRate / 1000;
    for (uint32_t t = s.startMs; t + s.blockMs <= s.endMs; t += s.blockMs) {
      if (inGap(s.gaps, t)) {
        frameIndex += framesPerBlock;
        continue;
      }
      Bytes samples = sineS16(s.frequency, s.sampleRate, s.channels, frameIndex, framesPerBlock);
      frameIndex += framesPerBlock;
      if (extras) all.insert(all.end(), samples.begin(), samples.end());
      entries.push_back({t, order++, orvortc::kBlockAudio, t,
                         pcmAudioBody(s.id, s.channels, 2, s.sampleRate, samples)});
    }
    if (s.endMarker) {
      entries.push_back({s.endMs, order++, orvortc::kBlockAudio, 0,
                         pcmAudioBody(s.id, s.channels, 2, s.sampleRate, {})});
    }
    if (extras && !writeWav(folder + "/pcm_" + std::to_string(s.id) + ".wav", s.sampleRate,
                            s.channels, all)) {
      return fail(error, "cannot write the wav file");
    }
  }

  for (const AacSource& s : sc.aac) {
    std::vector<std::pair<uint64_t, Bytes>> packets;
    if (!encodeAac(s, packets, error)) return false;
    std::ofstream raw;
    if (extras) raw.open(folder + "/aac_" + std::to_string(s.id) + ".aac", std::ios::binary | std::ios::trunc);
    for (auto& [pts, data] : packets) {
      const uint32_t t = s.startMs + static_cast<uint32_t>(pts * 1000 / s.sampleRate);
      if (extras) raw.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      entries.push_back({t, order++, orvortc::kBlockAudio, t, encodedAudioBody(s.id, pts, 1024, data)});
    }
  }

  for (const VideoSource& s : sc.video) {
    const std::string name = s.name.empty()
        ? "video_" + std::to_string(s.userId) + "_" + std::to_string(s.streamId) : s.name;
    std::ofstream h264, yuv;
    if (extras) {
      h264.open(folder + "/" + name + ".h264", std::ios::binary | std::ios::trunc);
      if (sc.elementaryPictures) yuv.open(folder + "/" + name + ".yuv", std::ios::binary | std::ios::trunc);
    }
    // Pictures go straight to their file: a long recording's would not fit in memory.
    EncodedVideo encoded;
    encoded.keepPictures = false;
    if (extras && sc.elementaryPictures) encoded.pictureSink = &yuv;
    if (!encodeVideo(s, encoded, error)) return false;
    for (auto& [t, unit] : encoded.accessUnits) {
      if (extras) {
        static const char kStart[4] = {0, 0, 0, 1};
        h264.write(kStart, 4);
        h264.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
      }
      entries.push_back({t, order++, s.type, t, videoBody(s.userId, s.streamId, s.rotation, s.mirror, unit)});
    }
    if (s.endMarker) {
      entries.push_back({s.endMs, order++, s.type, 0, videoBody(s.userId, s.streamId, s.rotation, s.mirror, {})});
    }
    if (extras && (!h264 || (sc.elementaryPictures && !yuv))) return fail(error, "cannot write the elementary video files");
  }

  for (const WhiteboardItem& w : sc.whiteboard) {
    entries.push_back({w.timestamp, order++, orvortc::kBlockWhiteboard, w.timestamp,
                       whiteboardBody(w.boardId, w.visionFlag, w.renderFlag, Bytes(w.data.begin(), w.data.end()))});
  }
  for (const EventItem& e : sc.events) {
    entries.push_back({e.timestamp, order++, orvortc::kBlockEvent, e.timestamp, e.payload});
  }

  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.sortTime != b.sortTime ? a.sortTime < b.sortTime : a.order < b.order;
  });
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(error, "cannot create " + path);
  RecordingWriter writer(out);
  writer.header(sc.header);
  for (const Entry& e : entries) writer.block(e.type, e.timestamp, e.body);
  out.flush();
  if (!writer.ok()) return fail(error, "cannot write " + path);
  return true;
}

}  // namespace zqr
