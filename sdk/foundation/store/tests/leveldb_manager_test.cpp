#include "qevsdk/leveldb_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh current folder, since databases live under it.
class LevelDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("qev_ldb_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    (void)mgr_->DestroyDataBase("document");
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  std::shared_ptr<LevelDBManager> mgr_ = LevelDBManager::Instance();
  fs::path old_, dir_;
};

TEST_F(LevelDBTest, ReturnCodesOfEveryOperation) {
  auto db = mgr_->OpenDataBase("document");
  ASSERT_TRUE(db);
  EXPECT_EQ(mgr_->OpenDataBase("document"), db);
  EXPECT_TRUE(fs::is_directory(dir_ / "database" / "document"));

  std::string v;
  EXPECT_EQ(db->Get("k", v), -2);
  EXPECT_EQ(db->Put("k", "v1"), 0);
  EXPECT_EQ(db->Get("k", v), 0);
  EXPECT_EQ(v, "v1");
  EXPECT_EQ(db->Delete("k"), 0);
  EXPECT_EQ(db->Get("k", v), -2);

  EXPECT_EQ(mgr_->CloseDataBase("document"), 0);
  EXPECT_EQ(mgr_->CloseDataBase("document"), -1);
  // A held object has lost its handle.
  EXPECT_EQ(db->Get("k", v), -1);
  EXPECT_EQ(db->Put("k", "v"), -1);
  EXPECT_EQ(db->Delete("k"), -1);
  EXPECT_NE(mgr_->OpenDataBase("document"), db);
}

TEST_F(LevelDBTest, DataOutlivesCloseAndDestroyRemovesTheFolder) {
  {
    auto db = mgr_->OpenDataBase("document");
    ASSERT_TRUE(db);
    ASSERT_EQ(db->Put("doc-1", "{\"state\":1}"), 0);
    ASSERT_EQ(mgr_->CloseDataBase("document"), 0);
  }
  auto again = mgr_->OpenDataBase("document");
  ASSERT_TRUE(again);
  std::string v;
  EXPECT_EQ(again->Get("doc-1", v), 0);
  EXPECT_EQ(v, "{\"state\":1}");

  // Destroy works while open and from another current folder than the bare name suggests.
  EXPECT_EQ(mgr_->DestroyDataBase("document"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "database" / "document"));
  EXPECT_EQ(again->Get("doc-1", v), -1);
  EXPECT_EQ(mgr_->DestroyDataBase("never-opened"), 0);
  auto fresh = mgr_->OpenDataBase("document");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->Get("doc-1", v), -2);
}

TEST_F(LevelDBTest, OpenFailsWhenTheFolderIsTaken) {
  fs::create_directories(dir_ / "database");
  std::ofstream(dir_ / "database" / "blocked") << "not a database";
  EXPECT_EQ(mgr_->OpenDataBase("blocked"), nullptr);
}

}  // namespace
