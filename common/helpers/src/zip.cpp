#include <unzip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/text.h"
#include "helpers/log.h"

namespace fs = std::filesystem;

namespace {

// An entry name may only name a place inside the destination: no absolute path, no drive, no
// "..", no empty piece in the middle.
bool SafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;
  std::string piece;
  for (size_t i = 0; i <= name.size(); ++i) {
    char c = i < name.size() ? name[i] : '/';
    if (c == '/' || c == '\\') {
      if (piece == "..") return false;
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  return true;
}

// Only an end-of-central-directory record that counts no entries.
bool IsEmptyArchive(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char rec[23] = {};
  in.read(rec, sizeof rec);
  if (in.gcount() != 22) return false;
  if (rec[0] != 'P' || rec[1] != 'K' || rec[2] != 5 || rec[3] != 6) return false;
  for (int i = 4; i < 22; ++i)
    if (rec[i] != 0) return false;
  return true;
}

}  // namespace

bool ExtractZipArchive(const std::string& archive, const std::string& destFolder) {
  unzFile zf = unzOpen64(archive.c_str());
  if (!zf && IsEmptyArchive(archive)) return true;  // minizip does not open a bare end record
  if (!zf) {
    LOGE << "open failed, archive=" << archive;
    return false;
  }
  std::string dest = destFolder;
  if (!dest.empty() && dest.back() != '/') dest += '/';
  bool ok = true;
  unz_global_info64 gi{};
  if (unzGetGlobalInfo64(zf, &gi) != UNZ_OK) {
    unzClose(zf);
    return false;
  }
  if (gi.number_entry == 0) {
    unzClose(zf);
    return true;
  }
  int rc = unzGoToFirstFile(zf);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
    char nameBuf[1024];
    unz_file_info64 fi{};
    if (unzGetCurrentFileInfo64(zf, &fi, nameBuf, sizeof nameBuf, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    std::string name = nameBuf;
    if (!SafeEntryName(name)) {
      LOGE << "entry refused, name=" << name;
      ok = false;
      break;
    }
    std::string target = dest + name;
    if (name.back() == '/' || name.back() == '\\') {
      std::error_code ec;
      fs::create_directory(target, ec);  // one level, as entries come
      if (ec && !fs::is_directory(target)) {
        ok = false;
        break;
      }
      continue;
    }
    if (unzOpenCurrentFile(zf) != UNZ_OK) {
      ok = false;
      break;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
      LOGE << "create failed, file=" << target;
      unzCloseCurrentFile(zf);
      ok = false;
      break;
    }
    std::vector<char> buf(4096);
    int n;
    while ((n = unzReadCurrentFile(zf, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
      out.write(buf.data(), n);
    bool good = n == 0 && out.good();
    if (unzCloseCurrentFile(zf) != UNZ_OK) good = false;  // CRC mismatch
    if (!good) {
      LOGE << "extract failed, file=" << target;
      ok = false;
      break;
    }
  }
  if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE) ok = false;
  unzClose(zf);
  return ok;
}
