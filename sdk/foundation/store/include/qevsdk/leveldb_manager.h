// Named LevelDB databases in "<current folder>/database/<name>", opened once and shared.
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
  static std::shared_ptr<LevelDBManager> GetInstance() { return Instance(); }

  // The database already open, or a new one (created when missing); null on failure.
  std::shared_ptr<LevelDBObject> OpenDataBase(const std::string& name);
  // 0; -1 when it is not open.
  [[nodiscard]] int CloseDataBase(const std::string& name);
  // Closes it when open, destroys it and deletes its folder: 0 when the folder is gone, else -1.
  [[nodiscard]] int DestroyDataBase(const std::string& name);
  // "<current folder>/database/<name>".
  static std::string DataBasePath(const std::string& name);

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<LevelDBObject>> open_;
};
