#include "quira/SelectedTextObject.h"

#include <algorithm>
#include <string>

#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "quira/SelectedObjectManager.h"
#include "win32/richedit.h"

namespace quira {

namespace {

constexpr wchar_t kHostClass[] = L"quira_wb_wnd_class";
constexpr int kTextLimit = 2048;

QuiraTextStyle defaultTextStyle() {
  QuiraTextStyle s;
  s.fontStyle = 0;
  s.color = QuiraColor{192.f / 255.f, 0.f, 123.f / 255.f, 1.f};
  s.fontSize = 12;
  return s;
}

BYTE channel(float v) { return static_cast<BYTE>(static_cast<int>(v * 255.f) & 0xFF); }

}  // namespace

SelectedTextObject::SelectedTextObject(SelectedObjectManager* manager, POINT press)
    : SelectedRectObject(manager, press), m_textStyle(defaultTextStyle()) {}

SelectedTextObject::SelectedTextObject(HWND window, IQzShapeObjPtr shape, SelectedObjectManager* manager)
    : SelectedRectObject(window, std::move(shape), manager, kMargin) {
  m_textStyle.color = QuiraColor{0.f, 0.f, 0.f, 0.f};
}

SelectedTextObject::~SelectedTextObject() {
  if (m_editControl != nullptr && IsWindow(m_editControl)) DestroyWindow(m_editControl);
  if (m_hostWindow != nullptr && IsWindow(m_hostWindow)) DestroyWindow(m_hostWindow);
}

RECT SelectedTextObject::getShapeRect() {
  RECT r = m_rect;
  InflateRect(&r, -kMargin, -kMargin);
  return r;
}

RECT SelectedTextObject::editRect() const {
  RECT r = m_rect;
  NormalizeRect(&r);
  InflateRect(&r, -kMargin, -kMargin);
  return r;
}

bool SelectedTextObject::beginCreate(int, HWND window, int x, int y) {
  m_drawType = 7;
  CRectTracker placing;
  placing.m_rect = RECT{x, y, x, y};
  placing.m_style = DottedOutline;
  placing.TrackNewRect(window, POINT{x, y}, TRUE);
  RECT r = placing.m_rect;
  NormalizeRect(&r);
  m_window = window;
  int width = r.right - r.left;
  width = width <= 14 ? 200 : std::max(width, 50);  // a click gives the default box
  RECT client{0, 0, 0, 0};
  GetClientRect(window, &client);
  LONG left = r.left;
  if (left + width > client.right) left = client.right - width;
  int height = r.bottom - r.top;
  if (height < 20) height = 36;
  m_rect = RECT{left, r.top, left + width, r.top + height};
  RECT inner = m_rect;
  InflateRect(&inner, -kMargin, -kMargin);
  if (!createControl(window, inner)) return false;
  m_textStyle = defaultTextStyle();
  if (ExternalControllerPtr ctl = controller()) m_textStyle = ctl->getTextStyle();
  applyCharFormat();
  paintOnWindow();
  return true;
}

bool SelectedTextObject::RegisterQuiraClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExW(instance, kHostClass, &wc)) return true;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &SelectedTextObject::hostProc;
  wc.hInstance = instance;
  wc.lpszClassName = kHostClass;
  if (RegisterClassExW(&wc) == 0) {
    QUIRA_LOG(1, "RegisterQuiraClass, fialed to register window class, err=" << GetLastError());
    return false;
  }
  return true;
}

bool SelectedTextObject::createControl(HWND window, const RECT& r) {
  ExternalControllerPtr ctl = controller();
  if (!ctl) {
    QUIRA_LOG(1, "quira::SelectedTextObject::createControl, controller is Null, this = " << this);
    return false;
  }
  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  m_window = window;
  RegisterQuiraClass(instance);
  m_hostWindow = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, window, nullptr, instance, nullptr);
  if (m_hostWindow == nullptr) return false;
  SetWindowLongPtrW(m_hostWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  RECT client{0, 0, 0, 0};
  GetClientRect(m_hostWindow, &client);
  const DWORD style = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL;
  auto id = reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kEditControlId));
  for (const wchar_t* cls : {MSFTEDIT_CLASS, RICHEDIT_CLASSW}) {
    m_editControl = CreateWindowExW(0, cls, L"", style, 0, 0, client.right, client.bottom, m_hostWindow, id,
                                    instance, nullptr);
    if (m_editControl != nullptr) break;
  }
  if (m_editControl == nullptr) return false;  // the host stays until the object goes
  auto mask = static_cast<DWORD>(SendMessageW(m_editControl, EM_GETEVENTMASK, 0, 0));
  mask = (mask & ~static_cast<DWORD>(ENM_PROTECTED)) | ENM_REQUESTRESIZE | ENM_CHANGE;
  SendMessageW(m_editControl, EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask));
  SendMessageW(m_editControl, EM_EXLIMITTEXT, 0, kTextLimit);
  SendMessageW(m_editControl, EM_SETTEXTMODE, TM_PLAINTEXT, 0);
  const QuiraColor bg = ctl->getBackgroundColor();
  SendMessageW(m_editControl, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(RGB(channel(bg.r), channel(bg.g), channel(bg.b))));
  SetFocus(m_editControl);
  SetWindowLongPtrW(m_editControl, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

void SelectedTextObject::applyCharFormat() {
  if (m_editControl == nullptr) return;
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof(cf);
  SendMessageW(m_editControl, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
  cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_SIZE | CFM_COLOR;
  cf.yHeight = static_cast<LONG>(m_textStyle.fontSize) * 20;
  cf.crTextColor = RGB(channel(m_textStyle.color.r), channel(m_textStyle.color.g), channel(m_textStyle.color.b));
  switch (m_textStyle.fontStyle) {
    case 0x2000: cf.dwEffects = CFE_BOLD; break;
    case 0x1000: cf.dwEffects = CFE_ITALIC; break;
    case 0x3000: cf.dwEffects = CFE_BOLD | CFE_ITALIC; break;
    default: cf.dwEffects = 0; break;
  }
  SendMessageW(m_editControl, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
}

LRESULT CALLBACK SelectedTextObject::hostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<SelectedTextObject*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (self == nullptr || self->m_hostWindow != h) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_SIZE:
      if (self->m_editControl != nullptr) {
        RECT c{0, 0, 0, 0};
        GetClientRect(h, &c);
        SetWindowPos(self->m_editControl, nullptr, 0, 0, c.right, c.bottom, SWP_NOZORDER);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr != nullptr && hdr->code == EN_REQUESTRESIZE && hdr->idFrom == kEditControlId)
        return self->onRequestResize(reinterpret_cast<const REQRESIZE*>(lp)->rc);
      break;
    }
    case WM_COMMAND:
      if (HIWORD(wp) == EN_CHANGE && LOWORD(wp) == kEditControlId) return 0;
      break;
    case WM_LBUTTONDOWN: {
      POINT p{static_cast<LONG>(LOWORD(lp)), static_cast<LONG>(HIWORD(lp))};
      ClientToScreen(h, &p);
      ScreenToClient(self->m_window, &p);
      self->onLButtonDown(self->m_window, p.x, p.y);
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT SelectedTextObject::onRequestResize(const RECT& asked) {
  RECT host{0, 0, 0, 0}, render{0, 0, 0, 0};
  GetWindowRect(m_hostWindow, &host);
  GetWindowRect(m_window, &render);
  const LONG rw = asked.right - asked.left, rh = asked.bottom - asked.top;
  const LONG hw = host.right - host.left, hh = host.bottom - host.top;
  if (rw <= hw && rh <= hh) return 0;
  if (!m_shape) {
    const auto lines = SendMessageW(m_editControl, EM_GETLINECOUNT, 0, 0);
    if (lines == 1 && rh > hh) {
      host.bottom = host.top + rh;  // one line taller: down only
    } else {
      if (rw > hw && render.right >= host.right + 10) {
        const LONG room = render.right - host.right;
        host.right += room >= 200 ? 200 : room - 8;
      }
      if (rh > hh) host.bottom = host.top + rh;
    }
  } else {
    if (rw > hw) host.right = host.left + rw;
    if (rh > hh) host.bottom = host.top + rh;
  }
  MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&host), 2);
  m_rect = host;
  InflateRect(&m_rect, kMargin, kMargin);
  SetWindowPos(m_hostWindow, nullptr, host.left, host.top, host.right - host.left, host.bottom - host.top,
               SWP_NOZORDER);
  return 0;
}

void SelectedTextObject::onLButtonDblClk(HWND window, int, int) {
  if (!m_shape) return;
  // An editor already open stays, with what was typed into it (a double click on the frame's
  // margin reaches the object, not the editor).
  if (m_hostWindow != nullptr) {
    if (m_editControl != nullptr) SetFocus(m_editControl);
    return;
  }
  RECT inner = m_rect;
  InflateRect(&inner, -kMargin, -kMargin);
  if (!createControl(window, inner)) return;
  QzTextInfo info;
  m_shape->getTextInfo(info);
  m_shape->setVisible(false);  // only the editor shows the text now
  if (!info.content.empty()) SetWindowTextW(m_editControl, utf8ToWide(info.content).c_str());
  QzTextInfo style;
  m_shape->getTextStyle(style);
  m_textStyle.fontStyle = style.format;
  m_textStyle.color = style.color;
  m_textStyle.fontSize = static_cast<std::uint32_t>(style.size);
  applyCharFormat();
}

void SelectedTextObject::onLButtonDown(HWND window, int x, int y) {
  if (window != m_window || HitTestPoint(POINT{x, y}) == HitNothing) return;
  SelectedRectObject::onLButtonDown(window, x, y);
  if (m_hostWindow != nullptr) {
    const RECT r = editRect();
    SetWindowPos(m_hostWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    SetFocus(m_editControl);
  }
}

void SelectedTextObject::moveBy(int dx, int dy, bool commit) {
  SelectedRectObject::moveBy(dx, dy, commit);
  if (commit && m_hostWindow != nullptr) {
    const RECT r = editRect();
    SetWindowPos(m_hostWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
  }
}

void SelectedTextObject::onPaint(HWND window, HDC) {
  if (window != m_window) return;
  if (m_shape) {
    QzRect view;
    m_shape->getRegion(view);
    m_rect = RECT{static_cast<LONG>(view.left), static_cast<LONG>(view.top), static_cast<LONG>(view.right),
                  static_cast<LONG>(view.bottom)};
    InflateRect(&m_rect, kMargin, kMargin);
  }
  paintOnWindow();
}

void SelectedTextObject::onSetCursor(HWND window, UINT area, UINT, bool& handled) {
  handled = false;
  if (window != m_window) return;
  POINT p{0, 0};
  GetCursorPos(&p);
  RECT control{0, 0, 0, 0};
  if (m_editControl == nullptr || !GetWindowRect(m_editControl, &control) || !PtInRect(&control, p))
    handled = ApplyCursor(window, area) != FALSE;
}

void SelectedTextObject::onTextStyleChanged() {
  if (m_editControl == nullptr) return;
  if (ExternalControllerPtr ctl = controller()) {
    m_textStyle = ctl->getTextStyle();
    applyCharFormat();
  }
}

void SelectedTextObject::onFontStyleChanged() {
  if (m_editControl == nullptr) return;
  if (ExternalControllerPtr ctl = controller()) {
    m_textStyle.fontStyle = ctl->getTextStyle().fontStyle;
    applyCharFormat();
  }
}

void SelectedTextObject::onFontSizeChanged() {
  if (m_editControl == nullptr) return;
  if (ExternalControllerPtr ctl = controller()) {
    m_textStyle.fontSize = ctl->getTextStyle().fontSize;
    applyCharFormat();
  }
}

void SelectedTextObject::onTextColorChanged() {
  if (m_editControl == nullptr) return;
  if (ExternalControllerPtr ctl = controller()) {
    m_textStyle.color = ctl->getTextStyle().color;
    applyCharFormat();
  }
}

void SelectedTextObject::release() {
  if (m_editControl != nullptr) {
    ExternalControllerPtr ctl = controller();
    const int n = GetWindowTextLengthW(m_editControl);
    if (n < 1) {
      // An emptied existing text is deleted; an empty new box makes nothing.
      if (m_shape && ctl) {
        ctl->beginAction(5);
        ctl->removeShape(m_shape);
        ctl->endAction(6);
      }
      m_shape.reset();
      InvalidateRect(m_window, &m_rect, FALSE);
      return;
    }
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    GetWindowTextW(m_editControl, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n));
    const std::string utf8 = wideToUtf8(text);
    RECT r{0, 0, 0, 0};
    GetWindowRect(m_editControl, &r);
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&r), 2);
    const QuiraViewRect area{static_cast<float>(static_cast<std::int32_t>(r.left)),
                             static_cast<float>(static_cast<std::int32_t>(r.top)),
                             static_cast<float>(static_cast<std::int32_t>(r.right - r.left)),
                             static_cast<float>(static_cast<std::int32_t>(r.bottom - r.top))};
    if (ctl) {
      if (m_shape) {
        m_shape->setVisible(true);
        ctl->updateTextShape(m_textStyle, utf8.data(), utf8.size(), area, m_shape);
      } else if (ctl->setDrawType(7) != 0) {
        QUIRA_LOG(1, "quira::SelectedTextObject::release, setDrawType failed, text dropped, this = " << this);
      } else {
        ctl->addTextShape(m_textStyle, utf8.data(), utf8.size(), area);
        ctl->clearShapeSelection();
      }
    }
  }
  m_shape.reset();
  InvalidateRect(m_window, &m_rect, FALSE);
}

}  // namespace quira
