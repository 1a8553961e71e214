// Modal dialogs: template lookup, the prompt handler standing for the user, the modal loop
// handling the thread's other messages, and answers from another thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "win32/dialog_test.h"

namespace {

constexpr int kTpl = 7001;
constexpr int kName = 7011;

struct Seen {
  std::string name;
  LPARAM initParam = 0;
  int closes = 0;
};

INT_PTR CALLBACK testProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  static Seen* seen = nullptr;
  if (msg == WM_INITDIALOG) {
    seen = reinterpret_cast<Seen*>(lp);
    seen->initParam = lp;
    SetDlgItemTextA(h, kName, "preset");
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    char buf[16];
    GetDlgItemTextA(h, kName, buf, sizeof(buf));
    seen->name = buf;
    EndDialog(h, 1);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
    ++seen->closes;
    EndDialog(h, 2);
    return TRUE;
  }
  return FALSE;
}

bool waitFor(const std::function<bool()>& pred) {
  for (int i = 0; i < 5000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return pred();
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { qev::win32::registerDialogTemplate(nullptr, kTpl, "Test", {{kName, "Edit"}}); }
  void TearDown() override {
    qev::win32::dialog::setPromptHandler(nullptr);
    qev::win32::removeDialogTemplate(nullptr, kTpl);
  }
};

}  // namespace

TEST_F(DialogTest, FailsWithoutTemplateOrWithoutAnybodyToAnswer) {
  Seen seen;
  EXPECT_EQ(-1, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTpl), nullptr, testProc, reinterpret_cast<LPARAM>(&seen)));
  EXPECT_EQ(static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION), GetLastError());
  qev::win32::dialog::setPromptHandler([](HWND, int) {});
  EXPECT_EQ(-1, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTpl + 1), nullptr, testProc, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
}

TEST_F(DialogTest, HandlerAnswersOnTheDialogThread) {
  Seen seen;
  int shownId = 0;
  std::string preset;
  qev::win32::dialog::setPromptHandler([&](HWND dlg, int id) {
    shownId = id;
    char buf[16];
    GetDlgItemTextA(dlg, kName, buf, sizeof(buf));
    preset = buf;
    SetDlgItemTextA(dlg, kName, "a much longer name than fits");
    qev::win32::dialog::pressButton(dlg, IDOK);
  });
  EXPECT_EQ(1, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTpl), GetDesktopWindow(), testProc,
                               reinterpret_cast<LPARAM>(&seen)));
  EXPECT_EQ(kTpl, shownId);
  EXPECT_EQ("preset", preset);
  EXPECT_EQ("a much longer n", seen.name) << "cut to the buffer, zero-terminated";
  EXPECT_TRUE(qev::win32::dialog::openDialogs().empty());
}

TEST_F(DialogTest, ModalLoopRunsTheThreadsQueueAndAnotherThreadAnswers) {
  Seen seen;
  std::atomic<HWND> shown{nullptr};
  qev::win32::dialog::setPromptHandler([&](HWND dlg, int) { shown = dlg; });
  // A window of the same thread gets a posted message while the dialog is open.
  static std::atomic<int> handled{0};
  handled = 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_APP) ++handled;
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "DialogTestSide";
  RegisterClassA(&wc);
  HWND side = CreateWindowExA(0, "DialogTestSide", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  std::thread user([&] {
    ASSERT_TRUE(waitFor([&] { return shown.load() != nullptr; }));
    PostMessageA(side, WM_APP, 0, 0);
    ASSERT_TRUE(waitFor([&] { return handled.load() == 1; }));
    qev::win32::dialog::closeDialog(shown);  // the close box is Cancel
  });
  EXPECT_EQ(2, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTpl), nullptr, testProc, reinterpret_cast<LPARAM>(&seen)));
  user.join();
  EXPECT_EQ(1, handled.load());
  EXPECT_EQ(1, seen.closes);
  EXPECT_FALSE(IsWindow(shown));
  EXPECT_FALSE(EndDialog(shown, 3)) << "no running dialog";
  DestroyWindow(side);

  // EndDialog from another thread ends the loop with its result.
  shown = nullptr;
  std::thread ender([&] {
    ASSERT_TRUE(waitFor([&] { return shown.load() != nullptr; }));
    EXPECT_TRUE(EndDialog(shown, 3));
  });
  EXPECT_EQ(3, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kTpl), nullptr, testProc, reinterpret_cast<LPARAM>(&seen)));
  ender.join();
}
