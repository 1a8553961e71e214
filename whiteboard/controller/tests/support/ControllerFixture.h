// A controller on the test doubles, with a recording callback, observer and manual executor.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WbTestDoubles.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "win32/clock.h"

namespace quira::test {

struct LogCapture : IQuiraLogSink {
  LogCapture() { setSink(this); }
  ~LogCapture() override { setSink(nullptr); }
  void onLog(int, int, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(text);
  }
  bool contains(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : lines)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

struct ControllerDeleter {
  void operator()(CQuiraWbControllerImpl* c) const { delete static_cast<IQuiraWbController*>(c); }
};
using ControllerPtr = std::unique_ptr<CQuiraWbControllerImpl, ControllerDeleter>;

inline ControllerPtr makeController(QuiraWbControllerParam param, QuiraImageMgr* images, RecordingCallback* cb) {
  IQuiraWbController* c = createQuiraWbController(param, images, nullptr, cb);
  return ControllerPtr(static_cast<CQuiraWbControllerImpl*>(c));
}

// Replaces the controller's start time in a written text, so golden texts do not depend on it.
inline std::string maskNtp(std::string text) {
  const std::string key = "\"ntpTime\":\"";
  const auto start = text.find(key);
  if (start == std::string::npos) return text;
  const auto end = text.find('"', start + key.size());
  if (end == std::string::npos) return text;
  return text.replace(start + key.size(), end - start - key.size(), "NTP");
}

class ControllerTest : public ::testing::Test {
protected:
  void SetUp() override {
    helper.setExecutor(executor.executor());
    ctl = makeController(param, &images, &cb);
    ASSERT_TRUE(ctl);
    ctl->setHelper(&helper);
    ctl->setCmdObserver(&observer);
  }
  void TearDown() override {
    if (ctl) {
      ctl->setCmdObserver(nullptr);
      ctl->setHelper(nullptr);
      ctl->setCallback(nullptr);
    }
    helper.setExecutor(nullptr);
    ctl.reset();
  }
  FakeCanvas* canvasOf(const std::string& pageId) {
    return static_cast<FakeCanvas*>(ctl->findCanvas(pageId).get());
  }
  std::string firstPage() { return ctl->currentFile()->pageIds.at(0); }

  QuiraWbControllerParam param;
  FakeObjectFactory factory;
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
  RecordingCallback cb;
  RecordingObserver observer;
  ManualExecutor executor;
  QuiraWbControllerHelper helper;
  ControllerPtr ctl;
};

}  // namespace quira::test
