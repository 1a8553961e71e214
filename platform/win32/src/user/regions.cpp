// GDI regions as GDI keeps them: y-x banded lists of rectangles. Each band is a run of rows with
// the same horizontal spans; rectangles are ordered by top, then left; vertically touching bands
// with equal spans are merged, so equal areas always have equal lists (EqualRgn compares them).
#include "state.h"

#include "win32/gdi_min.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using Rects = std::vector<RECT>;

struct RegionTable {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, Rects> regions;
  std::uintptr_t next = 0x5000010;
};

RegionTable& table() {
  static auto* t = new RegionTable;  // outlives static destructors that still delete regions
  return *t;
}

struct Span {
  LONG left;
  LONG right;
};

// The spans of one band of a banded list starting at index i; advances i past the band.
void bandAt(const Rects& r, std::size_t& i, LONG& top, LONG& bottom, std::vector<Span>& spans) {
  spans.clear();
  top = r[i].top;
  bottom = r[i].bottom;
  while (i < r.size() && r[i].top == top) {
    spans.push_back({r[i].left, r[i].right});
    ++i;
  }
}

// Spans of a at rows [y0, y1): a is banded, so the band holding y0 covers the whole slice.
void spansAt(const Rects& r, LONG y, std::vector<Span>& out) {
  out.clear();
  for (const RECT& rc : r) {
    if (rc.top > y) break;
    if (rc.top <= y && y < rc.bottom) out.push_back({rc.left, rc.right});
  }
}

void combineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int mode, std::vector<Span>& out) {
  out.clear();
  // Sweep over every x break of both span lists.
  std::vector<LONG> xs;
  xs.reserve((a.size() + b.size()) * 2);
  for (auto& s : a) xs.insert(xs.end(), {s.left, s.right});
  for (auto& s : b) xs.insert(xs.end(), {s.left, s.right});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::size_t ia = 0, ib = 0;
  for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
    LONG x = xs[k];
    while (ia < a.size() && a[ia].right <= x) ++ia;
    while (ib < b.size() && b[ib].right <= x) ++ib;
    bool inA = ia < a.size() && a[ia].left <= x;
    bool inB = ib < b.size() && b[ib].left <= x;
    bool in = false;
    switch (mode) {
      case RGN_AND: in = inA && inB; break;
      case RGN_OR: in = inA || inB; break;
      case RGN_XOR: in = inA != inB; break;
      case RGN_DIFF: in = inA && !inB; break;
      default: in = inA; break;
    }
    if (!in) continue;
    if (!out.empty() && out.back().right == x) out.back().right = xs[k + 1];
    else out.push_back({x, xs[k + 1]});
  }
}

Rects combine(const Rects& a, const Rects& b, int mode) {
  std::vector<LONG> ys;
  ys.reserve((a.size() + b.size()) * 2);
  for (auto& r : a) ys.insert(ys.end(), {r.top, r.bottom});
  for (auto& r : b) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Rects out;
  std::vector<Span> sa, sb, sc;
  std::size_t lastBandStart = 0, lastBandEnd = 0;  // the previous band in out: [start, end)
  for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
    LONG y0 = ys[k], y1 = ys[k + 1];
    spansAt(a, y0, sa);
    spansAt(b, y0, sb);
    combineSpans(sa, sb, mode, sc);
    if (sc.empty()) continue;
    // Merge with the previous band when it touches and has the same spans.
    bool merge = lastBandEnd > lastBandStart && out[lastBandStart].bottom == y0 &&
                 lastBandEnd - lastBandStart == sc.size();
    for (std::size_t j = 0; merge && j < sc.size(); ++j)
      merge = out[lastBandStart + j].left == sc[j].left && out[lastBandStart + j].right == sc[j].right;
    if (merge) {
      for (std::size_t j = lastBandStart; j < lastBandEnd; ++j) out[j].bottom = y1;
      continue;
    }
    lastBandStart = out.size();
    for (auto& s : sc) out.push_back(RECT{s.left, y0, s.right, y1});
    lastBandEnd = out.size();
  }
  return out;
}

Rects rectRegion(LONG l, LONG t, LONG r, LONG b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (l == r || t == b) return {};
  return {RECT{l, t, r, b}};
}

int kindOf(const Rects& r) { return r.empty() ? NULLREGION : r.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }

HRGN store(Rects r) {
  RegionTable& t = table();
  std::lock_guard lock(t.mu);
  std::uintptr_t h = t.next;
  t.next += 4;
  t.regions.emplace(h, std::move(r));
  return reinterpret_cast<HRGN>(h);
}

Rects* findLocked(HRGN h) {
  auto it = table().regions.find(reinterpret_cast<std::uintptr_t>(h));
  return it == table().regions.end() ? nullptr : &it->second;
}

RECT boxOf(const Rects& r) {
  if (r.empty()) return RECT{0, 0, 0, 0};
  RECT box = r.front();
  for (auto& rc : r) {
    box.left = std::min(box.left, rc.left);
    box.right = std::max(box.right, rc.right);
    box.bottom = std::max(box.bottom, rc.bottom);
  }
  return box;
}

}  // namespace

namespace qev::win32::user {
// The rectangles of a region (for the window-shape readers); false for an unknown handle.
bool regionRects(HRGN h, std::vector<RECT>& out) {
  std::lock_guard lock(table().mu);
  Rects* r = findLocked(h);
  if (r == nullptr) return false;
  out = *r;
  return true;
}
}  // namespace qev::win32::user

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) { return store(rectRegion(x1, y1, x2, y2)); }
HRGN CreateRectRgnIndirect(const RECT* r) {
  if (r == nullptr) return nullptr;
  return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}
// Rounded corners are not modelled: the region is the bounding rectangle.
HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int, int) { return CreateRectRgn(x1, y1, x2, y2); }

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
  RegionTable& t = table();
  std::lock_guard lock(t.mu);
  Rects* d = findLocked(dst);
  Rects* a = findLocked(src1);
  if (d == nullptr || a == nullptr || mode < RGN_AND || mode > RGN_COPY) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  if (mode == RGN_COPY) {
    if (d != a) *d = *a;
    return kindOf(*d);
  }
  Rects* b = findLocked(src2);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  *d = combine(*a, *b, mode);
  return kindOf(*d);
}

int OffsetRgn(HRGN h, int x, int y) {
  std::lock_guard lock(table().mu);
  Rects* r = findLocked(h);
  if (r == nullptr) return ERROR;
  for (RECT& rc : *r) {
    rc.left += x;
    rc.right += x;
    rc.top += y;
    rc.bottom += y;
  }
  return kindOf(*r);
}

int GetRgnBox(HRGN h, LPRECT box) {
  std::lock_guard lock(table().mu);
  Rects* r = findLocked(h);
  if (r == nullptr || box == nullptr) return ERROR;
  *box = boxOf(*r);
  return kindOf(*r);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  std::lock_guard lock(table().mu);
  Rects* ra = findLocked(a);
  Rects* rb = findLocked(b);
  if (ra == nullptr || rb == nullptr) return ERROR;
  if (ra->size() != rb->size()) return FALSE;
  return std::memcmp(ra->data(), rb->data(), ra->size() * sizeof(RECT)) == 0 ? TRUE : FALSE;
}

BOOL PtInRegion(HRGN h, int x, int y) {
  std::lock_guard lock(table().mu);
  Rects* r = findLocked(h);
  if (r == nullptr) return FALSE;
  for (const RECT& rc : *r)
    if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) return TRUE;
  return FALSE;
}

DWORD GetRegionData(HRGN h, DWORD count, LPRGNDATA data) {
  std::lock_guard lock(table().mu);
  Rects* r = findLocked(h);
  if (r == nullptr) return 0;
  const DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + r->size() * sizeof(RECT));
  if (data == nullptr) return need;
  if (count < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(r->size());
  data->rdh.nRgnSize = static_cast<DWORD>(r->size() * sizeof(RECT));
  data->rdh.rcBound = boxOf(*r);
  if (!r->empty()) std::memcpy(data->Buffer, r->data(), r->size() * sizeof(RECT));
  return need;
}

BOOL DeleteObject(HGDIOBJ h) {
  if (h == nullptr) return FALSE;
  std::lock_guard lock(table().mu);
  table().regions.erase(reinterpret_cast<std::uintptr_t>(h));
  return TRUE;  // brushes and other tokens own nothing
}

using namespace qev::win32::user;

int GetWindowRgn(HWND hWnd, HRGN hRgn) {
  HRGN shape;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hWnd);
    if (w == nullptr) return ERROR;
    shape = w->region;
  }
  if (shape == nullptr) return ERROR;  // no window region of its own
  return CombineRgn(hRgn, shape, nullptr, RGN_COPY);
}
