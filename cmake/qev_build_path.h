// Paths into the build and source trees for test programs, found at run time from the program's
// own location, so that an object compiled in one clone serves every other clone from the compiler
// cache (an absolute path written into a definition would make each clone compile its own).
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
// The build folder (the nearest folder above the running program that holds CMakeCache.txt)
// joined with `relative`; the text lives until the process ends.
const char* qev_build_path(const char* relative);
#ifdef __cplusplus
}
#endif
