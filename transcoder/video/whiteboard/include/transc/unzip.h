// Unpacking of zip resources that the whiteboard engine downloads, into a folder. Entry names come
// from archives that recordings point at, so each is checked before anything is written: nothing
// lands outside the target, no link is made or followed, and the working folder is never changed.
//
// Threading: no shared state; any thread, several extractions at once.
#pragma once

#include <string>

namespace ktc {

enum class EntryResult { kWritten, kRefused, kFailed };

// Writes every entry below `folder` (created when missing, one level). False when the archive
// cannot be read, an entry is refused (skipped with a warning) or an entry cannot be written or
// read to its end (which also ends the extraction).
bool unzipToFolder(const std::string& archive, const std::string& folder);

// The archive's current entry (an unzFile) below `folder`.
EntryResult extractCurrentEntry(void* archive, const std::string& folder);

// The relative path an entry name stands for ("\" read as "/"), or empty when the name is refused:
// empty, 256 bytes or more, absolute, with a drive or a ".." part, or holding a NUL.
std::string safeEntryPath(const std::string& name);

}  // namespace ktc
