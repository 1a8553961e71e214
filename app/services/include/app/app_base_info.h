// The application's small facts (meeting link of the command line, page facts, crash servers) and
// where it finds its own files (program folder, log folder, version file, log files by date).
//
// Threading: any thread. The page facts are set on the main thread and read on upload threads:
// they are kept under a lock and handed out as copies. Nothing here is stored on disk.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct CrashServerEntry {
  std::string appSecretKey;
  std::vector<std::string> urls;
  std::string appId;
  std::string accessMode;
  std::string id;
  std::string status;
};

class AppBaseInfo {
 public:
  static AppBaseInfo& GetInstance();

  // From the process's command line.
  void ParseProtocolArgument();
  // Argument 1 of the command line: the text after "halvora2.0://" where it is found, less a
  // trailing '/'; fewer than two arguments empties the link, an argument without the prefix
  // leaves it unchanged.
  void ParseProtocolArgument(const std::wstring& commandLine);
  std::string GetProtocolArgument() const;

  void SetAppLanguage(const std::string& language);
  std::string GetAppLanguage() const;
  void SetCrashServers(const std::vector<CrashServerEntry>& servers);
  std::vector<CrashServerEntry> GetCrashServers() const;
  // false also empties the nid.
  void SetLoginState(bool login);
  bool IsLogin() const;
  void SetNid(const std::string& nid);
  std::string GetNid() const;
  void SetBaseUrl(const std::string& url);
  std::string GetBaseUrl() const;

  // The program's folder with its trailing separator, in the file system's own bytes (UTF-8), cached
  // after the first success.
  std::string GetModuleDir();
  std::wstring GetModuleDirW();
  std::wstring JoinModulePathW(const std::wstring& relative);
  // GetModuleDirW + "log", no trailing separator.
  std::wstring GetLogDir();

  // "config/version.json" of the program folder written out as styled JSON; empty when it cannot
  // be read or parsed.
  std::string GetVersionJson();
  // "<version>:<bit>" of the same file; empty when it cannot be read or parsed.
  std::string GetVersionBit();

  // pattern: a folder and a wildcard mask ("<dir>/meeting_*.log"). Entries are taken in byte order
  // of their names; names are bare. Dates are "YYYY-MM-DD", the range from 00:00:00 of begin to
  // 23:59:59 of end, local time, both ends in. False (with an error line) when nothing matches.
  bool FindAppointedRangeDateFile(std::vector<std::string>& names, const std::string& pattern,
                                  const std::string& beginDate, const std::string& endDate);
  // The entry with the latest creation time; the first of equal times wins.
  bool FindLastestFile(std::string& name, const std::string& pattern);
  // The newest "OrvoMeet*" of <local app data>/Temp/orvo_logs/: its full path (name: the bare
  // name), or empty.
  std::string GetLatestEngineLogPath(std::string& name);
  bool FindEngineLogsInRange(std::string& folder, std::vector<std::string>& names,
                             const std::string& beginDate, const std::string& endDate);

  // Seconds since 1970 of "Y-M-D h:m:s" through mktime (daylight-saving flag 0).
  static int64_t ParseDateTime(const std::string& text);
  // A file's creation time: its birth time where the file system reports one, else its last
  // write; tests use the last write always so that fixtures can be aged.
  static int64_t CreationTime(const std::string& path);
  static void UseLastWriteAsCreationTime(bool on);

 private:
  AppBaseInfo() = default;

  mutable std::mutex mu_;
  std::string protocolLink_;
  std::string language_ = "CN";
  std::vector<CrashServerEntry> crashServers_;
  bool login_ = false;
  std::string nid_;
  std::string baseUrl_;
  std::string moduleDir_;
};
