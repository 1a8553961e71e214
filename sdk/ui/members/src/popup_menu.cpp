#include "qevmembers/popup_menu.h"

#include <helpers/log.h>
#include <helpers/window.h>
#include <qevframe/kit_controls.h>
#include <qevsdk/common_info.h>

#include <cmath>

namespace {
int ScaledUp(double v) { return int(std::ceil(v * GetDpiScale())); }
}  // namespace

qevPopUpMenuWnd::qevPopUpMenuWnd(int x, int y, DuiLib::CRichEditUI* edit, int commands)
    : m_ptAnchor{x, y}, m_pEdit(edit), m_nCommands(commands) {}

int qevPopUpMenuWnd::CommandsFor(DuiLib::CRichEditUI* edit, bool chatInput) {
  if (!edit) return 0;
  long a = 0, b = 0;
  edit->GetSel(a, b);
  const bool selection = a != b;
  if (!chatInput) return selection ? kCopy : 0;
  int commands = ::IsClipboardFormatAvailable(CF_UNICODETEXT) ? kPaste : 0;
  if (selection) commands |= kCopy | kCut;
  return commands;
}

qevPopUpMenuWnd* qevPopUpMenuWnd::Open(HWND parent, DuiLib::CRichEditUI* edit, int commands) {
  if (!edit || commands == 0) return nullptr;
  POINT pt{0, 0};
  ::GetCursorPos(&pt);
  auto* menu = new qevPopUpMenuWnd(pt.x, pt.y, edit, commands);
  if (!menu->Create(parent, L"menuchat", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                    WS_EX_WINDOWEDGE | WS_EX_TOPMOST, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT)) {
    delete menu;
    return nullptr;
  }
  menu->ShowWindow(true, true);
  return menu;
}

DuiLib::CControlUI* qevPopUpMenuWnd::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"MenuLayout") return new CMenuLayout;
  return nullptr;
}

void qevPopUpMenuWnd::AddMenuItem(DuiLib::CListUI* list, const std::wstring& text, const std::wstring& name, int index,
                                  bool select, int itemHeight) {
  if (!list) return;
  auto* item = new DuiLib::CListLabelElementUI;
  item->SetAttribute(L"itemtextcolor", L"#FF000000");
  item->SetAttribute(L"name", name.c_str());
  item->SetAttribute(L"text", text.c_str());
  item->SetFixedHeight(int(std::ceil(itemHeight * GetDpiScale())));
  list->Add(item);
  if (select) list->SelectItem(index, true, false);
}

void qevPopUpMenuWnd::InitWindow() {
  m_pMenuList = static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"menu_list"));
  m_pMenuContainer = m_pm.FindControl(L"menu_container");
  if (!m_pMenuList) return;
  m_pMenuList->RemoveAll();
  auto ci = CommonInfo::GetInstance();
  struct Row {
    int bit;
    int text;
    const wchar_t* name;
  };
  static const Row rows[] = {{kCut, 20001, L"cut"}, {kCopy, 20002, L"copy"}, {kPaste, 20003, L"paste"}};
  int n = 0;
  for (const Row& r : rows) {
    if (!(m_nCommands & r.bit)) continue;
    AddMenuItem(m_pMenuList, ci->GetLangText(r.text), r.name, n, false, 20);
    ++n;
  }
  const int height = n * ScaledUp(20);
  if (m_pMenuContainer) m_pMenuContainer->SetFixedHeight(height);
  const int w = ScaledUp(50), h = ScaledUp(height);
  ::MoveWindow(m_hWnd, m_ptAnchor.x, m_ptAnchor.y, w, h, TRUE);
  LOGI << "Move Participate List Window, size: ( " << w << " , " << h << " ); "
            << "Move Window to: ( " << m_ptAnchor.x << " , " << m_ptAnchor.y << " )"
            << ", WindowInchPex: " << GetDpiScale();
}

void qevPopUpMenuWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"itemclick" || !msg.pSender) return;
  const std::wstring name = msg.pSender->GetName().str();
  UINT command = name == L"copy" ? WM_COPY : name == L"cut" ? WM_CUT : name == L"paste" ? WM_PASTE : 0;
  if (!command) return;
  if (m_pEdit) {
    LRESULT r = 0;
    m_pEdit->TxSendMessage(command, 0, 0, &r);
  }
  Close(1);
}

LRESULT qevPopUpMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS && ShouldCloseOnKillFocus(reinterpret_cast<HWND>(wParam), m_hWnd)) {
    ::PostMessageW(m_hWnd, WM_CLOSE, 1, 0);
    return 0;
  }
  if (uMsg == WM_CLOSE) ::ShowWindow(m_hWnd, SW_HIDE);
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
