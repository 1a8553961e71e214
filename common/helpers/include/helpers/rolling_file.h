// The log's file: plog's rolling file appender, plus a backup copy of the current file.
//
// Rolling: before a write, once the current file has passed the size limit (not when a write would
// pass it), the file becomes roll 1, roll n becomes n + 1 and the highest roll is dropped; rolls are
// named by inserting ".<n>" before the extension. A new empty file starts with the UTF-8 byte-order
// mark when asked. A write that fails (the file cannot be opened) is dropped and does not count
// towards the size; the next write tries to open the file again. Other writers of the same path
// (the program's other processes) count: a write goes to the file the path names now, once another
// writer has rolled it, and their bytes count towards the limit.
// Threading: every member may be called from any thread; one lock serialises them.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qevlog {

class RollingFile {
 public:
  // Copies `from` over `to`; true when it succeeded.
  using Copy = std::function<bool(const std::string& from, const std::string& to)>;

  // maxBytes is taken as at least 1,000; rolls is the highest roll number (0: the file never rolls).
  // The file is opened (created 0600) at once; IsOpen tells whether that worked.
  RollingFile(std::string path, std::size_t maxBytes, std::size_t rolls, bool bom, Copy copy = {});
  ~RollingFile();
  RollingFile(const RollingFile&) = delete;
  RollingFile& operator=(const RollingFile&) = delete;

  // Writes the bytes (rolling first when due); false when they could not be written.
  bool Write(std::string_view bytes);
  void Flush();
  // Copies the current file to "<stem>_backup.<ext>". When the copy fails, the file is closed, the
  // copy tried again and the file reopened for appending at its end. 0 or -1 (the second copy's result).
  int Backup();

  bool IsOpen() const;
  std::size_t Size() const;  // bytes of the current file
  const std::string& Path() const { return path_; }
  static std::string BackupPath(const std::string& path);

 private:
  std::string RollName(std::size_t n) const;
  bool OpenLocked();
  void CloseLocked();
  void FollowPathLocked();
  void RollLocked();

  const std::string path_;
  const std::size_t maxBytes_;
  const std::size_t rolls_;
  const bool bom_;
  const Copy copy_;
  mutable std::mutex mu_;
  std::FILE* file_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qevlog
