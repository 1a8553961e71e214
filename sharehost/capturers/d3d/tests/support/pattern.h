// Known pixels shared by the tests and their second process.
#pragma once

#include <cstdint>
#include <vector>

namespace jix::testing {

inline std::vector<uint32_t> pattern(uint32_t w, uint32_t h, uint32_t seed = 1) {
  std::vector<uint32_t> p(std::size_t{w} * h);
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = 0xFF000000u | static_cast<uint32_t>((i * 0x9E3779B1u + seed * 0x632BE5u) & 0xFFFFFFu);
  return p;
}

}  // namespace jix::testing
