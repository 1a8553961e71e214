// Shared fixture bits: a private current folder (the database lives under it), the meeting number
// CommonInfo reports, and the log lines of the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "helpers/log.h"
#include "qev/testsupport/temp_folder.h"
#include "qevdocuments/document_info.h"
#include "qevmain/main_children.h"
#include "qevsdk/common_info.h"
#include "qevsdk/leveldb_manager.h"

namespace qevdoc_test {

inline void SetMeeting(uint32_t number) {
  JoinMeetingInfo m;
  m.meetingNumber = number;
  CommonInfo::GetInstance()->SetMeetingInfo(m);
}

class LogLines {
 public:
  LogLines() {
    qevlog::SetCapture([this](qevlog::Severity, const std::string& line) {
      std::lock_guard lk(mu_);
      lines_.push_back(line);
    });
  }
  ~LogLines() { qevlog::SetCapture(nullptr); }
  int Count(const std::string& text) {
    std::lock_guard lk(mu_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }
  bool Has(const std::string& text) {
    std::lock_guard lk(mu_);
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Runs the test in a fresh current folder and closes the database "document" afterwards, so the
// next test opens its own.
class CurrentFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    SetMeeting(1001);
  }
  void TearDown() override {
    (void)LevelDBManager::Instance()->CloseDataBase("document");
    std::filesystem::current_path(old_);
    SetMeeting(0);
  }
  qev::testsupport::TempFolder dir_{"qev-docs-"};
  std::filesystem::path old_;
  LogLines log_;
};

// Records what the documents hand to the share chooser: its toasts ("text/ms") and the shared
// sources.
struct SharedSource {
  std::string docId;
  DWORD pid = 0;
  HWND window = nullptr;
};
class RecordingChooser : public qev::mainui::qevShareSelectWidgetApi {
 public:
  HWND CreateNative(HWND, const wchar_t*, DWORD, DWORD) override { return nullptr; }
  HWND GetHWND() const override { return nullptr; }
  void SetStandaloneMode(int) override {}
  void ShowWindows(int) override {}
  void SetProjectionMode(int) override {}
  void ShowToast(const std::string& text, int ms) override { toasts.push_back(text + "/" + std::to_string(ms)); }
  void ShareDocumentSource(const std::shared_ptr<qevDocumentInfo>& d, DWORD pid, HWND w) override {
    shared.push_back({d ? d->id : "", pid, w});
  }
  std::vector<std::string> toasts;
  std::vector<SharedSource> shared;
};

}  // namespace qevdoc_test
