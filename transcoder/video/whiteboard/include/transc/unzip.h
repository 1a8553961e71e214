// Unpacking of zip resources that the whiteboard engine downloads, into a folder. Entry names come
// from archives that recordings point at, so each is checked before anything is written: nothing
// lands outside the target, no link is made or followed, and the working folder is never changed.
//
// Threading: no shared state; any thread, several extractions at once.
#pragma once

#include <cstdint>
#include <string>

namespace ktc {

// kTooLarge: the entry would take the extraction past its bound of bytes; its file is removed.
enum class EntryResult { kWritten, kRefused, kFailed, kTooLarge };

// Bounds of one extraction, one value each for the process: the bytes its entries may add up to,
// and the entries an archive may list. The start values lie far above any whiteboard package
// (2 GiB, and 65535, the most a zip without its 64-bit extension lists).
struct UnzipBounds {
  std::uint64_t maxTotalBytes = 2ull << 30;
  std::uint64_t maxEntries = 65535;
};
void setUnzipBounds(const UnzipBounds& bounds);
UnzipBounds unzipBounds();

// Writes every entry below `folder` (created when missing, one level). False when the archive
// cannot be read, an entry is refused (skipped with a warning) or an entry cannot be written or
// read to its end (which also ends the extraction). An archive past a bound of `unzipBounds` is
// not unpacked: one error line, and nothing this call wrote or made stays.
bool unzipToFolder(const std::string& archive, const std::string& folder);

// The archive's current entry (an unzFile) below `folder`, no larger than the bound of bytes.
EntryResult extractCurrentEntry(void* archive, const std::string& folder);

// The relative path an entry name stands for ("\" read as "/"), or empty when the name is refused:
// empty, 256 bytes or more, absolute, with a drive or a ".." part, or holding a NUL.
std::string safeEntryPath(const std::string& name);

}  // namespace ktc
