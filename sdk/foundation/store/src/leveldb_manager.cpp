#include "qevsdk/leveldb_manager.h"

#include <leveldb/db.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "helpers/log.h"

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
  static std::shared_ptr<LevelDBManager> instance(new LevelDBManager(false));
  return instance;
}

std::shared_ptr<LevelDBManager> LevelDBManager::GetInstance() {
  static std::shared_ptr<LevelDBManager> instance(new LevelDBManager(true));
  return instance;
}

LevelDBManager::~LevelDBManager() {
  std::lock_guard<std::mutex> lock(mu_);
  while (!open_.empty()) CloseLocked(open_.begin()->first);
}

std::string LevelDBManager::GetDataBaseFolder() {
  const std::string folder = "./database";
  if (::mkdir(folder.c_str(), 0700) == 0 || fs::is_directory(folder)) return folder;
  return ".";
}

std::string LevelDBManager::DataBasePath(const std::string& name) {
  std::error_code ec;
  return (fs::current_path(ec) / "database" / name).string();
}

std::shared_ptr<LevelDBObject> LevelDBManager::OpenDataBase(const std::string& name) {
  if (!appRules_) {
    std::error_code ec;
    fs::create_directories(fs::path(DataBasePath(name)).parent_path(), ec);
    return OpenDataBaseByPath(fs::path(DataBasePath(name)).parent_path().string(), name);
  }
  return OpenDataBaseByPath(GetDataBaseFolder(), name);
}

std::shared_ptr<LevelDBObject> LevelDBManager::OpenDataBaseByPath(const std::string& folder,
                                                                  const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = open_.find(name); it != open_.end()) return it->second;
  folders_[name] = folder;
  const std::string path = folder + "/" + name;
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

int LevelDBManager::CloseLocked(const std::string& name) {
  if (appRules_) folders_.erase(name);
  auto it = open_.find(name);
  if (it == open_.end()) {
    LOGE << "not found database " << name;
    return -1;
  }
  std::shared_ptr<LevelDBObject> obj = std::move(it->second);
  open_.erase(it);
  obj->Close();
  return 0;
}

int LevelDBManager::CloseDataBase(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  return CloseLocked(name);
}

int LevelDBManager::DestroyDataBase(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string folder;
  if (auto f = folders_.find(name); f != folders_.end()) folder = f->second;
  if (appRules_) folders_.erase(name);
  else folder = fs::path(DataBasePath(name)).parent_path().string();
  if (open_.count(name)) CloseLocked(name);
  if (folder.empty()) {
    LOGE << "not found db path";
    return -1;
  }
  // Where the database lives: the bare name would name a place under the current folder.
  const std::string path = folder + "/" + name;
  const leveldb::Status st = leveldb::DestroyDB(path, leveldb::Options());
  if (!st.ok()) LOGE << "destroy database " << name << " failed:" << st.ToString();
  struct stat left {};
  if (appRules_) return ::lstat(path.c_str(), &left) != 0 || DeleteRecursiveFolder(path) ? 0 : -1;
  std::error_code ec;
  fs::remove_all(path, ec);
  return fs::exists(path, ec) ? -1 : 0;
}

bool LevelDBManager::DeleteRecursiveFolder(const std::string& path) {
  if (path.empty()) return false;
  int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  bool ok = true;
  for (const std::string& n : names) {
    struct stat st {};
    if (::fstatat(dirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      DeleteRecursiveFolder(path + "/" + n);
      ::unlinkat(dirFd, n.c_str(), AT_REMOVEDIR);
      continue;
    }
    if (::unlinkat(dirFd, n.c_str(), 0) != 0) {
      LOGE << "delete file failed:" << path << "/" << n << "," << errno;
      ok = false;
      break;
    }
  }
  ::closedir(d);
  return ok;
}
