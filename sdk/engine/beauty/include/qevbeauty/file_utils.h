// File helpers of the beauty-effect path and the SDK's background-image settings.
// Threading: any thread.
#pragma once

#include <cstddef>
#include <string>

// A readable regular file (a folder is not one).
bool FileExists(std::string path);
// Standard Base64; carriage returns and line feeds between groups are skipped, every other
// character outside the alphabet counts as 0, and a last group shorter than four gives the whole
// bytes it holds. Never reads past `length`.
std::string Base64Decode(const char* text, size_t length);
// Decodes `base64` and writes it to `path` through a temporary file in the same folder that is
// renamed over it, so a failed write never leaves a partial file. True when the whole file was
// written.
bool SaveBase64ToFile(std::string base64, std::string path);
