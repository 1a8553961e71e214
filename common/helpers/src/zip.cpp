#include <dirent.h>
#include <sys/stat.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/log.h"
#include "helpers/zip.h"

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

std::string ForwardSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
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

// The entry-name prefix of a folder: without a drive prefix ("C:\\"), a leading '/', or, for a
// relative path, its leading '.' and separator characters.
std::string EntryPrefix(const std::string& folder) {
  std::string f = ForwardSlashes(folder);
  if (f.size() >= 3 && f[1] == ':') return f.substr(3);
  std::size_t i = 0;
  while (i < f.size() && (f[i] == '.' || f[i] == '/')) ++i;
  return f.substr(i);
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  return folder;
}

// Reading happens at base + path; names come from path alone, so nothing needs the process's
// current folder.
void AddFileAt(ZipHandle archive, const std::string& base, const std::string& name,
               const std::string& folder) {
  std::string entry = EntryPrefix(folder) + name;
  zip_fileinfo zi{};
  if (zipOpenNewFileInZip(archive, entry.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION) != ZIP_OK) {
    LOGE << "open entry failed, name=" << entry;
    return;
  }
  std::FILE* in = std::fopen((base + folder + name).c_str(), "rb");
  if (in) {
    std::vector<char> buf(102400);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
      zipWriteInFileInZip(archive, buf.data(), static_cast<unsigned>(n));
      if (n < buf.size()) break;  // end of file or a read error
    }
    std::fclose(in);
  }
  zipCloseFileInZip(archive);
}

bool PackFolderAt(ZipHandle archive, const std::string& base, const std::string& folder, bool recentOnly) {
  std::string dir = WithSlash(folder);
  DIR* d = ::opendir((base + dir).c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());  // byte order: a fixed entry order
  std::time_t now = std::time(nullptr);
  for (const std::string& name : names) {
    struct stat st {};
    if (::lstat((base + dir + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {  // a link to a folder is never descended (no loops)
      PackFolderAt(archive, base, dir + name, recentOnly);
      continue;
    }
    if (S_ISLNK(st.st_mode) && ::stat((base + dir + name).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (recentOnly) {
      long long age = static_cast<long long>(now) - static_cast<long long>(st.st_mtim.tv_sec);
      if (age > 86400) continue;  // older than a day; negative (the future) is packed
    }
    AddFileAt(archive, base, name, dir);
  }
  return true;
}

bool PackInto(const std::string& workDir, const std::string& folder, const std::string& archivePath,
              bool recentOnly) {
  if (folder.empty()) return false;
  std::string base = workDir.empty() ? std::string() : WithSlash(workDir);
  std::string readBase = !folder.empty() && folder[0] == '/' ? std::string() : base;
  std::string target = !archivePath.empty() && archivePath[0] == '/' ? archivePath : base + archivePath;
  zipFile zf = zipOpen64(target.c_str(), APPEND_STATUS_CREATE);
  if (!zf) {
    LOGE << "create archive failed, path=" << target;
    return false;
  }
  bool ok = PackFolderAt(zf, readBase, folder, recentOnly);
  zipClose(zf, nullptr);
  return ok;
}

}  // namespace

bool ZipRecentLogs(const std::string& workDir, const std::string& folder, const std::string& archivePath) {
  return PackInto(workDir, folder, archivePath, true);
}

bool ZipWholeFolder(const std::string& workDir, const std::string& folder, const std::string& archivePath) {
  return PackInto(workDir, folder, archivePath, false);
}

bool ZipFolderRecent(ZipHandle archive, const std::string& folder) {
  return PackFolderAt(archive, std::string(), folder, true);
}

bool ZipFolder(ZipHandle archive, const std::string& folder) {
  return PackFolderAt(archive, std::string(), folder, false);
}

void ZipAddFile(ZipHandle archive, const std::string& name, const std::string& folder) {
  AddFileAt(archive, std::string(), name, folder);
}

bool ZipSingleFile(const std::string& filePath, const std::string& archivePath, bool create) {
  zipFile zf = zipOpen64(archivePath.c_str(), create ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP);
  if (!zf) return false;
  std::FILE* in = std::fopen(filePath.c_str(), "rb");
  bool ok = in != nullptr;
  zip_fileinfo zi{};
  std::string entry = ForwardSlashes(filePath);
  if (ok && zipOpenNewFileInZip64(zf, entry.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1) != ZIP_OK)
    ok = false;
  if (ok) {
    std::vector<char> buf(16384);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
      if (zipWriteInFileInZip(zf, buf.data(), static_cast<unsigned>(n)) != ZIP_OK) {
        ok = false;
        break;
      }
      if (n < buf.size()) break;
    }
    if (std::ferror(in)) ok = false;
    if (zipCloseFileInZip(zf) != ZIP_OK) ok = false;
  }
  if (in) std::fclose(in);
  if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
  return ok;
}

bool ExtractCurrentEntry(UnzipHandle archive, const std::string& destFolder) {
  char nameBuf[512] = {};
  unz_file_info64 fi{};
  if (unzGetCurrentFileInfo64(archive, &fi, nameBuf, sizeof nameBuf - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  // A name longer than the buffer arrives cut: it names some other file, so the entry is refused.
  if (fi.size_filename >= sizeof nameBuf) {
    LOGE << "entry refused, name length=" << fi.size_filename;
    return false;
  }
  std::string name = nameBuf;
  if (name.empty()) return false;
  if (!SafeEntryName(name)) {
    LOGE << "entry refused, name=" << name;
    return false;
  }
  std::string target = destFolder + "/" + ForwardSlashes(name);
  if (name.back() == '/' || name.back() == '\\') {
    std::error_code ec;
    fs::create_directory(target, ec);  // one level, as entries come
    return !ec || fs::is_directory(target);
  }
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) {
    LOGE << "create failed, file=" << target;
    return false;
  }
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    std::fclose(out);
    return false;
  }
  std::vector<char> buf(4096);
  bool ok = true;
  for (;;) {
    int n = unzReadCurrentFile(archive, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
      ok = false;  // disk full
      break;
    }
  }
  if (unzCloseCurrentFile(archive) != UNZ_OK) ok = false;  // CRC mismatch
  if (std::fclose(out) != 0) ok = false;
  if (!ok) LOGE << "extract failed, file=" << target;
  return ok;
}

bool ExtractZipArchive(const std::string& archive, const std::string& destFolder) {
  unzFile zf = unzOpen64(archive.c_str());
  if (!zf && IsEmptyArchive(archive)) return true;  // minizip does not open a bare end record
  if (!zf) {
    LOGE << "open failed, archive=" << archive;
    return false;
  }
  std::string dest = destFolder;
  while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
  unz_global_info64 gi{};
  if (unzGetGlobalInfo64(zf, &gi) != UNZ_OK) {
    unzClose(zf);
    return false;
  }
  bool ok = true;
  for (ZPOS64_T i = 0; i < gi.number_entry; ++i) {
    if (!ExtractCurrentEntry(zf, dest)) {
      ok = false;
      break;
    }
    if (i + 1 < gi.number_entry && unzGoToNextFile(zf) != UNZ_OK) {
      ok = false;
      break;
    }
  }
  unzClose(zf);
  return ok;
}

bool UnzipToFolder(const std::string& archivePath, const std::string& destFolder) {
  unzFile zf = unzOpen64(archivePath.c_str());
  if (!zf) return false;
  bool ok = unzGoToFirstFile(zf) == UNZ_OK;
  while (ok) {
    char nameBuf[257] = {};
    unz_file_info64 fi{};
    if (unzGetCurrentFileInfo64(zf, &fi, nameBuf, sizeof nameBuf - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    // A name the buffer cuts names some other file: refused, as in ExtractCurrentEntry.
    if (fi.size_filename >= sizeof nameBuf) {
      LOGE << "entry refused, name length=" << fi.size_filename;
      ok = false;
      break;
    }
    std::string name = nameBuf;
    if (!SafeEntryName(name)) {
      LOGE << "entry refused, name=" << name;
      ok = false;
      break;
    }
    if (unzOpenCurrentFile(zf) != UNZ_OK) {
      ok = false;
      break;
    }
    // Read whole: the size comes from the archive, so read what is there rather than trusting it.
    std::string data;
    std::vector<char> buf(65536);
    int n;
    while ((n = unzReadCurrentFile(zf, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
      data.append(buf.data(), static_cast<std::size_t>(n));
    if (unzCloseCurrentFile(zf) != UNZ_OK || n < 0) {
      ok = false;
      break;
    }
    if (std::FILE* out = std::fopen((destFolder + "/" + ForwardSlashes(name)).c_str(), "wb")) {
      std::fwrite(data.data(), 1, data.size(), out);
      std::fclose(out);
    }
    int rc = unzGoToNextFile(zf);
    if (rc == UNZ_END_OF_LIST_OF_FILE) break;
    if (rc != UNZ_OK) ok = false;
  }
  unzClose(zf);
  return ok;
}

int64_t FileTimeToUnixSeconds(uint64_t fileTime) {
  return (static_cast<int64_t>(fileTime) - 116444736000000000LL) / 10000000;
}
