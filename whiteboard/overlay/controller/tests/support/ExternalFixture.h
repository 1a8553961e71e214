// The local drawing controller over a real whiteboard controller with the drawing's canvases and
// shapes (no window, nothing drawn), the engine-like work loop on a thread of its own, the manual
// project clock, a recording callback and observer, and the controllers' echo bus.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "WbTestDoubles.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/CQuiraWbExternalControllerImpl.h"
#include "quira/QuiraWbCanvas.h"
#include "quira/QzShapeFactory.h"
#include "voz/event_loop.h"
#include "win32/clock.h"

namespace quira::test {

class RealObjects final : public IQuiraWbObjectFactory {
public:
  RealObjects() { setQuiraWbObjectFactory(this); }
  ~RealObjects() override { setQuiraWbObjectFactory(nullptr); }
  IQuiraWbCanvasPtr createCanvas(const std::string& pageId, const std::string& fileId, bool pdf,
                                 QuiraStampTable* stamps) override {
    if (pdf) return std::make_shared<CQuiraWbCanvasPdfImpl>(pageId, fileId, &shapes, stamps);
    return std::make_shared<CQuiraWbCanvasImpl>(pageId, fileId, &shapes, stamps);
  }
  QuiraPdfFilePtr createPdfFile(const std::string&, const std::string&, int, int, QuiraPdfFile::Callback*) override {
    return nullptr;
  }
  // Laser pointers are shapes outside the pages.
  IQzShapeObjPtr createShape(const shapeId& key, const std::string& pageId, std::uint64_t owner,
                             std::uint32_t type) override {
    return IQzShapeObjPtr(shapes.create(key, pageId, owner, type));
  }
  CQzShapeFactory shapes;
};

// The engine's work loop: a voz loop run by its own thread.
class WorkLoop {
public:
  WorkLoop() {
    std::promise<void> bound;
    auto ready = bound.get_future();
    thread_ = std::thread([this, &bound] {
      const bool ok = loop.init();
      bound.set_value();
      if (ok) loop.run();
    });
    ready.wait();
  }
  ~WorkLoop() {
    loop.stop();
    thread_.join();
  }
  // Runs f on the loop and waits for it; what f throws is thrown here.
  template <class F>
  auto on(F f) {
    using R = std::decay_t<std::invoke_result_t<F&>>;
    if constexpr (std::is_void_v<R>) {
      run(std::move(f));
    } else {
      std::optional<R> result;
      run([&] { result.emplace(f()); });
      return std::move(*result);
    }
  }
  // The loop's synchronous run for every on: one task type instead of one per call.
  void run(std::function<void()> f) { loop.sync(std::move(f)); }
  void barrier() { loop.sync([] {}); }
  voz::EventLoop loop;

private:
  std::thread thread_;
};

// Sent texts with the project time they left at, and the controller's events for the engine.
struct Events : RecordingCallback {
  void onSendDataCb(const std::string& text, int kind, bool flag) override {
    {
      std::lock_guard<std::mutex> lock(m);
      times.emplace_back(qev::win32::clock::nowMs(), text);
    }
    RecordingCallback::onSendDataCb(text, kind, flag);
  }
  void notifyUIEvent(std::uint32_t code) override {
    std::lock_guard<std::mutex> lock(m);
    codes.push_back(code);
  }
  void onLocalHistoryChanged(bool u, bool r) override {
    std::lock_guard<std::mutex> lock(m);
    states.emplace_back(u, r);
  }
  std::size_t count(const std::string& cmd) const { return sentWith("\"cmd\":\"" + cmd + "\"").size(); }
  std::mutex m;
  std::vector<std::pair<std::uint64_t, std::string>> times;
  std::vector<std::uint32_t> codes;
  std::vector<std::pair<bool, bool>> states;
};

struct Notices : IQuiraWbExternalControllerCallback {
  void onShapeDrawTypeChanged(std::int32_t t) override { drawTypes.push_back(t); }
  void onFontStyleChanged(std::int32_t s) override { fontStyles.push_back(s); }
  void onFontSizeChanged(std::int32_t s) override { fontSizes.push_back(s); }
  void onTextColorChanged(const QuiraColor& c) override { textColors.push_back(c); }
  void onShapesSelected(std::vector<IQzShapeObjPtr> s) override { selected.push_back(std::move(s)); }
  void onSelectionCleared() override { ++cleared; }
  void onPolygonClosed(IQzShapeObjPtr, bool closed) override { closes.push_back(closed); }
  void onCancelTracking() override { ++cancelTracking; }
  void onUserRoleChanged(std::int32_t r) override { roles.push_back(r); }
  void onLabelAdded(RemoteCursor c) override { labels.push_back(c.userId); }
  void onLabelRemoved(std::uint64_t id) override { removedLabels.push_back(id); }
  std::vector<std::int32_t> drawTypes, fontStyles, fontSizes, roles;
  std::vector<QuiraColor> textColors;
  std::vector<std::vector<IQzShapeObjPtr>> selected;
  std::vector<bool> closes;
  std::vector<std::uint64_t> labels, removedLabels;
  int cleared = 0;
  int cancelTracking = 0;
};

struct ControllerDeleter {
  void operator()(CQuiraWbControllerImpl* c) const { delete static_cast<IQuiraWbController*>(c); }
};
using BoardPtr = std::unique_ptr<CQuiraWbControllerImpl, ControllerDeleter>;

// One participant: a whiteboard controller of its own.
struct Board {
  Board(std::uint64_t nid, std::uint64_t user, QuiraImageMgr* images) {
    QuiraWbControllerParam param;
    ctl.reset(static_cast<CQuiraWbControllerImpl*>(createQuiraWbController(param, images, nullptr, &events)));
    ctl->setNID(nid);
    ctl->setUserInfo(user, "u" + std::to_string(user));
    ctl->setWhiteboardViewSize(1280.f, 720.f);
    shared = std::shared_ptr<IQuiraWbController>(ctl.get(), [](IQuiraWbController*) {});
  }
  ~Board() {
    shared.reset();
    ctl->setCmdObserver(nullptr);
    ctl->setCallback(nullptr);
  }
  Events events;
  BoardPtr ctl;
  std::shared_ptr<IQuiraWbController> shared;
};

class ExternalTest : public ::testing::Test {
protected:
  void SetUp() override {
    ext = std::make_unique<CQuiraWbExternalControllerImpl>();
    ASSERT_EQ(ext->initialize(&work.loop, a.shared), 0);
    ext->setCallback(&notices);
    a.events.clearSent();
  }
  void TearDown() override {
    ext->detachWorkLoop();
    work.barrier();
    ext.reset();
  }
  std::uint64_t nowMs() const { return qev::win32::clock::nowMs(); }
  void advance(std::uint64_t ms) { qev::win32::clock::advanceMs(ms); }

  qev::win32::clock::ManualScope clock;
  RealObjects objects;
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
  Board a{1, 11, &images};
  WorkLoop work;
  Notices notices;
  std::unique_ptr<CQuiraWbExternalControllerImpl> ext;
};

}  // namespace quira::test
