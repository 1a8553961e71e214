#include "helpers/ui.h"

#include <algorithm>
#include <cwchar>
#include <string>

using DuiLib::CControlUI;
using DuiLib::CLabelUI;
using DuiLib::CRenderEngine;

namespace {

// A box wide and tall enough that the measurement is never cut.
constexpr int kUnbounded = 0x3FFFFFFF;
constexpr int kListItemWidthLimit = 400;
constexpr WORD kAppIconResource = 108;

// Minimum first, then maximum: the kit lets the maximum win when they cross.
int ClampToRange(int v, int lo, int hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// The kit's HTML text drops its "<...>" and "{...}" tags from what is shown.
std::wstring WithoutMarkup(const std::wstring& s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    wchar_t c = s[i];
    if (c == L'<' || c == L'{') {
      size_t end = s.find(c == L'<' ? L'>' : L'}', i + 1);
      if (end != std::wstring::npos) {
        i = end;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

struct TextAttrs {
  int font = -1;
  UINT style = 0;
  RECT padding{0, 0, 0, 0};
  bool html = false;
};

// Font, style and text padding of the controls that carry text; false for others.
bool GetTextAttrs(CControlUI* control, TextAttrs& out) {
  if (auto* label = dynamic_cast<CLabelUI*>(control)) {
    out = {label->GetFont(), label->GetTextStyle(), label->GetTextPadding(), label->IsShowHtml()};
    return true;
  }
  if (auto* rich = dynamic_cast<DuiLib::CRichEditUI*>(control)) {
    out = {rich->GetFont(), DT_WORDBREAK, rich->GetTextPadding(), false};
    return true;
  }
  return false;
}

// The text's size wrapped within width (word breaks on), in the control's font.
SIZE MeasureWrapped(CControlUI* control, const TextAttrs& attrs, int width, int height) {
  std::wstring text = control->GetText().GetData();
  if (attrs.html) text = WithoutMarkup(text);
  UINT style = (attrs.style & ~UINT(DT_SINGLELINE)) | DT_WORDBREAK;
  RECT box{0, 0, std::max(width, 1), std::max(height, 1)};
  RECT rc = CRenderEngine::CalcText(control->GetManager(), box, text.c_str(), attrs.font, style);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

}  // namespace

bool IsPassiveControl(CControlUI* control) {
  if (!control) return true;
  static const wchar_t* const kActive[] = {L"Button", L"CheckBox", L"Edit", L"RichEdit", L"Slider"};
  std::wstring cls = control->GetClass();
  return std::none_of(std::begin(kActive), std::end(kActive), [&](const wchar_t* a) { return cls == a; });
}

bool IsCursorOverControl(HWND hwnd, DuiLib::CPaintManagerUI* manager) {
  if (!hwnd || !manager) return false;
  POINT pt{0, 0};
  ::GetCursorPos(&pt);
  ::ScreenToClient(hwnd, &pt);
  return IsPassiveControl(manager->FindControl(pt));
}

bool SetTaskbarButtonVisible(HWND hwnd, bool visible) {
  ITaskbarList* list = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                reinterpret_cast<void**>(&list))))
    return false;
  list->HrInit();
  LONG ex = ::GetWindowLongW(hwnd, GWL_EXSTYLE);
  if (visible) {
    HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource));
    ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    ::SetWindowLongW(hwnd, GWL_EXSTYLE, ex | WS_EX_APPWINDOW);
    list->AddTab(hwnd);
  } else {
    ::SetWindowLongW(hwnd, GWL_EXSTYLE, ex & ~LONG(WS_EX_APPWINDOW));
    list->DeleteTab(hwnd);
  }
  list->Release();
  return true;
}

void CalcLabelTextWidth(CLabelUI* label) {
  if (!label || !label->GetManager()) return;
  std::wstring text = label->GetText().GetData();
  if (label->IsShowHtml()) text = WithoutMarkup(text);
  // A calculation-only single-line draw into a box of the label's height.
  UINT style = (label->GetTextStyle() & ~UINT(DT_WORDBREAK)) | DT_SINGLELINE;
  RECT box{0, 0, kUnbounded, std::max(label->GetFixedHeight(), 1)};
  RECT rc = CRenderEngine::CalcText(label->GetManager(), box, text.c_str(), label->GetFont(), style);
  RECT pad = label->GetTextPadding();
  int width = (rc.right - rc.left) + pad.left + pad.right;
  label->SetFixedWidth(ClampToRange(width, label->GetMinWidth(), label->GetMaxWidth()));
}

void AdjustLabelWidthToText(CLabelUI* label) { CalcLabelTextWidth(label); }

void FitLabelToText(CLabelUI* label, int maxWidth) {
  if (!label || !label->GetManager()) return;
  TextAttrs attrs;
  GetTextAttrs(label, attrs);
  const RECT& pad = attrs.padding;
  SIZE text = MeasureWrapped(label, attrs, maxWidth - pad.left - pad.right, kUnbounded);
  int width = text.cx + pad.left + pad.right;
  int height = text.cy + pad.top + pad.bottom;
  label->SetFixedWidth(ClampToRange(width, label->GetMinWidth(), label->GetMaxWidth()));
  label->SetFixedHeight(ClampToRange(height, label->GetMinHeight(), label->GetMaxHeight()));
}

void FitControlToText(CControlUI* control, int maxWidth, int height) {
  if (!control || !control->GetManager()) return;
  TextAttrs attrs;
  GetTextAttrs(control, attrs);  // controls without text attributes measure in the default font
  const RECT& pad = attrs.padding;
  int wrapWidth = ClampToRange(maxWidth - pad.left - pad.right, control->GetMinWidth(), control->GetMaxWidth());
  int boxHeight = ClampToRange(height, control->GetMinHeight(), control->GetMaxHeight());
  SIZE text = MeasureWrapped(control, attrs, wrapWidth, boxHeight);
  int width = text.cx + pad.left + pad.right;
  int fitted = text.cy + pad.top + pad.bottom;
  control->SetFixedWidth(ClampToRange(width, control->GetMinWidth(), control->GetMaxWidth()));
  control->SetFixedHeight(ClampToRange(fitted, control->GetMinHeight(), control->GetMaxHeight()));
}

int GetListItemTextWidth(DuiLib::CListLabelElementUI* element) {
  if (!element || !element->GetManager()) return 0;
  DuiLib::CListUI* owner = element->GetOwner();
  if (!owner || !owner->GetInterface(L"List")) return 0;
  RECT box{0, 0, kListItemWidthLimit, kUnbounded};
  UINT style = owner->GetItemTextStyle();
  RECT rc = CRenderEngine::CalcText(element->GetManager(), box, element->GetText().GetData(), owner->GetItemFont(), style);
  return std::min(int(rc.right - rc.left), kListItemWidthLimit);
}
bool IsCursorOverPassiveControl(HWND hwnd, DuiLib::CPaintManagerUI* manager) {
  return IsCursorOverControl(hwnd, manager);
}

void FitLabelSizeToText(CLabelUI* label, int width, int /*height*/) { FitLabelToText(label, width); }

void FitTextSizeToContent(CControlUI* control, int width, int height) {
  FitControlToText(control, width, height);
}

void SetButtonIconImages(DuiLib::CButtonUI* button, const wchar_t* imageName) {
  if (!button || !imageName) return;
  int scale = DuiLib::CDPI::GetDefaultScale();
  if (scale <= 0) scale = 100;
  int width = (button->GetFixedWidth() * 100 + scale - 1) / scale;
  int x = (width - 30) / 2;
  wchar_t buf[512];
  std::swprintf(buf, sizeof buf / sizeof buf[0],
                L"res='%ls' restype='ZPIMGRES' source='0,0,60,60' dest='%d,10,%d,40'", imageName, x, x + 30);
  button->SetNormalImage(buf);
  button->SetHotImage(buf);
  button->SetPushedImage(buf);
}
