// Zip packing and unpacking over minizip. Entry names are written with '/'; both separators are
// accepted on reading. Unpacking refuses entry names that are absolute, carry a drive prefix or a
// ".." part, so an archive never writes outside its destination.
//
// Threading: any thread; one archive handle is used by one thread. Nothing here changes the
// process's current folder.
#pragma once

#include <cstdint>
#include <string>

#include "helpers/text.h"  // ExtractZipArchive

// Open archives are minizip's zipFile and unzFile handles.
using ZipHandle = void*;
using UnzipHandle = void*;

// Packs into archivePath (replaced when present) the files of folder changed within the last day
// (or stamped in the future), respectively every file. A relative folder or archive path is taken
// relative to workDir, and entry names are the folder as given (no leading "./", '/' or drive)
// followed by the path below it. An empty folder name gives false and creates nothing; a folder
// that cannot be listed leaves an empty archive and gives false.
bool ZipRecentLogs(const std::string& workDir, const std::string& folder, const std::string& archivePath);
bool ZipWholeFolder(const std::string& workDir, const std::string& folder, const std::string& archivePath);
// Into an open archive; folder relative to the current folder. False when it cannot be listed.
bool ZipFolderRecent(ZipHandle archive, const std::string& folder);
bool ZipFolder(ZipHandle archive, const std::string& folder);
// One entry named folder (without drive or leading "./") + name, read from folder + name; a file
// that cannot be opened leaves an empty entry.
void ZipAddFile(ZipHandle archive, const std::string& name, const std::string& folder);
// One entry named with the path as given. create: a new archive, else added to an existing one.
bool ZipSingleFile(const std::string& filePath, const std::string& archivePath, bool create);
// Writes the current entry below destFolder: a name ending in a separator makes that folder (one
// level), any other name a file whose folder must exist.
bool ExtractCurrentEntry(UnzipHandle archive, const std::string& destFolder);
// Every entry read whole and written to destFolder + "/" + name when that file can be created;
// no folders are made. False when the archive cannot be opened, has no entry, or an entry cannot
// be read or is refused.
bool UnzipToFolder(const std::string& archivePath, const std::string& destFolder);
// 100 ns units since 1601 to seconds since 1970.
int64_t FileTimeToUnixSeconds(uint64_t fileTime);
