// The meeting's documents: one record per document, the ordered id list of each meeting and the
// window titles in which online documents were last shown, kept in memory and persisted in the
// LevelDB database "document" (one key space: document id, meeting key, online address).
//
// Texts are UTF-8 in memory and in the database. The meeting key is the decimal meeting number
// that CommonInfo holds, read afresh by every operation.
//
// Threading: meant for the UI thread; the recursive lock only keeps nested calls whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LevelDBObject;

// Download states.
enum qevDocumentState : int32_t {
  kDocDownloading = 0,
  kDocDownloaded = 1,
  kDocNotDownloaded = 2,
};

// Type codes.
enum qevDocumentType : int32_t {
  kDocTypePpt = 0,
  kDocTypeWord = 1,
  kDocTypeExcel = 2,
  kDocTypePdf = 3,
  kDocTypeOnline = 4,
};

struct qevDocumentInfo {
  std::string id;
  std::string name;     // without extension
  std::string sig;      // expected SHA-256, lower-case hex, or empty
  std::string url;      // online address; empty for a file
  int64_t size = 0;
  std::string time;
  int32_t type = 0;
  std::string extname;  // without the dot
  std::string dlurl;
  std::string path;     // local file, or empty
  int32_t state = 0;
  std::string mid;      // meeting key, or empty
};
using qevDocumentInfoPtr = std::shared_ptr<qevDocumentInfo>;

class qevDocumentInfoMgr {
 public:
  static qevDocumentInfoMgr& Instance();

  // Opens (or, when damaged, recreates) the database; without one nothing is persisted.
  qevDocumentInfoMgr();
  ~qevDocumentInfoMgr();
  qevDocumentInfoMgr(const qevDocumentInfoMgr&) = delete;
  qevDocumentInfoMgr& operator=(const qevDocumentInfoMgr&) = delete;

  // json: a UTF-8 array of service document objects; replaces the current meeting's list and
  // deletes the stored records it no longer names. A text that is not an array deletes nothing.
  void UpdateDocumentList(const std::string& json);
  // json: one service document object; null when it does not parse.
  qevDocumentInfoPtr AddDocumentInfo(const std::string& json);
  // Forgets the document (cache, current meeting's list, database); its file stays.
  void DeleteDocumentInfo(const std::string& id);
  // The stored record, read afresh and cached in place of the cached one; null when not stored.
  qevDocumentInfoPtr GetDocumentInfo(const std::string& id);
  // Files a record made elsewhere under its own mid and persists it.
  void CacheDocumentInfo(const qevDocumentInfoPtr& info);
  void UpdateDocumentInfo(const std::string& id, int32_t state, const std::string& path);
  std::vector<qevDocumentInfoPtr> GetDocumentInfoList(const std::string& meetingKey);
  int GetDocCount();
  static int32_t GetDocumentType(const std::string& typeText);
  std::vector<qevDocumentInfoPtr> ParseDocumentJsonAndCache(const std::string& json);

  std::string GetProcessWndName(const std::string& url, const std::string& processName);
  // The first title recorded for (url, processName) stays.
  void SaveProcessWndName(const std::string& url, const std::string& processName,
                          const std::string& windowTitle);

  // Empties the meeting lists and the record cache (window titles and the database stay).
  void ClearCache();
  void CloseDatabase();

  static std::string CurrentMeetingKey();

 private:
  bool ParseAndCache(const std::string& json, std::vector<qevDocumentInfoPtr>* out);
  qevDocumentInfoPtr LoadDocumentInfo(const std::string& id);
  qevDocumentInfoPtr BuildDocumentInfo(const void* object, const std::string& meetingKey);
  void ClearMeetingCache(const std::string& meetingKey);
  void RemoveStaleDocuments(const std::string& meetingKey);
  std::vector<std::string> LoadMeetingDocIds(const std::string& meetingKey);
  void SerializeDocumentInfo(const qevDocumentInfo& info);
  void SerializeMeetingDocIds(const std::string& meetingKey);
  bool LoadProcessWndNames(const std::string& url);
  void SerializeProcessWndName(const std::string& url);
  void AddToList(const std::string& meetingKey, const std::string& id);

  std::map<std::string, std::vector<std::string>> meetings_;
  std::map<std::string, qevDocumentInfoPtr> cache_;
  std::recursive_mutex mu_;
  std::map<std::string, std::map<std::string, std::string>> wndNames_;
  std::shared_ptr<LevelDBObject> db_;
};
