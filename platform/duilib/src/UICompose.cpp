#include "duilib/UICompose.h"

#include "duilib/UIManager.h"

#include "UIImageRaster.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace DuiLib {

namespace {
using detail::Empty;
using detail::Intersect;

// Windows shows an owned window above its owner whatever the order it was given (a toolbar or an
// overlay that its owner's activation passed): such a window is painted right over its owner,
// the others in the order given.
std::vector<HWND> PaintOrder(const std::vector<HWND>& bottomFirst) {
  std::unordered_set<HWND> listed(bottomFirst.begin(), bottomFirst.end()), placed;
  std::unordered_map<HWND, std::vector<HWND>> waiting;  // owner -> its windows given below it
  std::vector<HWND> out;
  std::function<void(HWND)> place = [&](HWND h) {
    out.push_back(h);
    placed.insert(h);
    auto it = waiting.find(h);
    if (it == waiting.end()) return;
    std::vector<HWND> owned = std::move(it->second);
    waiting.erase(it);
    for (HWND o : owned) place(o);
  };
  for (HWND h : bottomFirst) {
    HWND owner = ::GetWindow(h, GW_OWNER);
    if (owner && owner != h && listed.count(owner) && !placed.count(owner)) waiting[owner].push_back(h);
    else place(h);
  }
  return out;
}
}  // namespace

void CScreenCompositorUI::Compose(const RECT& screen) {
  m_screen = screen;
  m_painted.clear();
  m_pixels.assign(size_t(std::max(0, Width())) * size_t(std::max(0, Height())), 0xFFFFFFFF);
  if (Width() <= 0 || Height() <= 0) return;
  HWND top = ::GetTopWindow(nullptr);
  if (!top) return;
  std::vector<HWND> order;  // bottom first
  for (HWND h = ::GetWindow(top, GW_HWNDLAST); h; h = ::GetWindow(h, GW_HWNDPREV)) order.push_back(h);
  for (HWND h : PaintOrder(order)) PaintWindow(h, screen);
}

void CScreenCompositorUI::PaintWindow(HWND hWnd, const RECT& parentClip) {
  if (!::IsWindowVisible(hWnd) || ::IsIconic(hWnd)) return;
  RECT wr{};
  if (!::GetWindowRect(hWnd, &wr)) return;
  RECT clip = Intersect(wr, parentClip);
  if (Empty(clip)) return;
  const RECT imageClip{clip.left - m_screen.left, clip.top - m_screen.top, clip.right - m_screen.left,
                       clip.bottom - m_screen.top};
  CRecordingCanvas canvas;
  POINT origin{wr.left, wr.top};
  bool painted = false;
  if (CPaintManagerUI* pm = CPaintManagerUI::FindPaintManager(hWnd)) {
    origin = {0, 0};
    ::ClientToScreen(hWnd, &origin);
    pm->Paint(canvas);
    painted = true;
  } else if (m_painter) {
    painted = m_painter(hWnd, SIZE{wr.right - wr.left, wr.bottom - wr.top}, canvas);
  }
  if (painted) {
    canvas.Rasterize(m_pixels, Width(), Height(), {origin.x - m_screen.left, origin.y - m_screen.top}, imageClip);
    m_painted.push_back(hWnd);
  }
  // Children lie within the parent's client area.
  RECT client{};
  ::GetClientRect(hWnd, &client);
  POINT c0{0, 0};
  ::ClientToScreen(hWnd, &c0);
  RECT childClip = Intersect(clip, RECT{c0.x, c0.y, c0.x + client.right, c0.y + client.bottom});
  if (Empty(childClip)) return;
  HWND first = ::GetWindow(hWnd, GW_CHILD);
  if (!first) return;
  for (HWND c = ::GetWindow(first, GW_HWNDLAST); c; c = ::GetWindow(c, GW_HWNDPREV)) PaintWindow(c, childClip);
}

DWORD CScreenCompositorUI::Pixel(int screenX, int screenY) const {
  int x = screenX - int(m_screen.left), y = screenY - int(m_screen.top);
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  return m_pixels[size_t(y) * size_t(Width()) + size_t(x)];
}

int CScreenCompositorUI::CountColor(const RECT& screenRect, DWORD color) const {
  const RECT r = Intersect(screenRect, m_screen);
  if (Empty(r) || m_pixels.empty()) return 0;
  const std::uint32_t want = color & 0x00FFFFFF;
  int n = 0;
  for (LONG y = r.top; y < r.bottom; ++y) {
    const std::uint32_t* row = m_pixels.data() + size_t(y - m_screen.top) * size_t(Width()) + size_t(r.left - m_screen.left);
    for (LONG x = 0; x < r.right - r.left; ++x) n += (row[x] & 0x00FFFFFF) == want;
  }
  return n;
}

std::unordered_map<DWORD, int> CScreenCompositorUI::CountColors(const RECT& screenRect) const {
  std::unordered_map<DWORD, int> counts;
  const RECT r = Intersect(screenRect, m_screen);
  if (Empty(r) || m_pixels.empty()) return counts;
  // Pixels come in runs of one colour: one look-up per run.
  for (LONG y = r.top; y < r.bottom; ++y) {
    const std::uint32_t* row = m_pixels.data() + size_t(y - m_screen.top) * size_t(Width()) + size_t(r.left - m_screen.left);
    const LONG n = r.right - r.left;
    for (LONG x = 0; x < n;) {
      const std::uint32_t c = row[x] & 0x00FFFFFF;
      LONG end = x + 1;
      while (end < n && (row[end] & 0x00FFFFFF) == c) ++end;
      counts[c] += int(end - x);
      x = end;
    }
  }
  return counts;
}

bool CScreenCompositorUI::WritePng(const std::string& path) const { return WriteArgbPng(path, Width(), Height(), m_pixels); }

}  // namespace DuiLib
