// The framework's configuration reader ("config.ini" next to the program) and its path, folder and
// small file helpers. No locks: the program path and data folder are filled once and then read.
#pragma once

#include <cstdint>
#include <string>

#include "rtdefines.h"

// Path of the configuration file; "NULL" (the initial value) selects <program folder>/config.ini.
void SetConfigFilePath(const char* aPath);
// True when a non-empty value was found (copied to aOut, cut to aSize - 1 characters). Only the
// first section of that name is searched; a trailing ';' is removed.
bool GetConfigString(const char* aSection, const char* aKey, char* aOut, uint32_t aSize);
int GetConfigInt(const char* aSection, const char* aKey);
int GetConfigIntValue(const char* aSection, const char* aKey);
unsigned int GetConfigUInt(const char* aSection, const char* aKey);
bool GetConfigBool(const char* aSection, const char* aKey, bool aDefault);
int GetConfigIntFromFile(const char* aSection, const char* aKey, int aDefault, const char* aPath);

const char* GetModulePath();
const char* GetModuleDir();
const char* GetProgramFileName();
const char* GetProcessName();
const char* GetAppDataDir();
void SetHomePath(const char* aPath);
void SetHomePathAny(const char* aPath);
const char* GetHomePath();

RtResult CreateDirectoryEx(const char* aDir);
void RemoveDirectoryFiles(const char* aDir);
std::string ReadFileHead(const char* aPath);
RtResult WriteTextFile(const char* aPath, const std::string& aText);

// Removes blanks (space, tab, CR, LF) at both ends in place; returns the first kept character.
char* TrimBlanks(char* aText);
bool IsCommentLine(const char* aLine);
