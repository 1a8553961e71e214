// Pictures of the main video frame composited from the engine's surfaces, without the test
// framework (the tests and the preview program share them): each member's render windows painted
// in a colour of its own, the rectangles the geometry predicts for a gallery page and for speaker
// mode, and the check that every member fills its rectangle and shows nowhere else there.
#pragma once

#include <duilib/UICompose.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qevgallery/customize_layout.h"
#include "qevgallery/participate_video_view.h"
#include "qevgallery/video_geometry.h"
#include "qevgallery/video_view_frame.h"
#include "qevtestbed/engine_room.h"

namespace gallerytest {

// A member and the rectangle it must fill, in the frame's client coordinates.
using Placement = std::vector<std::pair<uint64_t, RECT>>;

// A colour of its own for each member.
inline DWORD Colour(uint64_t userId) { return 0xFF000000u | DWORD((userId * 2654435761u) & 0xFFFFFFu); }

// Engine render windows as painted: the colour of the member of their last frame.
inline bool PaintMemberFrames(HWND h, SIZE size, DuiLib::ICanvasUI& canvas) {
  wchar_t cls[64] = {};
  ::GetClassNameW(h, cls, 64);
  orvortc::sim::WindowSurface s;
  if (std::wstring(cls) != L"video_render_wnd" || !orvortc::sim::windowSurface(intptr_t(h), &s) || s.frames == 0)
    return false;
  canvas.FillRect({0, 0, size.cx, size.cy}, Colour(s.lastTag.userId));
  return true;
}

// The page of a gallery: its members in the grid of the frame's client area.
inline Placement GalleryPlacement(const qevVideoViewFrame& frame) {
  RECT client{};
  ::GetClientRect(frame.GetHWND(), &client);
  const auto& page = frame.PageOrder();
  std::vector<RECT> rects;
  LayoutGridRects(client, uint32_t(page.size()), rects, 2);
  Placement out;
  for (size_t k = 0; k < page.size() && k < rects.size(); ++k) out.push_back({page[k], rects[k]});
  return out;
}

// Speaker mode: the strip page in the strip, `speaker` in the 16:9 middle of the main area.
inline Placement SpeakerPlacement(const qevVideoViewFrame& frame, uint64_t speaker) {
  const auto& page = frame.PageOrder();
  std::vector<RECT> strip;
  LayoutStripRects(frame.StripRect(), uint32_t(page.size()), strip, 2);
  Placement out;
  for (size_t i = 0; i < page.size() && i < strip.size(); ++i) out.push_back({page[i], strip[i]});
  RECT big = frame.MainRect();
  FitRectToAspect(big, 16, 9);
  out.push_back({speaker, big});
  return out;
}

// Waits until a tile or the big view of every placed member has painted that member's frames.
[[nodiscard]] inline bool WaitForFrames(qevVideoViewFrame& frame, const Placement& placement) {
  for (auto& [user, rc] : placement) {
    bool ok = enginetest::PumpUntil([&, u = user] {
      std::vector<qevParticipateVideoView*> views{frame.BigView()};
      auto it = frame.PageViews().find(u);
      if (it != frame.PageViews().end()) views.push_back(it->second);
      orvortc::sim::WindowSurface s;
      for (auto* v : views)
        if (v && v->GetUserId() == u && orvortc::sim::windowSurface(intptr_t(v->GetRenderWnd()), &s) &&
            s.frames > 0 && s.lastTag.userId == u)
          return true;
      return false;
    });
    if (!ok) return false;
  }
  return true;
}

// Composites the frame's screen area into `png` and returns what is wrong with it (empty when each
// member's colour covers more than half of its rectangle and no other placed member's shows there).
inline std::string ComposeMemberPicture(const qevVideoViewFrame& frame, const Placement& placement,
                                        const std::string& png) {
  RECT screen{};
  ::GetWindowRect(frame.GetHWND(), &screen);
  DuiLib::CScreenCompositorUI compositor(PaintMemberFrames);
  compositor.Compose(screen);
  std::string fault;
  if (!compositor.WritePng(png)) fault += "not written; ";
  for (auto& [user, rc] : placement) {
    const auto counts =
        compositor.CountColors({screen.left + rc.left, screen.top + rc.top, screen.left + rc.right, screen.top + rc.bottom});
    auto count = [&](uint64_t u) {
      auto it = counts.find(Colour(u) & 0xFFFFFFu);
      return it == counts.end() ? 0 : it->second;
    };
    const int area = (rc.right - rc.left) * (rc.bottom - rc.top);
    if (count(user) <= area / 2) fault += std::to_string(user) + " missing; ";
    for (auto& [other, unused] : placement)
      if (other != user && count(other) != 0) fault += std::to_string(user) + " shows " + std::to_string(other) + "; ";
  }
  return fault;
}

}  // namespace gallerytest
