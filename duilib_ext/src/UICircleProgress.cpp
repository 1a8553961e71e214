#include "duilib_ext/UICircleProgress.h"

#include <algorithm>
#include <memory>

namespace DuiLib {

namespace {
DWORD ParseHexColor(LPCTSTR v) {
  if (*v == _T('#')) ++v;
  return DWORD(wcstoul(v, nullptr, 16));
}
}  // namespace

LPVOID CCircleProgressUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("CircleProgress")) == 0) return this;
  return CProgressUI::GetInterface(pstrName);
}

void CCircleProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  bool isTrue = wcscmp(pstrValue, _T("true")) == 0;
  if (name == _T("circular")) {
    m_bCircular = isTrue;
    Invalidate();
  } else if (name == _T("clockwise")) {
    if (isTrue != m_bClockwise && HasIndicator()) RotateIndicator(180);
    m_bClockwise = isTrue;
  } else if (name == _T("circlewidth")) {
    m_nCircleWidth = int(wcstol(pstrValue, nullptr, 10));
    Invalidate();
  } else if (name == _T("bgcolor")) {
    m_dwBgColor = ParseHexColor(pstrValue);
    Invalidate();
  } else if (name == _T("fgcolor")) {
    m_dwFgColor = ParseHexColor(pstrValue);
    Invalidate();
  } else if (name == _T("indicator")) {
    SetIndicator(pstrValue);
  } else if (name == _T("enablecircleeffect")) {
    m_bCircleEffect = isTrue;
  } else if (name == _T("gradientcolor1")) {
    m_dwGradient1 = ParseHexColor(pstrValue);
    Invalidate();
  } else if (name == _T("gradientcolor2")) {
    m_dwGradient2 = ParseHexColor(pstrValue);
    Invalidate();
  } else {
    CProgressUI::SetAttribute(pstrName, pstrValue);
  }
}

void CCircleProgressUI::RotateIndicator(int degrees) {
  degrees = ((degrees % 360) + 360) % 360;
  for (int turn = 0; turn < degrees / 90; ++turn) {
    // One quarter turn clockwise: (x, y) of the result takes (y, h - 1 - x) of the source.
    const int w = m_nIndicatorW, h = m_nIndicatorH;
    std::vector<std::uint32_t> out(m_indicator.size());
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < h; ++x) out[size_t(y) * size_t(h) + size_t(x)] = m_indicator[size_t(h - 1 - x) * size_t(w) + size_t(y)];
    m_indicator.swap(out);
    std::swap(m_nIndicatorW, m_nIndicatorH);
  }
  m_nIndicatorRotation = (m_nIndicatorRotation + degrees) % 360;
}

void CCircleProgressUI::SetIndicator(LPCTSTR pstrPath) {
  if (m_sIndicatorPath == pstrPath) return;
  m_sIndicatorPath = pstrPath;
  m_indicator.clear();
  m_nIndicatorW = m_nIndicatorH = 0;
  m_nIndicatorRotation = 0;
  const TImageInfo* img = m_pManager ? m_pManager->GetImageEx(pstrPath) : nullptr;
  // Without the image's size and pixels no indicator is drawn.
  if (!img || img->nX <= 0 || img->nY <= 0) return;
  // Our own copy: the manager may free its image (skin reload) while the control lives.
  m_indicator = img->pixels;
  m_nIndicatorW = img->nX;
  m_nIndicatorH = img->nY;
  RotateIndicator(m_bClockwise ? 90 : 270);
  Invalidate();
}

void CCircleProgressUI::PaintBkColor(ICanvasUI& canvas) {
  CProgressUI::PaintBkColor(canvas);
  if (!m_bCircular) return;
  if (m_nMax <= m_nMin) m_nMax = m_nMin + 1;
  if (m_nValue > m_nMax) m_nValue = m_nMax;
  if (m_nValue < m_nMin) m_nValue = m_nMin;
  const int sign = m_bClockwise ? 1 : -1;

  const RECT& rc = m_rcItem;
  const int cx = rc.left + (rc.right - rc.left) / 2;
  const int cy = rc.top + (rc.bottom - rc.top) / 2;
  const int d = std::min(rc.right - rc.left, rc.bottom - rc.top);
  RECT s = {cx - d / 2, cy - d / 2, cx - d / 2 + d, cy - d / 2 + d};
  const int shrink = (HasIndicator() ? m_nIndicatorW / 2 : m_nCircleWidth / 2) + 1;
  RECT r = {s.left + shrink, s.top + shrink, s.right - shrink, s.bottom - shrink};
  RectF rf{float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)};

  // 64-bit so that wide ranges cannot overflow the product.
  const long long span = (long long)m_nMax - m_nMin;
  const int sweep = int(sign * 360LL * ((long long)m_nValue - m_nMin) / span);

  const float width = float(m_nCircleWidth);
  canvas.DrawArc(rf, 270.f, 360.f, width, BrushUI::Solid(m_dwBgColor));
  if (m_bCircleEffect) {
    BrushUI g;
    g.gradient = true;
    g.gradientRect = {float(s.left), float(s.top), float(d), float(d)};
    g.color1 = m_dwGradient1;
    g.color2 = m_dwGradient2;
    g.blendFactors = {0.f, 0.9f, 0.f};
    g.blendPositions = {0.f, 0.5f, 1.f};
    canvas.DrawArc(rf, 270.f, float(sweep), width, g);
  } else {
    canvas.DrawArc(rf, 270.f, float(sweep), width, BrushUI::Solid(m_dwFgColor));
  }
  canvas.RotateAt(float(sweep), PointF{float(cx), float(cy)});
  if (HasIndicator()) {
    const int w = m_nIndicatorW, h = m_nIndicatorH;
    const int top = int(float(r.top) + 0.5f - float(h / 2));
    // The control's own turned copy of the pixels, not the manager's.
    auto img = std::make_shared<TImageInfo>();
    img->pixels = m_indicator;
    img->nX = w;
    img->nY = h;
    img->bAlpha = true;
    ImagePaintUI paint;
    paint.name = m_sIndicatorPath;
    paint.image = std::move(img);
    paint.dest = RECT{cx - w / 2, top, cx - w / 2 + w, top + h};
    paint.source = RECT{0, 0, w, h};
    canvas.DrawImage(paint);
  }
  canvas.ResetTransform();
}

}  // namespace DuiLib
