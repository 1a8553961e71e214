#include "transc/video_codec.h"

#include <climits>

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// A new YUV 4:2:0 planar copy of a picture in another format: rotation, mirroring and the
// compositing all read three 4:2:0 planes.
SharedFrame toI420(const SharedFrame& picture) {
  SwsContext* sws = sws_getContext(picture->width, picture->height,
                                   static_cast<AVPixelFormat>(picture->format), picture->width,
                                   picture->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  if (!sws) return nullptr;
  SharedFrame out = makeImageFrame(AV_PIX_FMT_YUV420P, picture->width, picture->height);
  sws_scale(sws, picture->data, picture->linesize, 0, picture->height, out->data, out->linesize);
  sws_freeContext(sws);
  out->pts = picture->pts;
  out->pkt_dts = picture->pkt_dts;
  out->key_frame = picture->key_frame;
  out->pict_type = picture->pict_type;
  return out;
}

}  // namespace

FrameScaler::~FrameScaler() { sws_freeContext(context_); }

SharedFrame FrameScaler::scale(const SharedFrame& source, int width, int height, int format) {
  if (!source) return nullptr;
  if (width == 0 && height == 0) {
    width = source->width;
    height = source->height;
  }
  if (format == -1) format = source->format;
  if (format == source->format && width == source->width && height == source->height) {
    return source;
  }
  // One zero side (or a negative one) is no picture: skip it rather than scale into nothing.
  if (width <= 0 || height <= 0) return nullptr;
  if (format != targetFormat_ || width != targetWidth_ || height != targetHeight_ ||
      source->format != sourceFormat_ || source->width != sourceWidth_ ||
      source->height != sourceHeight_) {
    sws_freeContext(context_);
    context_ = nullptr;
    output_.reset();
    sourceFormat_ = source->format;
    sourceWidth_ = source->width;
    sourceHeight_ = source->height;
    targetFormat_ = format;
    targetWidth_ = width;
    targetHeight_ = height;
    context_ = sws_getContext(sourceWidth_, sourceHeight_, static_cast<AVPixelFormat>(sourceFormat_),
                              width, height, static_cast<AVPixelFormat>(format), SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    if (context_) output_ = makeImageFrame(format, width, height);
  }
  if (!context_ || !output_) return nullptr;
  sws_scale(context_, source->data, source->linesize, 0, source->height, output_->data,
            output_->linesize);
  output_->nb_samples = source->nb_samples;
  output_->key_frame = source->key_frame;
  output_->pict_type = source->pict_type;
  output_->sample_aspect_ratio = source->sample_aspect_ratio;
  output_->pts = source->pts;
  output_->pkt_dts = source->pkt_dts;
  output_->quality = source->quality;
  return output_;
}

namespace ktc {

FFDecoder::FFDecoder() : codecId_(AV_CODEC_ID_H264) {}

FFDecoder::~FFDecoder() {
  close();
  frameCallback_ = nullptr;
}

void FFDecoder::setFrameCallback(std::function<void(SharedFrame&&)> callback) {
  frameCallback_ = std::move(callback);
}

bool FFDecoder::init() {
  close();
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId_));
  if (!codec) return false;
  context_ = avcodec_alloc_context3(codec);
  if (!context_) return false;
  return avcodec_open2(context_, codec, nullptr) == 0;
}

int FFDecoder::decode(const SharedPacket& packet) {
  if (!context_) return AVERROR(EINVAL);
  int r = avcodec_send_packet(context_, packet.get());
  if (r < 0) return r;
  return receiveFrames();
}

int FFDecoder::receiveFrames() {
  for (;;) {
    SharedFrame picture = makeEmptyFrame();
    int r = avcodec_receive_frame(context_, picture.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
    if (r < 0) return r;
    if (frameCallback_) frameCallback_(std::move(picture));
  }
}

void FFDecoder::close() {
  if (context_) avcodec_free_context(&context_);
}

FFEncoder::FFEncoder() : codecId_(AV_CODEC_ID_H264), pixelFormat_(AV_PIX_FMT_YUV420P) {}

FFEncoder::~FFEncoder() {
  close();
  scaler_.reset();
  packetCallback_ = nullptr;
}

void FFEncoder::setPacketCallback(VideoPacketCallback callback) {
  packetCallback_ = std::move(callback);
}

bool FFEncoder::init(int width, int height, int fps, int64_t bitRate) {
  // 4:2:0 pictures have even sides: an odd side is encoded one pixel larger (a canvas of any size
  // can be recorded), and pictures of the odd size are scaled to it.
  if (width > 0 && width < INT_MAX) width += width & 1;
  if (height > 0 && height < INT_MAX) height += height & 1;
  if (width == width_ && height == height_ && fps == fps_ && context_) return true;
  close();
  const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId_));
  if (!codec) return false;
  bitRate_ = bitRate;
  width_ = width;
  height_ = height;
  fps_ = fps;
  context_ = avcodec_alloc_context3(codec);
  if (!context_) return false;
  context_->codec_type = AVMEDIA_TYPE_VIDEO;
  context_->pix_fmt = static_cast<AVPixelFormat>(pixelFormat_);
  context_->width = width;
  context_->height = height;
  context_->bit_rate = bitRate;
  // Pictures carry 90 kHz times from the recording, at whatever rate the sources had: the rate
  // control spends the bit rate by those times, not by the nominal rate.
  context_->time_base = AVRational{1, 90000};
  context_->framerate = AVRational{fps, 1};
  context_->gop_size = fps * 15;
  context_->keyint_min = 25;
  context_->max_b_frames = 0;
  context_->delay = 0;
  context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (codecId_ == AV_CODEC_ID_H264) {
    av_opt_set(context_->priv_data, "preset", "superfast", 0);
    av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
    // The tune assumes a constant rate; the pictures' own times must count.
    av_opt_set(context_->priv_data, "x264-params", "force-cfr=0", 0);
  }
  if (avcodec_open2(context_, codec, nullptr) == 0) return true;
  close();  // a later init with the same values must not find an encoder that never opened
  return false;
}

int FFEncoder::encode(const SharedFrame& picture) {
  if (!picture) {
    if (context_ && avcodec_send_frame(context_, nullptr) >= 0) receivePackets();
    return 0;
  }
  if (!context_) return AVERROR(EINVAL);
  SharedFrame input = picture;
  if (picture->width != width_ || picture->height != height_ || picture->format != pixelFormat_) {
    if (!scaler_) scaler_ = std::make_unique<FrameScaler>();
    input = scaler_->scale(picture, width_, height_, pixelFormat_);
    if (!input) return AVERROR(EINVAL);
  }
  if (forceKeyFrame_) {
    input->pict_type = AV_PICTURE_TYPE_I;
    forceKeyFrame_ = false;
  } else {
    input->pict_type = AV_PICTURE_TYPE_NONE;
  }
  int r = avcodec_send_frame(context_, input.get());
  if (r >= 0) r = receivePackets();
  return r;
}

int FFEncoder::receivePackets() {
  std::vector<SharedPacket> packets;
  int r = 0;
  for (;;) {
    SharedPacket packet = makePacket();
    int got = avcodec_receive_packet(context_, packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) {
      r = got;
      break;
    }
    packets.push_back(std::move(packet));
  }
  if (!packets.empty() && packetCallback_) {
    bool key = (packets.front()->flags & AV_PKT_FLAG_KEY) != 0;
    packetCallback_(std::move(packets), key);
  }
  return r;
}

void FFEncoder::close() {
  if (context_) avcodec_free_context(&context_);
  width_ = 0;
  height_ = 0;
}

}  // namespace ktc

VideoStreamDecoder::VideoStreamDecoder()
    : decoder_(std::make_unique<ktc::FFDecoder>()), packet_(makePacket()) {
  decoder_->setFrameCallback([this](SharedFrame&& picture) { onDecodedFrame(std::move(picture)); });
  decoder_->init();
}

VideoStreamDecoder::~VideoStreamDecoder() {
  decoder_->close();
  packet_.reset();
  decoder_.reset();
}

bool VideoStreamDecoder::feed(const orvortc::RecordingBlock& block) {
  info_.rotation = block.rotation * 90;
  info_.mirror = block.mirror != 0;
  info_.timestamp = block.timestamp;
  // The packet borrows the payload: no buffer reference, so the decoder copies the bytes.
  packet_->data = const_cast<uint8_t*>(block.payload.data());
  packet_->size = static_cast<int>(block.payload.size());
  packet_->dts = static_cast<int64_t>(block.timestamp);
  int r = decoder_->decode(packet_);
  packet_->data = nullptr;
  packet_->size = 0;
  return r != 0;
}

void VideoStreamDecoder::onDecodedFrame(SharedFrame&& decoded) {
  if (!frameCallback_) return;
  info_.timestamp = static_cast<uint32_t>(decoded->pkt_dts);
  SharedFrame picture = std::move(decoded);
  if (picture->format != AV_PIX_FMT_YUV420P) {
    picture = toI420(picture);
    if (!picture) return;
  }
  const int w = picture->width;
  const int h = picture->height;
  if (info_.rotation == 90 || info_.rotation == 180 || info_.rotation == 270) {
    const bool swap = info_.rotation != 180;
    SharedFrame turned = makeImageFrame(AV_PIX_FMT_YUV420P, swap ? h : w, swap ? w : h);
    libyuv::I420Rotate(picture->data[0], picture->linesize[0], picture->data[1],
                       picture->linesize[1], picture->data[2], picture->linesize[2],
                       turned->data[0], turned->linesize[0], turned->data[1], turned->linesize[1],
                       turned->data[2], turned->linesize[2], w, h,
                       static_cast<libyuv::RotationMode>(info_.rotation));
    turned->pts = picture->pts;
    turned->pkt_dts = picture->pkt_dts;
    picture = turned;
  }
  if (info_.mirror) {
    SharedFrame mirrored = makeImageFrame(AV_PIX_FMT_YUV420P, picture->width, picture->height);
    libyuv::I420Mirror(picture->data[0], picture->linesize[0], picture->data[1],
                       picture->linesize[1], picture->data[2], picture->linesize[2],
                       mirrored->data[0], mirrored->linesize[0], mirrored->data[1],
                       mirrored->linesize[1], mirrored->data[2], mirrored->linesize[2],
                       picture->width, picture->height);
    mirrored->pts = picture->pts;
    mirrored->pkt_dts = picture->pkt_dts;
    picture = mirrored;
  }
  frameCallback_(std::move(picture), info_);
}

VideoStreamEncoder::VideoStreamEncoder() : encoder_(std::make_unique<ktc::FFEncoder>()) {
  encoder_->setPacketCallback([this](std::vector<SharedPacket>&& packets, bool key) {
    if (packetCallback_) packetCallback_(std::move(packets), key);
  });
}

VideoStreamEncoder::~VideoStreamEncoder() {
  encoder_->close();
  encoder_.reset();
}

bool VideoStreamEncoder::init(int width, int height, int fps, int64_t bitRate) {
  return encoder_->init(width, height, fps, bitRate);
}

bool VideoStreamEncoder::encode(const SharedFrame& picture) { return encoder_->encode(picture) != 0; }

AVCodecContext* VideoStreamEncoder::getCodecContext() { return encoder_->getCodecContext(); }
