// The frame sink a video tile creates in its own-render mode: checks each engine frame and hands
// it to the OpenGL video renderer. That renderer is absent from this system: its handle is empty
// and its operations do nothing, so an accepted frame ends at the sink's log line.
//
// Threading: constructed, resized and shown on the UI thread; onRenderData on the engine's render
// thread. The object is large (its frame buffer is inside it): allocate it on the heap.
#pragma once

#include <windows.h>

#include <cstdint>

#include "orvortc/rtc_types.h"

class qevRtcRenderSink : public orvortc::RtcRenderSink {
 public:
  static constexpr int kFrameBufferSize = 8738133;
  static constexpr int kMaxWidth = 1280, kMaxHeight = 720;
  static constexpr int kMaxLength = kMaxWidth * kMaxHeight * 3;  // 2,764,800

  qevRtcRenderSink(int index, HWND owner);
  ~qevRtcRenderSink() override;
  qevRtcRenderSink(const qevRtcRenderSink&) = delete;
  qevRtcRenderSink& operator=(const qevRtcRenderSink&) = delete;

  int onRenderSetup(int32_t, int32_t) override { return 0; }
  // Only type-1 frames are looked at; always 0.
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override;

  void ResizeRender(int width, int height);
  void ShowRender(bool show);

  // The frame check: whether a frame of these dimensions goes to the renderer.
  static bool FrameAcceptable(int length, int width, int height, int rotation);
  // Frames that passed the check (tests).
  int AcceptedFrames() const { return m_accepted; }

 private:
  int m_iIndex;
  HWND m_owner;
  [[maybe_unused]] uint8_t m_frameBuffer[kFrameBufferSize];
  int m_accepted = 0;  // render thread only
};
