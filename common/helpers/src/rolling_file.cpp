#include "helpers/rolling_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace qevlog {
namespace {

bool CopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

// Splits at the last '.' of the file name (not of a folder): "a/b.log" -> "a/b", ".log".
std::pair<std::string, std::string> SplitExtension(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {path, ""};
  return {path.substr(0, dot), path.substr(dot)};
}

}  // namespace

RollingFile::RollingFile(std::string path, std::size_t maxBytes, std::size_t rolls, bool bom, Copy copy)
    : path_(std::move(path)),
      maxBytes_(std::max<std::size_t>(maxBytes, 1000)),
      rolls_(rolls),
      bom_(bom),
      copy_(copy ? std::move(copy) : Copy(CopyFile)) {
  std::lock_guard lk(mu_);
  OpenLocked();
}

RollingFile::~RollingFile() {
  std::lock_guard lk(mu_);
  CloseLocked();
}

std::string RollingFile::BackupPath(const std::string& path) {
  auto [stem, ext] = SplitExtension(path);
  return stem + "_backup" + ext;
}

std::string RollingFile::RollName(std::size_t n) const {
  if (n == 0) return path_;
  auto [stem, ext] = SplitExtension(path_);
  return stem + "." + std::to_string(n) + ext;
}

bool RollingFile::OpenLocked() {
  if (file_) return true;
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "ab");
  if (!file_) {
    ::close(fd);
    return false;
  }
  struct stat st {};
  size_ = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
  if (size_ == 0 && bom_ && std::fwrite("\xEF\xBB\xBF", 1, 3, file_) == 3) size_ = 3;
  return true;
}

void RollingFile::CloseLocked() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void RollingFile::FollowPathLocked() {
  if (!file_) return;
  struct stat mine {}, named {};
  if (::fstat(fileno(file_), &mine) != 0) return;
  if (::stat(path_.c_str(), &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
    // Rolled by another writer: what is buffered goes where it was written, the rest to the path.
    CloseLocked();
    OpenLocked();  // counts what the file the path names holds
    return;
  }
  size_ = std::max(size_, static_cast<std::size_t>(mine.st_size));
}

void RollingFile::RollLocked() {
  CloseLocked();
  std::error_code ec;
  std::filesystem::remove(RollName(rolls_), ec);
  for (std::size_t n = rolls_; n-- > 0;) std::filesystem::rename(RollName(n), RollName(n + 1), ec);
  size_ = 0;
}

bool RollingFile::Write(std::string_view bytes) {
  std::lock_guard lk(mu_);
  FollowPathLocked();
  if (rolls_ > 0 && size_ > maxBytes_) RollLocked();
  if (!OpenLocked()) return false;
  std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), file_);
  size_ += n;
  return n == bytes.size();
}

void RollingFile::Flush() {
  std::lock_guard lk(mu_);
  if (file_) std::fflush(file_);
}

int RollingFile::Backup() {
  std::lock_guard lk(mu_);
  if (file_) std::fflush(file_);
  const std::string backup = BackupPath(path_);
  if (copy_(path_, backup)) return 0;
  CloseLocked();
  bool copied = copy_(path_, backup);
  OpenLocked();
  return copied ? 0 : -1;
}

bool RollingFile::IsOpen() const {
  std::lock_guard lk(mu_);
  return file_ != nullptr;
}

std::size_t RollingFile::Size() const {
  std::lock_guard lk(mu_);
  return size_;
}

}  // namespace qevlog
