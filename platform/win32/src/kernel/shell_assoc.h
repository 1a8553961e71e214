// The desktop's file associations (XDG) behind the shell launcher and AssocQueryStringA.
#pragma once

#include <string>
#include <vector>

#include "win32/base.h"

namespace qev::win32::shellassoc {

// True when text starts with a URI scheme ("http:", "mailto:"; not a drive letter "C:"); the
// scheme in lower case.
bool SchemeOf(const std::string& text, std::string* scheme);

// The MIME type that opens the target: a folder "inode/directory", an address
// "x-scheme-handler/<scheme>", a file its type by the globs. False with ERROR_FILE_NOT_FOUND for a
// missing file, ERROR_NO_ASSOCIATION for a file of no known type.
bool MimeTypeOfTarget(const std::string& target, std::string* mimeType, DWORD* error);

// The default program of the type: its Exec argument vector with argv[0] the program's full path
// (verified to be an executable file). False when there is none.
bool DefaultCommand(const std::string& mimeType, std::vector<std::string>* argv);

// The argument vector that opens the target with its default program; false with the error
// (ERROR_FILE_NOT_FOUND, ERROR_NO_ASSOCIATION).
bool CommandForTarget(const std::string& target, std::vector<std::string>* argv, DWORD* error);

}  // namespace qev::win32::shellassoc
