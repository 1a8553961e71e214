// The application's registry of the shared LevelDB store.
#include <gtest/gtest.h>
#include <leveldb/db.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "helpers/log.h"
#include "qev/testsupport/temp_folder.h"
#include "qevsdk/leveldb_manager.h"

namespace fs = std::filesystem;

namespace {

class AppStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_);
    qevlog::SetCapture([this](qevlog::Severity, const std::string& l) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(l);
    });
  }
  void TearDown() override {
    qevlog::SetCapture(nullptr);
    for (const char* n : {"proxysetting", "other", "broken"}) (void)mgr_->CloseDataBase(n);
    fs::current_path(old_);
  }
  bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::shared_ptr<LevelDBManager> mgr_ = LevelDBManager::GetInstance();
  qev::testsupport::TempFolder folder_{"qev_appstore_"};
  const fs::path dir_ = folder_.path();
  fs::path old_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(AppStoreTest, OpenCloseDestroyCodesAndLines) {
  EXPECT_EQ(LevelDBManager::GetDataBaseFolder(), "./database");
  struct stat st {};
  ASSERT_EQ(stat("database", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(LevelDBManager::GetInstance(), LevelDBManager::Instance());  // the SDK's registry is another
  auto db = mgr_->OpenDataBase("proxysetting");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(mgr_->OpenDataBaseByPath((dir_ / "elsewhere").string(), "proxysetting"), db);  // folder ignored
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  std::string v = "before";
  EXPECT_EQ(db->Get("missing", v), -2);
  EXPECT_EQ(v, "before");
  EXPECT_TRUE(Logged("get value error:"));
  EXPECT_EQ(db->Put("k", "v"), 0);
  EXPECT_EQ(db->Get("k", v), 0);
  EXPECT_EQ(v, "v");
  EXPECT_EQ(mgr_->CloseDataBase("proxysetting"), 0);
  EXPECT_EQ(db->Get("k", v), -1);
  EXPECT_EQ(db->Put("k", "v"), -1);
  EXPECT_EQ(db->Delete("k"), -1);
  EXPECT_EQ(mgr_->CloseDataBase("proxysetting"), -1);
  EXPECT_TRUE(Logged("not found database proxysetting"));
  EXPECT_EQ(mgr_->DestroyDataBase("proxysetting"), -1);  // closing forgot the folder
  EXPECT_TRUE(Logged("not found db path"));
  EXPECT_TRUE(fs::exists(dir_ / "database" / "proxysetting" / "CURRENT"));
}

TEST_F(AppStoreTest, DestroyWhereTheDatabaseLivesAndAfterAFailedOpen) {
  // A decoy of the same name under the current folder must survive.
  {
    leveldb::DB* raw = nullptr;
    leveldb::Options o;
    o.create_if_missing = true;
    ASSERT_TRUE(leveldb::DB::Open(o, "other", &raw).ok());
    ASSERT_TRUE(raw->Put(leveldb::WriteOptions(), "decoy", "1").ok());
    delete raw;
  }
  fs::create_directories(dir_ / "stores");
  auto db = mgr_->OpenDataBaseByPath((dir_ / "stores").string(), "other");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->Put("a", "b"), 0);
  std::ofstream(dir_ / "stores" / "other" / ".keep") << "dot file";
  EXPECT_EQ(mgr_->DestroyDataBase("other"), 0);
  std::string gone;
  EXPECT_EQ(db->Get("a", gone), -1);
  EXPECT_TRUE(fs::exists(dir_ / "stores" / "other" / ".keep"));
  EXPECT_FALSE(fs::exists(dir_ / "stores" / "other" / "CURRENT"));
  EXPECT_TRUE(fs::exists(dir_ / "other" / "CURRENT"));  // the decoy
  // A damaged database: the failed open keeps the folder, so destroy can empty it.
  fs::create_directories(dir_ / "database" / "broken");
  std::ofstream(dir_ / "database" / "broken" / "CURRENT") << "garbage\n";
  std::ofstream(dir_ / "database" / "broken" / "LOG") << "x";
  EXPECT_EQ(mgr_->OpenDataBase("broken"), nullptr);
  EXPECT_TRUE(Logged("open db broken failed:"));
  EXPECT_EQ(mgr_->DestroyDataBase("broken"), 0);
  EXPECT_TRUE(!fs::exists(dir_ / "database" / "broken") || fs::is_empty(dir_ / "database" / "broken"));
  auto fresh = mgr_->OpenDataBase("broken");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Put("k", "v"), 0);
}

TEST_F(AppStoreTest, DeleteRecursiveFolderNeverFollowsLinks) {
  fs::create_directories(dir_ / "victim");
  std::ofstream(dir_ / "victim" / "keep.txt") << "x";
  fs::create_directories(dir_ / "f" / "sub");
  std::ofstream(dir_ / "f" / "a") << "a";
  std::ofstream(dir_ / "f" / "sub" / "b") << "b";
  std::ofstream(dir_ / "f" / ".hidden") << "h";
  fs::create_directory_symlink(dir_ / "victim", dir_ / "f" / "link");
  EXPECT_TRUE(LevelDBManager::DeleteRecursiveFolder((dir_ / "f").string()));
  EXPECT_TRUE(fs::exists(dir_ / "f" / ".hidden"));
  EXPECT_FALSE(fs::exists(dir_ / "f" / "sub"));
  EXPECT_FALSE(fs::is_symlink(dir_ / "f" / "link"));
  EXPECT_TRUE(fs::exists(dir_ / "victim" / "keep.txt"));
  EXPECT_FALSE(LevelDBManager::DeleteRecursiveFolder((dir_ / "missing").string()));
  EXPECT_FALSE(LevelDBManager::DeleteRecursiveFolder(""));
}

}  // namespace
