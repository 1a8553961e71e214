// SM3 digests (32 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ukey {
void Sm3(const void* data, size_t len, uint8_t out[32]);
}
