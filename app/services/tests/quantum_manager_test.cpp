// The quantum-key manager over the simulated service, with credentials from a private file.
#include "app/quantum_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <vlksdk/vlksdk_test.h>

#include "helpers/log.h"
#include "qev/testsupport/temp_folder.h"

namespace {

namespace vlk = qev::vlksdk;
namespace fs = std::filesystem;

// Fake values: the real ones belong to the deployment.
const char kId[] = "1000200030004000";
const char kKey[] = "0123456789ABCDEF0123456789ABCDEF";
const char kCode[] = "9876543210";
const char kGroupKey[] = "FEEDC0DEFEEDC0DEFEEDC0DEFEEDC0DE";

class Quantum : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    writeCredentials(0600);
    vlk::KeyState st;
    st.phone = "13912345678";
    st.totalKeySize = 2048;
    st.remainKeySize = 512;
    st.nextGroupId = "g-42";
    st.keys["g-42"] = kGroupKey;
    vlk::setState(st);
    vlk::setCredentials({kId, kKey, "RorovezAra", kCode});
    qevlog::SetCapture([this](qevlog::Severity, const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
    mgr_ = QuantumManager::GetInstance();
    mgr_->SetAuthenticated(false);
  }
  void TearDown() override {
    vlk::reset();  // stops the service's thread before the capture goes
    qevlog::SetCapture(nullptr);
    mgr_->SetAuthenticated(false);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void writeCredentials(mode_t mode) {
    const fs::path folder = fs::path(dir_) / "qevHalvora";
    fs::create_directories(folder);
    const fs::path file = folder / "quantum.conf";
    std::ofstream(file) << "appId = \"" << kId << "\";\nappKey = \"" << kKey << "\";\ncode = \"" << kCode << "\";\n";
    ::chmod(file.c_str(), mode);
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  qev::testsupport::TempFolder folder_{"qev_quantum_"};
  const std::string dir_ = folder_.path().string();
  std::shared_ptr<QuantumManager> mgr_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(Quantum, InitRegistersAuthenticatesOnceAndReadsTheCondition) {
  EXPECT_EQ(mgr_, QuantumManager::GetInstance());
  ASSERT_EQ(mgr_->Init(), 200);
  EXPECT_TRUE(mgr_->IsAuthenticated());
  EXPECT_EQ(mgr_->Init(), -1);
  EXPECT_EQ(mgr_->InitAuth(), -1);
  EXPECT_EQ(vlk::calls(), (std::vector<std::string>{"setLocalVlkService fn 0",
                                                    std::string("initAuth ") + kId + " " + kKey + " RorovezAra 0 0 " + kCode}));
  QuantumCondition c;
  EXPECT_EQ(mgr_->GetQuantumCondition(c), 200);
  EXPECT_TRUE(c.status);
  EXPECT_EQ(c.phone, "13912345678");
  EXPECT_EQ(c.totalKeySize, 2048);
  EXPECT_EQ(c.remainKeySize, 512);
  std::string group;
  EXPECT_EQ(mgr_->GetGroupId(group), 200);
  EXPECT_EQ(group, "g-42");
  std::string key;
  EXPECT_EQ(mgr_->GetQMKeyWithGroupId(group, key), 200);
  EXPECT_EQ(key, kGroupKey);
  EXPECT_EQ(vlk::calls().back().rfind("exportQMKey ", 0), 0u);
  EXPECT_TRUE(vlk::calls().back().find(" 512") != std::string::npos);
  // Neither the group key nor the credentials reach the log.
  for (const auto& line : log()) {
    EXPECT_EQ(line.find(kGroupKey), std::string::npos) << line;
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    EXPECT_EQ(line.find(kCode), std::string::npos) << line;
  }
}

TEST_F(Quantum, FailuresAreLoggedAndReturned) {
  vlk::setCode("initAuth", 401);
  EXPECT_EQ(mgr_->Init(), 401);
  EXPECT_FALSE(mgr_->IsAuthenticated());
  vlk::setCode("initAuth", 0);
  vlk::setCode("setLocalVlkService", 502);
  EXPECT_EQ(mgr_->Init(), 502);
  vlk::setCode("setLocalVlkService", 0);
  ASSERT_EQ(mgr_->InitAuth(), 200);

  // A failing key-store read keeps the status and the phone.
  vlk::setCode("getKeyStoreInfo", 500);
  QuantumCondition c;
  EXPECT_EQ(mgr_->GetQuantumCondition(c), 500);
  EXPECT_TRUE(c.status);
  EXPECT_EQ(c.phone, "13912345678");
  EXPECT_EQ(c.totalKeySize, 0);

  vlk::setCode("applyQMGroupKey", 409);
  std::string group = "kept";
  EXPECT_EQ(mgr_->GetGroupId(group), 409);
  EXPECT_EQ(group, "kept");
  std::string key = "kept";
  EXPECT_EQ(mgr_->GetQMKeyWithGroupId("unknown", key), 404);
  EXPECT_EQ(key, "kept");
  // A group id of 128 bytes does not fit the service's buffer: nothing is asked.
  vlk::clearCalls();
  EXPECT_EQ(mgr_->GetQMKeyWithGroupId(std::string(128, 'g'), key), 0);
  EXPECT_TRUE(vlk::calls().empty());

  const auto lines = log();
  auto has = [&](const std::string& text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("initAuth failed, ret:401"));
  EXPECT_TRUE(has("setLocalVlkService failed, ret:502"));
  EXPECT_TRUE(has("getKeyStoreInfo failed, ret:500"));
  EXPECT_TRUE(has("applyQMGroupKey failed, ret:409"));
  EXPECT_TRUE(has("getQMKeyWithGroupId failed, ret:404"));
}

TEST_F(Quantum, UsbEventsFromTheServicesThread) {
  ASSERT_EQ(mgr_->Init(), 200);
  vlk::removeKey();
  ASSERT_TRUE(vlk::waitDelivered(1, 60000));
  EXPECT_FALSE(mgr_->IsAuthenticated());
  vlk::clearCalls();
  std::string group;
  EXPECT_EQ(mgr_->GetGroupId(group), 0);
  QuantumCondition c;
  c.status = true;
  EXPECT_EQ(mgr_->GetQuantumCondition(c), 0);
  EXPECT_FALSE(c.status);
  EXPECT_TRUE(vlk::calls().empty());
  // The key is asked for whatever the flag says (the USB key is gone: the service refuses).
  std::string key;
  EXPECT_EQ(mgr_->GetQMKeyWithGroupId("g-42", key), 503);
  EXPECT_EQ(vlk::calls().size(), 1u);

  // Insertion authenticates again from the service's thread while this thread reads the flag.
  vlk::insertKey();
  while (!vlk::waitDelivered(2, 0)) (void)mgr_->IsAuthenticated();
  EXPECT_TRUE(mgr_->IsAuthenticated());
  vlk::clearCalls();
  vlk::insertKey();  // while authenticated: nothing happens
  ASSERT_TRUE(vlk::waitDelivered(3, 60000));
  EXPECT_TRUE(vlk::calls().empty());
}

TEST_F(Quantum, WithoutPrivateCredentialsNothingIsAsked) {
  struct Case {
    const char* what;
    mode_t mode;
    bool remove;
  } cases[] = {{"missing", 0600, true}, {"readable by others", 0644, false}, {"group readable", 0640, false}};
  for (const auto& c : cases) {
    const fs::path file = fs::path(dir_) / "qevHalvora" / "quantum.conf";
    writeCredentials(c.mode);
    if (c.remove) fs::remove(file);
    vlk::clearCalls();
    EXPECT_EQ(mgr_->Init(), 0) << c.what;
    EXPECT_EQ(mgr_->InitAuth(), 0) << c.what;
    EXPECT_TRUE(vlk::calls().empty()) << c.what;
    EXPECT_FALSE(mgr_->IsAuthenticated());
  }
}

}  // namespace
