// Attribute parsing and scale helpers shared by the tiles' controls.
#pragma once

#include <UIlib.h>

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <string>

namespace qevtiles {

// Decimal, an optional leading '#' skipped.
inline int DecimalAttr(LPCTSTR v) {
  if (!v) return 0;
  if (*v == L'#') ++v;
  return int(std::wcstol(v, nullptr, 10));
}

// Hexadecimal ARGB, an optional leading '#' skipped.
inline DWORD HexAttr(LPCTSTR v) {
  if (!v) return 0;
  if (*v == L'#') ++v;
  return DWORD(std::wcstoul(v, nullptr, 16));
}

// The kit's display scale factor of a manager (1 without one).
inline double KitScale(const DuiLib::CPaintManagerUI* pm) {
  return pm ? double(const_cast<DuiLib::CPaintManagerUI*>(pm)->GetDPIScale()) / 100.0 : 1.0;
}

inline int CeilScaled(double n, const DuiLib::CPaintManagerUI* pm) { return int(std::ceil(n * KitScale(pm))); }

inline bool Is(LPCTSTR name, const wchar_t* what) { return name && std::wcscmp(name, what) == 0; }

}  // namespace qevtiles

namespace qevtiles {
inline bool PointIn(const RECT& rc, POINT pt) { return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom; }
}  // namespace qevtiles
