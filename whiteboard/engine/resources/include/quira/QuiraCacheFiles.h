// Where the engine's cache files live and how they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quira {

// The system temp folder (GetTempPathA, "/tmp/" when it answers nothing), canonical, with a
// trailing "/". Read at each call so a changed environment is followed.
std::string systemTempFolder();

// True when `path` lies inside the system temp folder, compared component by component on the
// canonical forms (".../tmp-other/x" is not inside "/tmp"). Files there are the cache's own and
// are removed at exit; anything else (a kept output cache) is left alone.
bool isTempPath(const std::string& path);

// A folder under the system temp folder that only this user can reach (mode 0700, owner checked,
// not a link), with a trailing "/". Made on first use; empty when none can be made.
std::string privateTempFolder();

// Writes the bytes to a fresh name beside `path` (created exclusively, no link followed), checks
// the write and the close, then renames it over `path`. On failure the partial file is removed
// and `path` is left as it was.
bool writeFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t length);

}  // namespace quira
