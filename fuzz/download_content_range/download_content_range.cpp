// The Content-Range value of a server's partial answer, read by the downloader before it joins
// the answer to a partial file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qevsdk/file_downloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint64_t first = 0, last = 0, total = 0;
  if (ParseContentRange(text.c_str(), first, last, total)) {
    // What it reads back must print as it was read.
    const std::string again = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                              (total ? std::to_string(total) : std::string("*"));
    uint64_t f2 = 1, l2 = 1, t2 = 1;
    if (!ParseContentRange(again.c_str(), f2, l2, t2) || f2 != first || l2 != last || t2 != total) std::abort();
  }
  return 0;
}
