#include "qevbeauty/file_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

bool FileExists(std::string path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // fopen opens folders on Linux; only a regular file counts.
  struct stat st {};
  bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  std::fclose(f);
  return regular;
}

namespace {
int valueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}
}  // namespace

std::string Base64Decode(const char* text, size_t length) {
  std::string out;
  if (!text) return out;
  out.reserve(length / 4 * 3);
  size_t i = 0;
  while (i < length) {
    if (text[i] == '\r' || text[i] == '\n') {
      ++i;
      continue;
    }
    size_t n = length - i < 4 ? length - i : 4;
    const char* g = text + i;
    i += n;
    if (n < 2) break;
    int v0 = valueOf(g[0]), v1 = valueOf(g[1]);
    out.push_back(static_cast<char>((v0 << 2) | (v1 >> 4)));
    if (n < 3 || g[2] == '=') continue;
    int v2 = valueOf(g[2]);
    out.push_back(static_cast<char>(((v1 & 0xF) << 4) | (v2 >> 2)));
    if (n < 4 || g[3] == '=') continue;
    out.push_back(static_cast<char>(((v2 & 0x3) << 6) | valueOf(g[3])));
  }
  return out;
}

bool SaveBase64ToFile(std::string base64, std::string path) {
  std::string bytes = Base64Decode(base64.data(), base64.size());
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fd) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  // mkstemp makes the file private; an image for the effect is an ordinary file.
  ok = ok && chmod(tmp.c_str(), 0644) == 0;
  ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}
