#include "quira/QuiraVisionCtx.h"

#include <algorithm>
#include <cmath>

#include "quira/QuiraLogWriter.h"

namespace quira {

float QuiraVisionCtx::clampScaleValue(float s) const { return std::min(std::max(s, minScale), maxScale); }

QzPoint QuiraVisionCtx::clampOffset(const QzPoint& p) const {
  if (!clampEnabled) return p;
  const float s = scale;
  const float Vw = viewSize.width, Vh = viewSize.height, Dw = docSize.width, Dh = docSize.height;
  float x = p.x, y = p.y;
  if (pdfScroll) {
    const float C = contentHeight;
    x = std::max(p.x, homeOffset.x);
    x = std::min(x, (Dw > 0 ? Dw : 1280.f) - homeOffset.x - Vw / s);
    const float t = (Vh * Dw > Vw * Dh) ? Vw * Dh / Dw : Vh;
    if (t > C * s) {
      y = (t / s - C) * -0.5f;
    } else {
      y = std::max(p.y, homeOffset.y);
      y = std::min(y, C - homeOffset.y - Vh / s);
    }
    return {x, y};
  }
  if (Vw > Dw * s) {
    x = (Vw / s - Dw) * -0.5f;
  } else {
    x = std::max(p.x, 0.f);
    x = std::min(x, Dw - Vw / s);
  }
  if (Vh > Dh * s) {
    y = vCenter ? (Vh / s - Dh) * -0.5f : 0.f;
  } else {
    y = std::max(p.y, 0.f);
    y = std::min(y, Dh - Vh / s);
  }
  return {x, y};
}

QuiraVisionRect QuiraVisionCtx::getVisionRect() const {
  return {offset.x, offset.y, viewSize.width / scale, viewSize.height / scale};
}

void QuiraVisionCtx::docToScreen(QzPoint& p) const {
  if (hFlip) p.x = docSize.width - p.x;
  p.x = (p.x - offset.x) * scale;
  p.y = (p.y - offset.y) * scale;
}

void QuiraVisionCtx::screenToDoc(QzPoint& p) const {
  p.x = p.x / scale + offset.x;
  p.y = p.y / scale + offset.y;
  if (hFlip) p.x = docSize.width - p.x;
}

QzRect QuiraVisionCtx::centerHalfRect() const {
  const float w = std::trunc(viewSize.width * 0.5f);
  const float h = std::trunc(viewSize.height * 0.5f);
  const float left = (viewSize.width - w) * 0.5f;
  const float top = (viewSize.height - h) * 0.5f;
  return {left, top, left + w, top + h};
}

void QuiraVisionCtx::setView(float s, const QzPoint& o) {
  scale = s;
  offset = o;
}

void QuiraVisionCtx::setViewClamped(float s, const QzPoint& o) {
  scale = clampScaleValue(s);
  offset = clampOffset(o);
}

void QuiraVisionCtx::applyView(float s, const QzPoint& o) {
  if (clampEnabled) setViewClamped(s, o);
  else setView(s, o);
}

void QuiraVisionCtx::setOffset(const QzPoint& o) { offset = clampEnabled ? clampOffset(o) : o; }

void QuiraVisionCtx::setScale(float s) {
  scale = clampScaleValue(s);
  if (clampEnabled) {
    offset = clampOffset(offset);
    atHome = (scale == homeScale);
  }
}

void QuiraVisionCtx::clampScale() { scale = clampScaleValue(scale); }
void QuiraVisionCtx::clampCurrentOffset() { offset = clampOffset(offset); }
void QuiraVisionCtx::clampView() {
  clampScale();
  clampCurrentOffset();
}

void QuiraVisionCtx::setHome(float s, const QzPoint& o) {
  homeScale = s;
  homeOffset = o;
  if (minScale > s) minScale = s;
}

void QuiraVisionCtx::resetToHome(bool keepOffset) {
  scale = homeScale;
  offset = keepOffset ? clampOffset(offset) : homeOffset;
}

void QuiraVisionCtx::panBy(int dx, int dy) {
  offset.x += static_cast<float>(dx) / scale;
  offset.y += static_cast<float>(dy) / scale;
  if (clampEnabled) offset = clampOffset(offset);
}

void QuiraVisionCtx::keepCenter(const QzSize& previous) {
  const float s = scale;
  const float n = clampScaleValue(s);
  scale = n;
  offset.x = offset.x + previous.width * 0.5f / s - viewSize.width * 0.5f / n;
  offset.y = offset.y + previous.height * 0.5f / s - viewSize.height * 0.5f / n;
  offset = clampOffset(offset);
}

void QuiraVisionCtx::zoomBy(float factor, const QzPoint& at) {
  const float s = scale;
  const float n = clampScaleValue(s * factor);
  scale = n;
  offset.x += at.x / s - at.x / n;
  offset.y += at.y / s - at.y / n;
  if (clampEnabled) {
    offset = clampOffset(offset);
    atHome = (n == homeScale);
  }
}

void QuiraVisionCtx::toggleZoomAt(const QzPoint& at) {
  const float s = scale, h = homeScale;
  auto zoomTo = [&](float n) {
    scale = n;
    offset.x += at.x / s - at.x / n;
    offset.y += at.y / s - at.y / n;
  };
  const bool atHomeOffset = offset == homeOffset;
  if (!clampEnabled) {
    if (s == h && atHomeOffset) {
      zoomTo(h >= 1.f ? 2.f * h : 1.f);
    } else {
      offset = homeOffset;
      scale = h;
    }
    return;
  }
  if (pdfScroll) {
    if (s == h) {
      zoomTo(clampScaleValue(2.f * h));
    } else {
      offset.x = homeOffset.x;
      scale = h;
    }
    offset = clampOffset(offset);
    return;
  }
  if (s == h && atHomeOffset) {
    zoomTo(clampScaleValue(2.f * h));
    offset = clampOffset(offset);
  } else {
    offset = homeOffset;
    scale = h;
  }
}

bool QuiraVisionCtx::fromVision(const QuiraVisionRect& r, float& outScale, QzPoint& outOffset) const {
  // Non-finite sizes are as invalid as zero ones: they would give NaN or zero scales.
  if (!(r.width > 0.f) || !(r.height > 0.f) || !std::isfinite(r.width) || !std::isfinite(r.height) ||
      !std::isfinite(r.minx) || !std::isfinite(r.miny)) {
    QUIRA_LOG(2, "QuiraVisionCtx::fromVision invalid size" << ", this = " << this);
    return false;
  }
  const float Vw = viewSize.width, Vh = viewSize.height;
  if (Vh * r.width > Vw * r.height) {
    const float n = Vw / r.width;
    outScale = n;
    outOffset = {r.minx, r.miny - (Vh / n - r.height) * 0.5f};
  } else {
    const float n = Vh / r.height;
    outScale = n;
    outOffset = {r.minx - (Vw / n - r.width) * 0.5f, r.miny};
  }
  return true;
}

bool QuiraVisionCtx::computeImageFit(float iw, float ih, bool useHome, float& outScale, QzPoint& outOffset) {
  if (useHome) {
    outScale = homeScale;
    outOffset = homeOffset;
    return true;
  }
  const float Vw = viewSize.width, Vh = viewSize.height;
  if ((iw <= 0.f && ih <= 0.f) || (Vw <= 1.f && Vh <= 1.f)) return false;
  float n = 0.f;
  QzPoint o{};
  switch (bgFitMode) {
    case 0: n = (Vh * iw >= Vw * ih) ? Vw / iw : Vh / ih; break;
    case 1: n = (Vh * iw >= Vw * ih) ? Vh / ih : Vw / iw; break;
    case 2: n = Vw / iw; break;
    case 3: n = Vh / ih; break;
    case 4:
      if (Vh * iw >= Vw * ih) {
        n = Vw / iw;
        o = {0.f, (ih - Vh / n) * 0.5f};
      } else {
        n = Vh / ih;
        o = {(iw - Vw / n) * 0.5f, 0.f};
      }
      break;
    default: return false;
  }
  n = std::min(n, 5.f);
  outScale = n;
  outOffset = o;
  if (minScale > n) minScale = n;
  return true;
}

QzRect QuiraVisionCtx::computeImageRect(std::uint32_t iwU, std::uint32_t ihU, bool inView, const QzPoint& q,
                                        float qs, bool fitToDoc) const {
  const float iw = static_cast<float>(iwU), ih = static_cast<float>(ihU);
  const float Vw = viewSize.width, Vh = viewSize.height, Dw = docSize.width, Dh = docSize.height;
  QzRect r;
  if (inView) {
    if (Vw >= iw && Vh >= ih) {
      r.left = (Vw - iw) * 0.5f;
      r.top = (Vh - ih) * 0.5f;
      r.right = r.left + iw;
      r.bottom = r.top + ih;
    } else if (iw * Vh > Vw * ih) {
      const float t = Vw * ih / iw;
      r = {0.f, (Vh - t) * 0.5f, Vw, (Vh - t) * 0.5f + t};
    } else {
      const float t = iw * Vh / ih;
      r = {(Vw - t) * 0.5f, 0.f, (Vw - t) * 0.5f + t, Vh};
    }
    return r;
  }
  const float gx = -q.x * qs, gy = -q.y * qs;
  r.left = gx;
  r.top = gy;
  if (!fitToDoc) {
    r.right = iw * qs + gx;
    r.bottom = ih * qs + gy;
    return r;
  }
  float w = 0.f, t = 0.f;
  switch (bgFitMode) {
    case 0:
      if (Dh * iw >= Dw * ih) { w = Dw; t = Dw * ih / iw; } else { w = Dh * iw / ih; t = Dh; }
      break;
    case 1:
      if (Dw * ih >= Dh * iw) { w = Dw; t = Dw * ih / iw; } else { w = Dh * iw / ih; t = Dh; }
      break;
    case 2: w = Dw; t = Dw * ih / iw; break;
    case 3: t = Dh; w = iw * Dh / ih; break;
    case 4:
      if (Dh * iw >= Dw * ih) {
        if (Dw > iw) {
          r.left = (Dw - iw) * 0.5f * qs + gx;
          r.right = r.left + iw * qs;
          t = ih;
        } else {
          t = Dw * ih / iw;
          r.right = Dw * qs + gx;
        }
        r.top = (Dh - t) * 0.5f * qs + gy;
        r.bottom = r.top + t * qs;
      } else if (Dh > ih) {
        r.left = (Dw - iw) * 0.5f * qs + gx;
        r.top = (Dh - ih) * 0.5f * qs + gy;
        r.right = r.left + iw * qs;
        r.bottom = r.top + ih * qs;
      } else {
        w = Dh * iw / ih;
        r.left = (Dw - w) * 0.5f * qs + gx;
        r.right = r.left + w * qs;
        r.bottom = Dh * qs + gy;
      }
      return r;
    default: r.right = r.bottom = 0.f; return r;
  }
  r.right = w * qs + gx;
  r.bottom = t * qs + gy;
  return r;
}

}  // namespace quira
