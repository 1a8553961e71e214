#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "win32/user_test.h"
#include "wtl/atlapp.h"
#include "wtl/atldlgs.h"
#include "wtl/atlwin.h"

namespace {

using namespace WTL;

struct OrderFilter : CMessageFilter {
  OrderFilter(std::vector<int>& log, int id, bool take) : log(log), id(id), take(take) {}
  BOOL PreTranslateMessage(MSG* m) override {
    if (m->message != WM_APP + 1) return FALSE;
    log.push_back(id);
    return take ? TRUE : FALSE;
  }
  std::vector<int>& log;
  int id;
  bool take;
};

struct CountIdle : CIdleHandler {
  BOOL OnIdle() override {
    if (++count == 1) PostQuitMessage(7);  // the queue ran empty after the posted message
    return FALSE;
  }
  int count = 0;
};

TEST(MessageLoopTest, FiltersInReverseOrderIdleWhenEmptyQuitValue) {
  CMessageLoop loop;
  std::vector<int> log;
  OrderFilter first(log, 1, true), second(log, 2, false);
  loop.AddMessageFilter(&first);
  loop.AddMessageFilter(&second);
  CountIdle idle;
  loop.AddIdleHandler(&idle);
  MSG peek;
  PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0));
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(log, (std::vector<int>{2, 1}));
  EXPECT_EQ(idle.count, 1);
  CAppModule module;
  ASSERT_EQ(module.Init(nullptr, nullptr), S_OK);
  EXPECT_TRUE(module.AddMessageLoop(&loop));
  EXPECT_FALSE(module.AddMessageLoop(&loop));
  EXPECT_EQ(module.GetMessageLoop(), &loop);
  EXPECT_EQ(module.GetMessageLoop(GetCurrentThreadId() + 1), nullptr);
  EXPECT_TRUE(module.RemoveMessageLoop());
  EXPECT_EQ(module.GetMessageLoop(), nullptr);
}

class TestDlg : public CDialogImpl<TestDlg> {
 public:
  enum { IDD = 900 };
  BEGIN_MSG_MAP(TestDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
    COMMAND_ID_HANDLER(IDOK, OnCommand)
    COMMAND_ID_HANDLER(IDCANCEL, OnCommand)
    COMMAND_HANDLER(11, BN_CLICKED, OnCommand)
  END_MSG_MAP()
  LRESULT OnInit(UINT, WPARAM, LPARAM, BOOL&) {
    inits++;
    return TRUE;
  }
  LRESULT OnCommand(WORD, WORD id, HWND, BOOL&) {
    commands.push_back(id);
    return 0;
  }
  int inits = 0;
  std::vector<int> commands;
};

TEST(DialogTest, TemplateControlsKeysAndButtons) {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  DialogTemplate t;
  t.caption = "Test";
  t.cx = 100;
  t.cy = 40;
  t.style = WS_CAPTION | WS_SYSMENU;
  t.items = {{"msctls_progress32", 10, "", 1, 1, 50, 8, WS_VISIBLE},
             {"Button", 11, "Go", 1, 12, 30, 12, WS_TABSTOP},
             {"Edit", 12, "", 40, 12, 50, 12, WS_VISIBLE | WS_TABSTOP}};
  RegisterDialogTemplate(TestDlg::IDD, t);
  TestDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr));
  EXPECT_EQ(dlg.inits, 1);
  EXPECT_FALSE(dlg.IsWindowVisible());
  CWindow progress = dlg.GetDlgItem(10), button = dlg.GetDlgItem(11), edit = dlg.GetDlgItem(12);
  EXPECT_EQ(button.GetWindowText(), "Go");
  EXPECT_FALSE(GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(progress.SendMessage(PBM_SETPOS, 40), 0);
  EXPECT_EQ(progress.SendMessage(PBM_SETPOS, 140), 40);
  EXPECT_EQ(progress.SendMessage(PBM_GETPOS), 100);  // clamped to the default range 0..100

  button.SendMessage(BM_CLICK);
  MSG m{};
  m.hwnd = edit;
  m.message = WM_KEYDOWN;
  m.wParam = VK_RETURN;
  EXPECT_TRUE(dlg.IsDialogMessage(&m));  // Enter in the edit: IDOK
  m.hwnd = button;
  EXPECT_TRUE(dlg.IsDialogMessage(&m));  // Enter on the button: its click
  m.wParam = VK_ESCAPE;
  EXPECT_TRUE(dlg.IsDialogMessage(&m));
  EXPECT_EQ(dlg.commands, (std::vector<int>{11, IDOK, 11, IDCANCEL}));
  m.hwnd = nullptr;
  EXPECT_FALSE(dlg.IsDialogMessage(&m));  // not for the dialog

  ShowWindow(dlg, SW_SHOW);
  EXPECT_TRUE(dlg.IsWindowVisible());
  dlg.DestroyWindow();
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(FileDialogTest, AnswerAndRecord) {
  test::clearFileDialogs();
  const char filter[] = "ZQR files (*.zqr)\0*.zqr;\0All Files (*.*)\0*.*\0";
  {
    CFileDialog d(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter);
    EXPECT_EQ(d.DoModal(), IDCANCEL);
  }
  test::setFileDialogAnswer(true, "/tmp/a.zqr");
  CFileDialog d(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, filter);
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_STREQ(d.m_szFileName, "/tmp/a.zqr");
  test::setFileDialogAnswer(false);
  const auto recs = test::fileDialogs();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].filter, (std::vector<std::string>{"ZQR files (*.zqr)", "*.zqr;", "All Files (*.*)", "*.*"}));
  EXPECT_TRUE(recs[0].flags & OFN_FILEMUSTEXIST);
  EXPECT_EQ(recs[0].maxFile, 260u);
}

TEST(ComTest, PerThreadCount) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(qev::win32::com::initCount(), 2);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(qev::win32::com::initCount(), 0);
}

}  // namespace
