#include "transc/unzip.h"

#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>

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

EntryResult extractCurrentEntry(void* archive, const std::string& folder) {
  unzFile zip = static_cast<unzFile>(archive);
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
    fs::create_directories(target, ec);
    return fs::is_directory(target) ? EntryResult::kWritten : EntryResult::kFailed;
  }
  fs::create_directories(target.parent_path(), ec);
  // A link placed meanwhile must not redirect the parent either.
  if (!staysBelow(canonicalRoot, target.parent_path())) return EntryResult::kRefused;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return EntryResult::kFailed;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    unzCloseCurrentFile(zip);
    return EntryResult::kFailed;
  }
  std::vector<char> buffer(kCopyBuffer);
  bool ok = true;
  for (;;) {
    const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n == 0) break;
    if (n < 0 || !writeAll(fd, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (::close(fd) != 0) ok = false;
  // Reports a checksum mismatch once the whole entry was read.
  if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  return ok ? EntryResult::kWritten : EntryResult::kFailed;
}

bool unzipToFolder(const std::string& archive, const std::string& folder) {
  unzFile zip = unzOpen(archive.c_str());
  std::error_code ec;
  if (!zip) {
    if (!isEmptyArchive(archive)) return false;
    if (!fs::is_directory(folder, ec)) fs::create_directory(folder, ec);
    return fs::is_directory(folder, ec);
  }
  if (!fs::is_directory(folder, ec)) fs::create_directory(folder, ec);
  unz_global_info global{};
  if (!fs::is_directory(folder, ec) || unzGetGlobalInfo(zip, &global) != UNZ_OK) {
    unzClose(zip);
    return false;
  }
  bool result = true;
  if (global.number_entry > 0 && unzGoToFirstFile(zip) == UNZ_OK) {
    for (uLong i = 0; i < global.number_entry; ++i) {
      const EntryResult entry = extractCurrentEntry(zip, folder);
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
