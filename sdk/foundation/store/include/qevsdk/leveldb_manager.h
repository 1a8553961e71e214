// Named LevelDB databases, one folder each, opened once and shared. One source for the SDK and the
// application, each deliverable with a registry of its own:
// - Instance() (the SDK's): databases in "<current folder>/database/<name>"; destroying deletes
//   the database's folder with everything in it.
// - GetInstance() (the application's): each name opened in the folder given (OpenDataBaseByPath)
//   or the default folder; closing forgets that folder, and destroying needs it ("not found db
//   path", -1 otherwise), destroys the database there and empties its folder.
//
// Threading: distinct objects safe, shared objects safe. A LevelDBObject may be used on any thread;
// CloseDataBase takes its handle away, after which its calls answer -1.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace leveldb {
class DB;
}

class LevelDBObject {
 public:
  explicit LevelDBObject(std::unique_ptr<leveldb::DB> db);
  ~LevelDBObject();
  LevelDBObject(const LevelDBObject&) = delete;
  LevelDBObject& operator=(const LevelDBObject&) = delete;

  // 0 with the value; -1 without a handle; -2 on an engine error or a missing key.
  [[nodiscard]] int Get(const std::string& key, std::string& out);
  // 0; -1 without a handle; -2 on an engine error.
  [[nodiscard]] int Put(const std::string& key, const std::string& value);
  // 0; -1 without a handle; -2 on an engine error.
  [[nodiscard]] int Delete(const std::string& key);
  // Closes the handle (waits for calls in progress).
  void Close();

 private:
  std::shared_mutex mu_;
  std::unique_ptr<leveldb::DB> db_;
};

class LevelDBManager {
 public:
  static std::shared_ptr<LevelDBManager> Instance();
  static std::shared_ptr<LevelDBManager> GetInstance();
  ~LevelDBManager();

  // "./database" (created 0700) when it exists or can be made, else ".".
  static std::string GetDataBaseFolder();
  // The database already open, or a new one (created when missing); null on failure.
  std::shared_ptr<LevelDBObject> OpenDataBase(const std::string& name);
  // The same in folder; a name already open is returned whatever folder is given. The folder is
  // recorded even when the open fails, so that a damaged database can be destroyed.
  std::shared_ptr<LevelDBObject> OpenDataBaseByPath(const std::string& folder, const std::string& name);
  // 0; -1 when it is not open.
  [[nodiscard]] int CloseDataBase(const std::string& name);
  // Closes it when open, destroys it and deletes its folder: 0 when the folder is gone, else -1.
  [[nodiscard]] int DestroyDataBase(const std::string& name);
  // "<current folder>/database/<name>".
  static std::string DataBasePath(const std::string& name);
  // Empties path (not removing it): files deleted, folders emptied and removed; names beginning
  // with '.' are kept and links are deleted, never followed. False for an empty or missing path or
  // a file that cannot be deleted (logged).
  static bool DeleteRecursiveFolder(const std::string& path);

 private:
  explicit LevelDBManager(bool appRules) : appRules_(appRules) {}
  int CloseLocked(const std::string& name);

  const bool appRules_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<LevelDBObject>> open_;
  std::map<std::string, std::string> folders_;
};
