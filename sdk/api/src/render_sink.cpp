#include "qevsdk/render_sink.h"

#include <string>

#include "qevsdk/sdk_log.h"

#define API_LOG(sev, text) ::qevlog::WriteStructured(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text))

namespace {
// The renderer this system lacks: an empty handle whose operations do nothing.
struct NullRenderer {
  void CreateTarget(HWND, int) {}
  void ReleaseTarget(int) {}
  void Resize(int, HWND, int, int) {}
  void Show(int, bool) {}
  void Render(int, const uint8_t*, int, int, int, const int32_t*, const int32_t*, int, int) {}
};
NullRenderer* Renderer() { return nullptr; }
}  // namespace

qevRtcRenderSink::qevRtcRenderSink(int index, HWND owner) : m_iIndex(index), m_owner(owner) {
  if (NullRenderer* r = Renderer()) r->CreateTarget(m_owner, m_iIndex);
}

qevRtcRenderSink::~qevRtcRenderSink() {
  if (NullRenderer* r = Renderer()) r->ReleaseTarget(m_iIndex);
}

void qevRtcRenderSink::ResizeRender(int width, int height) {
  if (NullRenderer* r = Renderer()) r->Resize(m_iIndex, m_owner, width, height);
}

void qevRtcRenderSink::ShowRender(bool show) {
  if (NullRenderer* r = Renderer()) r->Show(m_iIndex, show);
}

bool qevRtcRenderSink::FrameAcceptable(int length, int width, int height, int rotation) {
  return length >= 1 && length <= kMaxLength && width >= 1 && width <= kMaxWidth && height >= 1 &&
         height <= kMaxHeight && rotation >= 0 && rotation <= 360;
}

int qevRtcRenderSink::onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) {
  if (!desc || desc->type != orvortc::kVideoFrameTypeI420) return 0;
  if (!data || !FrameAcceptable(length, desc->width, desc->height, desc->rotation)) {
    API_LOG(error, ", data:{ m_iIndex:" + std::to_string(m_iIndex) + ", width:" + std::to_string(desc->width) +
                       ", height:" + std::to_string(desc->height) + ", length:" + std::to_string(length) +
                       ", rotation:" + std::to_string(desc->rotation) + " }");
    return 0;
  }
  ++m_accepted;
  API_LOG(info, " m_iIndex:" + std::to_string(m_iIndex) + " " + std::to_string(desc->width) + "x" +
                    std::to_string(desc->height));
  if (NullRenderer* r = Renderer())
    r->Render(m_iIndex, data, length, desc->width, desc->height, desc->strides, desc->offsets, desc->planeCount,
              desc->rotation);
  return 0;
}
