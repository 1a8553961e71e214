// A received multipart/form-data body: the first line is the request's Content-Type value, the
// second the form field asked for, the rest the body searched for that field's file.
#include <cstdint>
#include <string>

#include "rthttpserver.h"
#include "rtthreadmanager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CRtThreadManager::Instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t a = in.find('\n');
  if (a == std::string::npos) return 0;
  size_t b = in.find('\n', a + 1);
  if (b == std::string::npos) return 0;
  std::string name = "unchanged", content;
  RtResult rv = CRtChannelHttpServer::ParseUploadFile(nullptr, in.substr(0, a), in.substr(b + 1),
                                                      in.substr(a + 1, b - a - 1), name, content);
  // A found file lies inside the body and has a name the caller may use in its own folder.
  if (rv == RT_OK && (content.size() > size || name.find("..") != std::string::npos ||
                      name.find('/') != std::string::npos || name.find('\\') != std::string::npos))
    __builtin_trap();
  return 0;
}
