// GDI regions as GDI keeps them: y-x banded lists of rectangles. Each band is a run of rows with
// the same horizontal spans; rectangles are ordered by top, then left; vertically touching bands
// with equal spans are merged, so equal areas always have equal lists (EqualRgn compares them).
#include "state.h"

#include "win32/gdi_min.h"
#include "win32/window_props.h"
#include "../gdi/gdi_internal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Rects = std::vector<RECT>;

struct RegionTable {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, Rects> regions;
  std::unordered_set<std::uintptr_t> windowOwned;  // given to a window by SetWindowRgn
  std::uintptr_t next = 0x5000010;
};

RegionTable& table() {
  static auto* t = new RegionTable;  // outlives static destructors that still delete regions
  return *t;
}

bool inside(bool inA, bool inB, int mode) {
  switch (mode) {
    case RGN_AND: return inA && inB;
    case RGN_OR: return inA || inB;
    case RGN_XOR: return inA != inB;
    case RGN_DIFF: return inA && !inB;
    default: return inA;
  }
}

// Appends the spans of one slice [y0, y1), combined from the spans of a and b, merging with the
// band above when it touches it with the same spans.
class Writer {
 public:
  explicit Writer(Rects& out) : out_(out) {}
  void slice(const RECT* a, std::size_t na, const RECT* b, std::size_t nb, LONG y0, LONG y1, int mode) {
    const std::size_t start = out_.size();
    // Rows that only one region covers: its spans as they are, or none.
    const RECT* only = nullptr;
    std::size_t nOnly = 0;
    if (nb == 0) {
      if (mode == RGN_AND) return;
      only = a;
      nOnly = na;
    } else if (na == 0) {
      if (mode == RGN_AND || mode == RGN_DIFF) return;
      only = b;
      nOnly = nb;
    }
    if (only != nullptr) {
      for (std::size_t k = 0; k < nOnly; ++k) out_.push_back(RECT{only[k].left, y0, only[k].right, y1});
      finish(start, y0, y1);
      return;
    }
    // Merge the two ordered streams of span edges; between edges the inside state is fixed.
    std::size_t pa = 0, pb = 0;
    const std::size_t ea = 2 * na, eb = 2 * nb;
    bool inA = false, inB = false;
    auto edgeA = [&](std::size_t p) { return (p & 1) ? a[p / 2].right : a[p / 2].left; };
    auto edgeB = [&](std::size_t p) { return (p & 1) ? b[p / 2].right : b[p / 2].left; };
    LONG openAt = 0;
    bool open = false;
    while (pa < ea || pb < eb) {
      LONG x;
      if (pb >= eb || (pa < ea && edgeA(pa) < edgeB(pb))) x = edgeA(pa);
      else x = edgeB(pb);
      while (pa < ea && edgeA(pa) == x) {
        inA = !inA;
        ++pa;
      }
      while (pb < eb && edgeB(pb) == x) {
        inB = !inB;
        ++pb;
      }
      const bool now = inside(inA, inB, mode);
      if (now && !open) {
        openAt = x;
        open = true;
      } else if (!now && open) {
        if (out_.size() > start && out_.back().right == openAt) out_.back().right = x;
        else out_.push_back(RECT{openAt, y0, x, y1});
        open = false;
      }
    }
    finish(start, y0, y1);
  }

 private:
  // Coalesces the band just written with the previous one when it touches it with the same spans.
  void finish(std::size_t start, LONG y0, LONG y1) {
    if (out_.size() == start) return;
    const std::size_t n = out_.size() - start;
    if (prevEnd_ == start && prevEnd_ - prevStart_ == n && out_[prevStart_].bottom == y0) {
      bool same = true;
      for (std::size_t k = 0; same && k < n; ++k)
        same = out_[prevStart_ + k].left == out_[start + k].left && out_[prevStart_ + k].right == out_[start + k].right;
      if (same) {
        for (std::size_t k = prevStart_; k < prevEnd_; ++k) out_[k].bottom = y1;
        out_.resize(start);
        return;
      }
    }
    prevStart_ = start;
    prevEnd_ = out_.size();
  }

  Rects& out_;
  std::size_t prevStart_ = 0, prevEnd_ = 0;
};

RECT boxOf(const Rects& r);

// Whether the rows of the two regions overlap at all (first and last band: no scan).
bool boxesMeet(const Rects& a, const Rects& b) {
  if (a.empty() || b.empty()) return false;
  return a.front().top < b.back().bottom && b.front().top < a.back().bottom;
}

// The band of a banded list that starts at index begin: [begin, end).
std::size_t bandEnd(const Rects& r, std::size_t begin) {
  std::size_t e = begin + 1;
  while (e < r.size() && r[e].top == r[begin].top) ++e;
  return e;
}

// Walks the bands of both regions together, one slice of rows at a time (as GDI's region code
// does): linear in the number of rectangles. The result goes to out (cleared first).
void combineInto(const Rects& a, const Rects& b, int mode, Rects& out) {
  out.clear();
  if (!boxesMeet(a, b)) {
    if (mode == RGN_AND) return;
    if (mode == RGN_DIFF || b.empty()) {
      out = a;
      return;
    }
    if (a.empty()) {
      out = b;
      return;
    }
  }
  Writer w(out);
  std::size_t i = 0, j = 0;
  std::size_t iEnd = a.empty() ? 0 : bandEnd(a, 0), jEnd = b.empty() ? 0 : bandEnd(b, 0);
  LONG y = std::numeric_limits<LONG>::min();
  constexpr LONG kInf = std::numeric_limits<LONG>::max();
  while (i < a.size() || j < b.size()) {
    const LONG topA = i < a.size() ? std::max(a[i].top, y) : kInf;
    const LONG topB = j < b.size() ? std::max(b[j].top, y) : kInf;
    LONG y0, y1;
    const RECT* sa = nullptr;
    const RECT* sb = nullptr;
    std::size_t na = 0, nb = 0;
    if (topA < topB) {
      y0 = topA;
      y1 = std::min(a[i].bottom, topB);
      sa = a.data() + i;
      na = iEnd - i;
    } else if (topB < topA) {
      y0 = topB;
      y1 = std::min(b[j].bottom, topA);
      sb = b.data() + j;
      nb = jEnd - j;
    } else {
      y0 = topA;
      y1 = std::min(a[i].bottom, b[j].bottom);
      sa = a.data() + i;
      na = iEnd - i;
      sb = b.data() + j;
      nb = jEnd - j;
    }
    if (y1 > y0) w.slice(sa, na, sb, nb, y0, y1, mode);
    y = y1;
    if (i < a.size() && a[i].bottom <= y) {
      i = iEnd;
      if (i < a.size()) iEnd = bandEnd(a, i);
    }
    if (j < b.size() && b[j].bottom <= y) {
      j = jEnd;
      if (j < b.size()) jEnd = bandEnd(b, j);
    }
  }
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
  // Built in a scratch list that then trades places with the destination: steady use allocates
  // nothing.
  static thread_local Rects scratch;
  combineInto(*a, *b, mode, scratch);
  d->swap(scratch);
  return kindOf(*d);
}

BOOL SetRectRgn(HRGN h, int x1, int y1, int x2, int y2) {
  Rects fresh = rectRegion(x1, y1, x2, y2);
  std::lock_guard lock(table().mu);
  Rects* r = findLocked(h);
  if (r == nullptr) return FALSE;
  *r = std::move(fresh);
  return TRUE;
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
  if (ra->empty()) return TRUE;  // memcmp must not see the null data of empty lists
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

// DeleteObject (src/gdi/gdi.cpp) hands every handle that is not a bitmap or brush here. A region
// a window owns stays: the window deletes it when it takes another or is destroyed.
bool qev::win32::user::deleteRegionObject(HGDIOBJ h) {
  std::lock_guard lock(table().mu);
  const auto k = reinterpret_cast<std::uintptr_t>(h);
  if (table().windowOwned.count(k) != 0) return false;
  return table().regions.erase(k) != 0;
}

bool qev::win32::user::isWindowRegion(HGDIOBJ h) {
  std::lock_guard lock(table().mu);
  return table().windowOwned.count(reinterpret_cast<std::uintptr_t>(h)) != 0;
}

bool qev::win32::user::takeWindowRegion(HRGN h) {
  std::lock_guard lock(table().mu);
  const auto k = reinterpret_cast<std::uintptr_t>(h);
  if (table().regions.count(k) == 0) return false;
  table().windowOwned.insert(k);
  return true;
}

void qev::win32::user::releaseWindowRegion(HRGN h) {
  std::lock_guard lock(table().mu);
  const auto k = reinterpret_cast<std::uintptr_t>(h);
  table().windowOwned.erase(k);
  table().regions.erase(k);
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
