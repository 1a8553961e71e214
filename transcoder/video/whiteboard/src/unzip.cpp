#include "transc/unzip.h"

#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "transc/transcoder_log.h"

namespace ktc {

namespace fs = std::filesystem;

namespace {

constexpr size_t kNameLimit = 256;
constexpr size_t kCopyBuffer = 8192;

std::atomic<std::uint64_t> g_maxTotalBytes{UnzipBounds{}.maxTotalBytes};
std::atomic<std::uint64_t> g_maxEntries{UnzipBounds{}.maxEntries};

// What one extraction wrote and made, so that an archive past its bound leaves nothing behind.
struct Made {
  std::uint64_t bytes = 0;
  std::uint64_t maxBytes = 0;
  std::vector<fs::path> files;
  std::vector<fs::path> folders;  // outermost first

  // Removes the files, then the folders that are empty then, innermost first.
  void undo() {
    std::error_code ec;
    for (const fs::path& f : files) fs::remove(f, ec);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::remove(*it, ec);
    files.clear();
    folders.clear();
  }
};

// create_directories, noting the folders below `root` it made.
void makeFolders(const fs::path& root, const fs::path& dir, Made& made) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = dir; p != root && p != p.parent_path() && !fs::exists(fs::symlink_status(p, ec));
       p = p.parent_path()) {
    missing.push_back(p);
  }
  fs::create_directories(dir, ec);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (fs::is_directory(fs::symlink_status(*it, ec))) made.folders.push_back(*it);
  }
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// True when `path` (made absolute and free of links that exist) lies below `root`.
bool staysBelow(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto r = root.begin();
  auto p = resolved.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == resolved.end() || *r != *p) return false;
  }
  return true;
}

// minizip refuses an archive without entries, which is a valid (empty) zip: an end record with
// zero entries and nothing else in the file.
bool isEmptyArchive(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size < 22 || size > 22 + 0xffff) return false;
  std::vector<unsigned char> bytes(size);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (got != static_cast<ssize_t>(size)) return false;
  static const unsigned char kEnd[4] = {'P', 'K', 5, 6};
  if (std::memcmp(bytes.data(), kEnd, 4) != 0) return false;
  const size_t commentLength = bytes[20] | bytes[21] << 8;
  const bool noEntries = (bytes[8] | bytes[9] | bytes[10] | bytes[11]) == 0;
  return noEntries && 22 + commentLength == size;
}

}  // namespace

std::string safeEntryPath(const std::string& name) {
  if (name.empty() || name.size() >= kNameLimit) return {};
  if (name.find('\0') != std::string::npos) return {};
  std::string rel = name;
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  if (rel.front() == '/') return {};
  if (rel.size() >= 2 && rel[1] == ':') return {};  // a drive name such as "C:"
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    if (rel.compare(start, end - start, "..") == 0) return {};
    start = end + 1;
  }
  return rel;
}

void setUnzipBounds(const UnzipBounds& bounds) {
  g_maxTotalBytes.store(bounds.maxTotalBytes);
  g_maxEntries.store(bounds.maxEntries);
}

UnzipBounds unzipBounds() { return UnzipBounds{g_maxTotalBytes.load(), g_maxEntries.load()}; }

namespace {

EntryResult extractEntry(unzFile zip, const std::string& folder, Made& made) {
  unz_file_info info{};
  std::vector<char> name(kNameLimit, '\0');
  if (unzGetCurrentFileInfo(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    return EntryResult::kFailed;
  }
  const std::string raw = info.size_filename < kNameLimit ? std::string(name.data(), info.size_filename)
                                                          : std::string(kNameLimit, 'x');
  const std::string rel = safeEntryPath(raw);
  if (rel.empty()) {
    TRANSC_LOG(transc::kLogWarn, "unzip, entry refused: " << std::string(name.data(), strnlen(name.data(), name.size()))
                                                          << " (" << info.size_filename << " bytes)");
    return EntryResult::kRefused;
  }
  const fs::path root(folder);
  std::error_code ec;
  const fs::path canonicalRoot = fs::canonical(root, ec);
  if (ec) return EntryResult::kFailed;
  const fs::path target = canonicalRoot / fs::path(rel);
  if (!staysBelow(canonicalRoot, target)) {
    TRANSC_LOG(transc::kLogWarn, "unzip, entry leaves the folder: " << rel);
    return EntryResult::kRefused;
  }
  if (rel.back() == '/') {
    makeFolders(canonicalRoot, target, made);
    return fs::is_directory(target) ? EntryResult::kWritten : EntryResult::kFailed;
  }
  makeFolders(canonicalRoot, target.parent_path(), made);
  // A link placed meanwhile must not redirect the parent either.
  if (!staysBelow(canonicalRoot, target.parent_path())) return EntryResult::kRefused;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return EntryResult::kFailed;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    unzCloseCurrentFile(zip);
    return EntryResult::kFailed;
  }
  made.files.push_back(target);
  std::vector<char> buffer(kCopyBuffer);
  bool ok = true;
  bool tooLarge = false;
  for (;;) {
    const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n == 0) break;
    // What the data gives counts, not what the entry's header claims.
    if (n > 0 && made.bytes + static_cast<std::uint64_t>(n) > made.maxBytes) {
      tooLarge = true;
      break;
    }
    if (n < 0 || !writeAll(fd, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
    made.bytes += static_cast<std::uint64_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  // Reports a checksum mismatch once the whole entry was read.
  if (unzCloseCurrentFile(zip) != UNZ_OK && !tooLarge) ok = false;
  if (tooLarge) {
    fs::remove(target, ec);
    made.files.pop_back();
    return EntryResult::kTooLarge;
  }
  return ok ? EntryResult::kWritten : EntryResult::kFailed;
}

}  // namespace

EntryResult extractCurrentEntry(void* archive, const std::string& folder) {
  Made made;
  made.maxBytes = g_maxTotalBytes.load();
  return extractEntry(static_cast<unzFile>(archive), folder, made);
}

bool unzipToFolder(const std::string& archive, const std::string& folder) {
  unzFile zip = unzOpen(archive.c_str());
  std::error_code ec;
  if (!zip) {
    if (!isEmptyArchive(archive)) return false;
    if (!fs::is_directory(folder, ec)) fs::create_directory(folder, ec);
    return fs::is_directory(folder, ec);
  }
  unz_global_info global{};
  if (unzGetGlobalInfo(zip, &global) != UNZ_OK) {
    unzClose(zip);
    return false;
  }
  const UnzipBounds bounds = unzipBounds();
  if (global.number_entry > bounds.maxEntries) {
    TRANSC_LOG(transc::kLogError, "unzip, " << archive << " lists " << global.number_entry
                                            << " entries, more than the bound of " << bounds.maxEntries
                                            << "; nothing unpacked");
    unzClose(zip);
    return false;
  }
  const bool madeFolder = !fs::is_directory(folder, ec) && fs::create_directory(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    unzClose(zip);
    return false;
  }
  Made made;
  made.maxBytes = bounds.maxTotalBytes;
  bool result = true;
  if (global.number_entry > 0 && unzGoToFirstFile(zip) == UNZ_OK) {
    for (uLong i = 0; i < global.number_entry; ++i) {
      const EntryResult entry = extractEntry(zip, folder, made);
      if (entry == EntryResult::kTooLarge) {
        TRANSC_LOG(transc::kLogError, "unzip, " << archive << ": its entries add up to more than the bound of "
                                                << bounds.maxTotalBytes << " bytes; nothing unpacked");
        made.undo();
        if (madeFolder) fs::remove(folder, ec);
        result = false;
        break;
      }
      if (entry == EntryResult::kFailed) {
        result = false;
        break;
      }
      if (entry == EntryResult::kRefused) result = false;
      if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) {
        result = false;
        break;
      }
    }
  }
  unzClose(zip);
  return result;
}

}  // namespace ktc
