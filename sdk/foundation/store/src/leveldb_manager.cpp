#include "qevsdk/leveldb_manager.h"

#include <leveldb/db.h>

#include <filesystem>

#include "qevsdk/sdk_log.h"

namespace fs = std::filesystem;

LevelDBObject::LevelDBObject(std::unique_ptr<leveldb::DB> db) : db_(std::move(db)) {}

LevelDBObject::~LevelDBObject() = default;

int LevelDBObject::Get(const std::string& key, std::string& out) {
  std::shared_lock<std::shared_mutex> lock(mu_);
  if (!db_) return -1;
  if (!db_->Get(leveldb::ReadOptions(), key, &out).ok()) {
    LOGE << "get value error:" << key;
    return -2;
  }
  return 0;
}

int LevelDBObject::Put(const std::string& key, const std::string& value) {
  std::shared_lock<std::shared_mutex> lock(mu_);
  if (!db_) return -1;
  if (!db_->Put(leveldb::WriteOptions(), key, value).ok()) {
    LOGE << "put value error:" << key;
    return -2;
  }
  return 0;
}

int LevelDBObject::Delete(const std::string& key) {
  std::shared_lock<std::shared_mutex> lock(mu_);
  if (!db_) return -1;
  if (!db_->Delete(leveldb::WriteOptions(), key).ok()) {
    LOGE << "get value error:" << key;
    return -2;
  }
  return 0;
}

void LevelDBObject::Close() {
  std::unique_lock<std::shared_mutex> lock(mu_);
  db_.reset();
}

std::shared_ptr<LevelDBManager> LevelDBManager::Instance() {
  static std::shared_ptr<LevelDBManager> instance(new LevelDBManager());
  return instance;
}

std::string LevelDBManager::DataBasePath(const std::string& name) {
  std::error_code ec;
  return (fs::current_path(ec) / "database" / name).string();
}

std::shared_ptr<LevelDBObject> LevelDBManager::OpenDataBase(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = open_.find(name); it != open_.end()) return it->second;
  const std::string path = DataBasePath(name);
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* raw = nullptr;
  const leveldb::Status st = leveldb::DB::Open(options, path, &raw);
  if (!st.ok()) {
    LOGE << "open db " << name << " failed:" << st.ToString();
    return nullptr;
  }
  auto obj = std::make_shared<LevelDBObject>(std::unique_ptr<leveldb::DB>(raw));
  open_[name] = obj;
  return obj;
}

int LevelDBManager::CloseDataBase(const std::string& name) {
  std::shared_ptr<LevelDBObject> obj;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = open_.find(name);
    if (it == open_.end()) {
      LOGE << "not found database " << name;
      return -1;
    }
    obj = std::move(it->second);
    open_.erase(it);
  }
  obj->Close();
  return 0;
}

int LevelDBManager::DestroyDataBase(const std::string& name) {
  std::shared_ptr<LevelDBObject> obj;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = open_.find(name); it != open_.end()) {
      obj = std::move(it->second);
      open_.erase(it);
    }
  }
  if (obj) obj->Close();
  // The full path: the engine would otherwise look for the bare name in the current folder.
  const std::string path = DataBasePath(name);
  const leveldb::Status st = leveldb::DestroyDB(path, leveldb::Options());
  if (!st.ok()) LOGE << "destroy database " << name << " failed:" << st.ToString();
  std::error_code ec;
  fs::remove_all(path, ec);
  return fs::exists(path, ec) ? -1 : 0;
}
