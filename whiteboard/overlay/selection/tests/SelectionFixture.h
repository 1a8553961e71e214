// The selection side on the real local drawing controller: a whiteboard controller with the
// drawing's canvases and shapes, the engine-like work loop on its own thread, and a popup render
// window on the test thread whose procedure hands its messages to a selection manager. Gestures
// are messages posted before the press, so every capture loop finds its end in the queue.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ExternalFixture.h"
#include "quira/QuiraWbMessages.h"
#include "quira/SelectedObjectManager.h"
#include "win32/user_test.h"

namespace quira::test {

// Sent commands and the controller's UI codes in one order ("ui:3", "draw", "ui:4", ...).
struct OrderedEvents : Events {
  void onSendDataCb(const std::string& text, int kind, bool flag) override {
    const auto at = text.find("\"cmd\":\"");
    {
      std::lock_guard<std::mutex> lock(m);
      log.push_back(at == std::string::npos ? std::string("?") : text.substr(at + 7, text.find('"', at + 7) - at - 7));
    }
    Events::onSendDataCb(text, kind, flag);
  }
  void notifyUIEvent(std::uint32_t code) override {
    {
      std::lock_guard<std::mutex> lock(m);
      log.push_back("ui:" + std::to_string(code));
    }
    Events::notifyUIEvent(code);
  }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
  std::vector<std::string> log;
};

struct OrderedBoard {
  explicit OrderedBoard(QuiraImageMgr* images) {
    QuiraWbControllerParam param;
    ctl.reset(static_cast<CQuiraWbControllerImpl*>(createQuiraWbController(param, images, nullptr, &events)));
    ctl->setNID(1);
    ctl->setUserInfo(11, "u11");
    ctl->setWhiteboardViewSize(1280.f, 720.f);
    shared = std::shared_ptr<IQuiraWbController>(ctl.get(), [](IQuiraWbController*) {});
  }
  ~OrderedBoard() {
    shared.reset();
    ctl->setCmdObserver(nullptr);
    ctl->setCallback(nullptr);
  }
  OrderedEvents events;
  BoardPtr ctl;
  std::shared_ptr<IQuiraWbController> shared;
};

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qev::win32::desktop::reset();
    static ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = &SelectionTest::proc;
      wc.cbWndExtra = sizeof(LONG_PTR);
      wc.lpszClassName = L"QevSelectionRenderWindow";
      return RegisterClassExW(&wc);
    }();
    ASSERT_NE(atom, 0);
    window = CreateWindowExW(0, L"QevSelectionRenderWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 720, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ext = std::make_shared<CQuiraWbExternalControllerImpl>();
    ASSERT_EQ(ext->initialize(&work.loop, board.shared), 0);
    manager = std::make_unique<SelectedObjectManager>();
    SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(manager.get()));
    manager->attachWindow(window, 0);
    manager->setController(ext);
    page = board.ctl->getCurPageId();
    board.events.taken();
  }

  void TearDown() override {
    if (GetCapture() != nullptr) ReleaseCapture();
    manager->setController(nullptr);
    manager->detachWindow();
    SetWindowLongPtrW(window, 0, 0);
    manager.reset();
    DestroyWindow(window);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message == WM_PAINT) DispatchMessageW(&m);
    ext->setCallback(nullptr);
    ext->detachWorkLoop();
    work.barrier();
  }

  // The render window's procedure: what the overlay window hands to its manager.
  static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    auto* m = reinterpret_cast<SelectedObjectManager*>(GetWindowLongPtrW(w, 0));
    if (m != nullptr) {
      if (msg == QUIRA_WB_MSG_SELECT_MANAGER) {
        m->onSelectManagerMessage(w, wp, lp);
        return 0;
      }
      if (msg == WM_APP + 1) ReleaseCapture();
      if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        m->onPaint(w, dc);
        EndPaint(w, &ps);
        return 0;
      }
    }
    return DefWindowProcW(w, msg, wp, lp);
  }

  void post(UINT msg, int x, int y, WPARAM flags = 0) {
    PostMessageW(window, msg, flags, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  }
  void drag(std::initializer_list<POINT> moves) {
    for (const POINT& p : moves) post(WM_MOUSEMOVE, p.x, p.y, MK_LBUTTON);
  }
  void up(int x, int y) { post(WM_LBUTTONUP, x, y); }
  void setTool(std::uint32_t type) {
    ext->setDrawType(type);
    settle();  // the manager learns the tool from the posted notice
  }
  // A press on the window through the manager; then the window's loop runs what the gesture left
  // (WM_CANCELMODE, paints, notices) once the controller's queued work ran. Answers what was left.
  std::vector<UINT> press(int x, int y) {
    manager->onLButtonDown(window, x, y);
    work.barrier();
    std::vector<UINT> left;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message != WM_PAINT) left.push_back(m.message);
      DispatchMessageW(&m);
    }
    work.barrier();
    return left;
  }
  void settle() {
    work.barrier();
    qev::win32::desktop::pumpPending();
    work.barrier();
  }
  std::vector<IQzShapeObjPtr> shapes() {
    std::vector<IQzShapeObjPtr> out;
    auto canvas = board.ctl->findCanvas(page);
    if (!canvas) return out;
    IQzShapeObjPtr bg = canvas->getBgShapeObj();
    canvas->enumShapeObj(
        true,
        [&](void*, const shapeId&, const IQzShapeObjPtr& s) {
          if (s && s != bg) out.push_back(s);
        },
        nullptr);
    return out;
  }
  static QzRect regionOf(const IQzShapeObjPtr& s) {
    QzRect r;
    s->getRegion(r);
    return r;
  }
  // A rectangle drawn by a gesture from (x1, y1) to (x2, y2) with the rectangle tool.
  IQzShapeObjPtr drawRect(int x1, int y1, int x2, int y2) {
    setTool(4);
    drag({{(x1 + x2) / 2, (y1 + y2) / 2}, {x2, y2}});
    up(x2, y2);
    press(x1, y1);
    return manager->editingObject() ? manager->editingObject()->shape() : nullptr;
  }
  std::vector<UINT> leftMessages() {
    std::vector<UINT> out;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_PAINT) {
        DispatchMessageW(&m);  // validates; a paint would come back otherwise
        continue;
      }
      out.push_back(m.message);
    }
    return out;
  }

  qev::win32::clock::ManualScope clock;
  RealObjects objects;
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
  OrderedBoard board{&images};
  WorkLoop work;
  std::shared_ptr<CQuiraWbExternalControllerImpl> ext;
  std::unique_ptr<SelectedObjectManager> manager;
  HWND window = nullptr;
  std::string page;
};

}  // namespace quira::test
