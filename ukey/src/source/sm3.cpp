#include "sm3.h"

#include <openssl/evp.h>

namespace ukey {
void Sm3(const void* data, size_t len, uint8_t out[32]) {
  unsigned int n = 32;
  EVP_Digest(data, len, out, &n, EVP_sm3(), nullptr);
}
}  // namespace ukey
