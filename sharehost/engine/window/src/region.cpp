#include "jix/region.h"

#include <cmath>
#include <cstdio>

#include "jix/host_helpers.h"

namespace jix {

Region::Region() : handle_(CreateRectRgn(0, 0, 0, 0)) {}
Region::Region(const RECT& r) : handle_(CreateRectRgn(r.left, r.top, r.right, r.bottom)) {}
Region::~Region() {
  if (handle_ != nullptr) DeleteObject(handle_);
}

Region::Region(Region&& other) noexcept : handle_(other.handle_) { other.handle_ = CreateRectRgn(0, 0, 0, 0); }

Region& Region::operator=(Region&& other) noexcept {
  if (this == &other) return *this;
  if (handle_ != nullptr) DeleteObject(handle_);
  handle_ = other.handle_;
  other.handle_ = CreateRectRgn(0, 0, 0, 0);
  if (handle_ == nullptr) handle_ = CreateRectRgn(0, 0, 0, 0);
  return *this;
}

bool Region::isEmpty() const {
  const RECT b = getBox();
  return b.right == b.left || b.bottom == b.top;
}

RECT Region::getBox() const {
  RECT b{0, 0, 0, 0};
  if (GetRgnBox(handle_, &b) == ERROR) b = RECT{0, 0, 0, 0};
  return b;
}

std::vector<RECT> Region::getRects() const {
  // Small regions fit the stack buffer; larger ones get a heap buffer of the size asked.
  alignas(RGNDATA) char stackBuf[1024];
  std::vector<char> heap;
  DWORD need = GetRegionData(handle_, 0, nullptr);
  if (need == 0) return {};
  char* buf = stackBuf;
  if (need > sizeof stackBuf) {
    heap.resize(need);
    buf = heap.data();
  }
  auto* data = reinterpret_cast<RGNDATA*>(buf);
  if (GetRegionData(handle_, need, data) == 0) return {};
  const RECT* p = reinterpret_cast<const RECT*>(data->Buffer);
  return std::vector<RECT>(p, p + data->rdh.nCount);
}

void Region::scale(POINT origin, float factor) {
  HRGN out = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : getRects()) {
    const auto l = static_cast<int>(static_cast<float>(r.left - origin.x) * factor);
    const auto t = static_cast<int>(static_cast<float>(r.top - origin.y) * factor);
    const auto rr = static_cast<int>(static_cast<float>(r.right - origin.x) * factor + 0.5f);
    const auto b = static_cast<int>(static_cast<float>(r.bottom - origin.y) * factor + 0.5f);
    HRGN piece = CreateRectRgn(l, t, rr, b);
    if (piece == nullptr) continue;
    CombineRgn(out, out, piece, RGN_OR);
    DeleteObject(piece);
  }
  DeleteObject(handle_);
  handle_ = out;
}

void Region::setRect(const RECT& r) {
  HRGN tmp = CreateRectRgn(r.left, r.top, r.right, r.bottom);
  CombineRgn(handle_, tmp, nullptr, RGN_COPY);
  DeleteObject(tmp);
}
void Region::copyFrom(const Region& other) { CombineRgn(handle_, other.handle_, nullptr, RGN_COPY); }
void Region::unite(const Region& other) { CombineRgn(handle_, handle_, other.handle_, RGN_OR); }
void Region::unite(const RECT& r) {
  Region tmp(r);
  unite(tmp);
}
void Region::intersect(const Region& other) { CombineRgn(handle_, handle_, other.handle_, RGN_AND); }
void Region::intersect(const RECT& r) {
  Region tmp(r);
  intersect(tmp);
}
void Region::subtract(const Region& other) { CombineRgn(handle_, handle_, other.handle_, RGN_DIFF); }
void Region::offset(int dx, int dy) { OffsetRgn(handle_, dx, dy); }
bool Region::equals(const Region& other) const { return EqualRgn(handle_, other.handle_) == TRUE; }

Region copyRegion(const Region& r) {
  Region out;
  out.copyFrom(r);
  return out;
}

bool isRectEmpty(const RECT& r) { return r.right == r.left || r.bottom == r.top; }

Rect toRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

std::string regionToString(const Region& r) {
  const std::vector<RECT> rects = r.getRects();
  std::string out = "count=" + std::to_string(rects.size()) + ", ";
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (i > 0) out += ' ';
    out += rectToString(toRect(rects[i]));
  }
  return out;
}

std::string hexId(uintptr_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(value & 0xFFFFFFFFu));
  return buf;
}
std::string hexId(const void* p) { return hexId(reinterpret_cast<uintptr_t>(p)); }

}  // namespace jix
