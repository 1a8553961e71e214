#include "qevwhiteboard/tools_wnd.h"

#include <windows.h>
#include <win32/commdlg.h>
#include <win32/files.h>

#include <qevframe/kit_controls.h>
#include <qevsdk/common_info.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/ui_helpers.h>
#include <qevsdk/window_helpers.h>
#include <qevtiles/whiteboard_tools.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "board.h"
#include "qevsdk/helpers.h"

namespace {

using namespace DuiLib;
using qev::frame::Scaled;
using qev::whiteboard::Board;
using qev::whiteboard::BoardColor;

constexpr const wchar_t* kMainButtons[] = {L"btn_interaction", L"btn_select", L"btn_mediafile", L"btn_laserpen",
                                           L"btn_pen",         L"btn_text",   L"btn_eraser",    L"btn_undo",
                                           L"btn_redo",        L"btn_shot"};

struct RowButton {
  const wchar_t* name;
  const wchar_t* image;
  const wchar_t* hotImage;  // hot fore and selected image, or null
};
constexpr RowButton kToolRow[] = {
    {L"btn_select", L"white_btn_select.png", nullptr},
    {L"btn_laser", L"white_btn_laser.png", nullptr},
    {L"btn_pen", L"white_btn_pen.png", L"white_btn_pen_hover.png"},
    {L"btn_text", L"white_btn_text.png", L"white_btn_text_hover.png"},
    {L"btn_graph", L"white_btn_graph.png", L"white_btn_graph_hover.png"},
    {L"btn_erase", L"white_btn_erase.png", nullptr},
    {L"btn_clear", L"white_btn_clear.png", nullptr},
    {L"btn_undo", L"white_btn_undo.png", nullptr},
    {L"btn_redo", L"white_btn_redo.png", nullptr},
    {L"btn_save", L"white_btn_save.png", nullptr},
};

// The stamp of each tool colour; filled once, on first use.
const std::map<uint32_t, std::string>& StampTable() {
  static const std::map<uint32_t, std::string> table = [] {
    const uint32_t colors[] = {0xFE141518, 0xFE7E8085, 0xFE23BF3D, 0xFEFA8F00, 0xFEE02020,
                               0xFE0078FF, 0xFE097322, 0xFE47000A, 0xFE002266};
    std::map<uint32_t, std::string> t;
    for (int i = 0; i < 9; ++i) t[colors[i]] = "meet_white_board_triangle" + std::to_string(i + 1) + ".png";
    return t;
  }();
  return table;
}

std::wstring Decimal(int v) { return std::to_wstring(v); }

bool Shown(CControlUI* c) { return c && c->IsVisible(); }

void Hide(CControlUI* c) {
  if (c) c->SetVisible(false);
}

CSliderUI* AsSlider(CControlUI* c) { return c ? static_cast<CSliderUI*>(c->GetInterface(L"Slider")) : nullptr; }
CLabelUI* AsLabel(CControlUI* c) { return c ? static_cast<CLabelUI*>(c->GetInterface(L"Label")) : nullptr; }
COptionUI* AsOption(CControlUI* c) { return c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr; }

void SetSlider(CSliderUI* s, int value) {
  if (s) s->SetValue(qev::whiteboard::ClampToRange(value, s->GetMinValue(), s->GetMaxValue()));
}

// Every control of a class below `root`, in layout order.
void Collect(CControlUI* root, const wchar_t* cls, std::vector<CControlUI*>& out) {
  if (!root) return;
  if (std::wstring(root->GetClass()) == cls) out.push_back(root);
  if (auto* box = static_cast<CContainerUI*>(root->GetInterface(L"Container"))) {
    for (int i = 0; i < box->GetCount(); ++i) Collect(box->GetItemAt(i), cls, out);
  }
}

}  // namespace

qevWhiteBoardToolsWnd::qevWhiteBoardToolsWnd(HWND host) : m_host(host) { RegisterMsg(kCloseMenusMsg); }

qevWhiteBoardToolsWnd::~qevWhiteBoardToolsWnd() {
  UnregisterAllMsg();
  if (m_hWnd && ::IsWindow(m_hWnd)) ::KillTimer(m_hWnd, kDetailsTimer);
}

CControlUI* qevWhiteBoardToolsWnd::Find(const wchar_t* name) const {
  return const_cast<CPaintManagerUI&>(m_pm).FindControl(name);
}

CControlUI* qevWhiteBoardToolsWnd::CreateControl(LPCTSTR pstrClass) {
  const std::wstring cls = pstrClass;
  if (cls == L"WidthSlider") return new CWidthSlider();
  if (cls == L"qevColorButton") return new qevColorButton();
  if (cls == L"MenuLayout") return new CMenuLayout();
  return nullptr;
}

void qevWhiteBoardToolsWnd::OnMsg(int id, void*, intptr_t) {
  if (id == kCloseMenusMsg) HideAllMenus();
}

// ---- set-up ----

void qevWhiteBoardToolsWnd::InitWindow() {
  LOGI << "qevWhiteBoardToolsWnd::InitWindow";
  m_penMenu = Find(L"vLayoutPenMenu");
  m_graphMenu = Find(L"vLayoutGraphMenu");
  m_textMenu = Find(L"vLayoutTextMenu");
  m_eraseMenu = Find(L"vLayoutEraseMenu");
  m_mediaMenu = Find(L"vLayoutMediaFileMenu");
  m_shotMenu = Find(L"vLayoutShotMenu");
  m_scaleMenu = Find(L"vLayoutScaleMenu");
  m_clearMenu = Find(L"vLayoutClearMenu");
  SetUpTexts();                                   // steps 1, 3, 4 and 7
  m_details = Find(L"btn_details");               // step 2
  if (m_details) m_details->OnEvent += [this](void* p) { return OnDetailsEvent(p); };
  m_detailsMenu = Find(L"vLayoutDetailsMenu");    // step 5
  m_hoverTips = Find(L"vLayoutHoverTips");
  m_hoverLabel = AsLabel(Find(L"lal_hover_tips"));
  PrepareMenus();                                 // step 6
  SetUpHoverTips();                               // step 8
  SetUpToolRow();                                 // step 9
  RefreshColorSelection();                        // step 10
  CollectColors();                                // step 11
  PlaceUnderHost();                               // step 12
}

void qevWhiteBoardToolsWnd::SetUpTexts() {
  auto ci = CommonInfo::GetInstance();
  struct Entry {
    const wchar_t* name;
    bool tooltip;
    int id;
  };
  static const Entry kTexts[] = {
      {L"btn_interaction", true, 466}, {L"btn_select", false, 450}, {L"btn_mediafile", true, 468},
      {L"btn_laserpen", true, 469},    {L"btn_pen", false, 452},    {L"btn_text", false, 453},
      {L"btn_eraser", true, 473},      {L"btn_undo", false, 457},   {L"btn_redo", false, 458},
      {L"btn_shot", true, 476},
      // the icon buttons
      {L"btn_select1", true, 467}, {L"btn_pen1", true, 470}, {L"btn_graphics", true, 471}, {L"btn_text1", true, 472},
      {L"btn_undo1", true, 474}, {L"btn_redo1", true, 475},
      // labels
      {L"label_textmenu_linewidth", false, 479}, {L"label_mediafile_title", false, 484},
      {L"label_bkimage_title", false, 488}, {L"label_url_title", false, 489}, {L"label_bkimage_scale_mode", false, 492},
      {L"lbl_interact_title", false, 498}, {L"lbl_interact_tip_0", false, 499}, {L"lbl_interact_tip_1", false, 500},
      {L"lbl_interact_tip_2", false, 501}, {L"lbl_interact_tip_3", false, 502}, {L"lbl_interact_tip_4", false, 503},
      {L"lbl_interact_tip_5", false, 504}, {L"lbl_interact_tip_6", false, 505},
      // menus
      {L"btn_upload_image", false, 485}, {L"btn_upload_audio", false, 486}, {L"btn_upload_video", false, 487},
      {L"btn_bkimage", false, 490}, {L"btn_local_upload", false, 491}, {L"btn_bkimage_center", false, 493},
      {L"btn_bkimage_w_full", false, 494}, {L"btn_bkimage_h_full", false, 495}, {L"btn_shot_all", false, 496},
      {L"btn_shot_screen", false, 497}, {L"btn_erase_all", false, 464}, {L"btn_erase_me", false, 465},
      // eraser options
      {L"btn_earse_eraser", true, 477}, {L"btn_earse_delete", true, 478}};
  for (const Entry& e : kTexts) {
    CControlUI* c = Find(e.name);
    if (!c) continue;
    if (e.tooltip) c->SetToolTip(ci->GetLangToolTip(e.id).c_str());
    else c->SetText(ci->GetLangText(e.id).c_str());
  }
  // The clear menu's own two buttons (the erase menu has buttons of the same names).
  if (m_clearMenu) {
    if (auto* c = m_pm.FindSubControlByName(m_clearMenu, L"btn_erase_all")) c->SetText(ci->GetLangText(464).c_str());
    if (auto* c = m_pm.FindSubControlByName(m_clearMenu, L"btn_erase_me")) c->SetText(ci->GetLangText(465).c_str());
  }
}

void qevWhiteBoardToolsWnd::PrepareMenus() {
  auto ci = CommonInfo::GetInstance();
  // pen
  if (auto* s = AsSlider(Find(L"slider_penmenu_linewidth")); s && Find(L"lbl_pen_width")) {
    SetSlider(s, ci->GetWbPenWidth());
    Find(L"lbl_pen_width")->SetText(Decimal(ci->GetWbPenWidth()).c_str());
  }
  // graph
  const std::pair<const wchar_t*, int> shapeTips[] = {
      {L"opt_oval_0", 460}, {L"opt_rectangle_0", 461}, {L"opt_oval_1", 462}, {L"opt_rectangle_1", 463}};
  for (auto& [name, id] : shapeTips)
    if (auto* c = Find(name)) c->SetToolTip(ci->GetLangToolTip(id).c_str());
  if (auto* s = AsSlider(Find(L"slider_graph_linewidth")); s && Find(L"lbl_graph_width")) {
    SetSlider(s, ci->GetWbGraphWidth());
    Find(L"lbl_graph_width")->SetText(Decimal(ci->GetWbGraphWidth()).c_str());
  }
  if (m_graphMenu) {
    std::vector<CControlUI*> options;
    Collect(m_graphMenu, L"Option", options);
    for (CControlUI* o : options) {
      const int tag = int(o->GetTag());
      if (tag > 0 && tag == ci->GetWbShapeTag()) {
        AsOption(o)->Selected(true, false);
        break;
      }
    }
  }
  // text
  if (auto* s = AsSlider(Find(L"slider_Textmenu_linewidth")); s && Find(L"lbl_text_width")) {
    SetSlider(s, ci->GetWbTextSize());
    Find(L"lbl_text_width")->SetText(Decimal(ci->GetWbTextSize()).c_str());
  }
  // erase
  SetSlider(AsSlider(Find(L"slider_erasemenu_linewidth")), ci->GetWbEraserWidth());
  // page and zoom bar
  if (auto* board = Board()) {
    UpdatePageInfo(board->getCurrentPageNumber(), board->getTotalPageCount());
    const float zoom = board->getZoomScale();
    UpdateScale(zoom);
    SetSlider(AsSlider(Find(L"slider_scale")), int(zoom * 100));
  }
}

void qevWhiteBoardToolsWnd::SetUpHoverTips() {
  for (const wchar_t* name : kMainButtons) {
    CControlUI* b = Find(name);
    if (!b) continue;
    m_hoverTexts[b] = b->GetToolTip().GetData();
    b->SetToolTip(L"");
    b->OnEvent += [this, b](void* p) { return OnHoverEvent(b, p); };
  }
}

void qevWhiteBoardToolsWnd::SetUpToolRow() {
  CControlUI* row = Find(L"hlayout_tools");
  if (!row) return;
  std::vector<CControlUI*> buttons;
  for (const RowButton& rb : kToolRow) {
    CControlUI* b = m_pm.FindSubControlByName(row, rb.name);
    if (!b) return;
    buttons.push_back(b);
  }
  auto ci = CommonInfo::GetInstance();
  const double s = GetDpiScale();
  int total = 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    CControlUI* b = buttons[i];
    b->SetText(ci->GetLangText(450 + int(i)).c_str());
    AdjustLabelWidthToText(AsLabel(b));
    const int width = b->GetFixedWidth();
    total += width;
    const int e = (int(std::ceil(width / s - 1e-9)) - 25) / 2;
    const int h = i == 0 ? 26 : 25;
    auto image = [&](const wchar_t* file) {
      wchar_t buf[256];
      std::swprintf(buf, 256, L"autopng='true' file='skin/images/%ls' dest='%d,%d,%d,%d'", file, e, 33 - h, e + 25, 33);
      return std::wstring(buf);
    };
    b->SetForeImage(image(kToolRow[i].image).c_str());
    if (kToolRow[i].hotImage) {
      if (auto* btn = static_cast<CButtonUI*>(b->GetInterface(L"Button"))) btn->SetHotForeImage(image(kToolRow[i].hotImage).c_str());
      if (auto* opt = AsOption(b)) opt->SetSelectedImage(image(kToolRow[i].hotImage).c_str());
    }
  }
  row->SetFixedWidth(Scaled(260) + total);
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  ::MoveWindow(m_hWnd, 0, 0, row->GetFixedWidth() + Scaled(20), rc.bottom - rc.top, FALSE);
}

void qevWhiteBoardToolsWnd::CollectColors() {
  m_colors.clear();
  std::vector<CControlUI*> buttons;
  Collect(Find(L"hlayout_pen_colors"), L"qevColorButton", buttons);
  for (CControlUI* b : buttons) m_colors.push_back(uint32_t(b->GetBkColor()));
}

void qevWhiteBoardToolsWnd::PlaceUnderHost() {
  if (!m_hWnd || !::IsWindow(m_host)) return;
  RECT host{};
  ::GetWindowRect(m_host, &host);
  POINT origin{0, 0};
  ::ClientToScreen(m_host, &origin);
  const RECT p{origin.x, origin.y, origin.x + (host.right - host.left), origin.y + (host.bottom - host.top)};
  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  const int w = own.right - own.left, h = own.bottom - own.top;
  const int left = p.left + ((p.right - p.left) - w) / 2;
  int top = p.bottom + Scaled(10);
  const RECT work = GetMonitorRectOfWindow(m_host, true);
  if (top + h > work.bottom) top = work.bottom - h;
  ::MoveWindow(m_hWnd, left, top - Scaled(80), w, h, TRUE);
}

// ---- notifications ----

void qevWhiteBoardToolsWnd::HandleNotify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::wstring type = msg.sType.GetData();
  if (type != L"click" && type != L"selectchanged" && type != L"valuechanged") return;
  if (!Board()) return;  // nothing works without the whiteboard, no menu opens either
  const std::wstring name = msg.pSender->GetName().GetData();
  if (type == L"click") OnClick(msg.pSender, name);
  else if (type == L"selectchanged") OnSelectChanged(msg.pSender);
  else OnValueChanged(msg.pSender, name);
}

void qevWhiteBoardToolsWnd::OnClick(CControlUI*, const std::wstring& n) {
  orvortc::RtcWhiteboard* board = Board();
  auto ci = CommonInfo::GetInstance();
  if (n == L"btn_interaction") {
    HideAllMenus();
    board->setToolType(0);
  } else if (n == L"btn_select") {
    HideAllMenus();
    board->setToolType(1);
  } else if (n == L"btn_mediafile") {
    ShowMenu(L"btn_mediafile", m_mediaMenu, nullptr, 408, 313);
  } else if (n == L"btn_laserpen" || n == L"btn_laser") {
    HideAllMenus();
    board->setToolType(15);
  } else if (n == L"btn_pen") {
    PenTool();
  } else if (n == L"btn_graph") {
    GraphTool();
  } else if (n == L"btn_text") {
    TextTool();
  } else if (n == L"btn_eraser" || n == L"btn_erase") {
    EraserTool();
  } else if (n == L"btn_undo") {
    HideAllMenus();
    board->undo();
  } else if (n == L"btn_redo") {
    HideAllMenus();
    board->redo();
  } else if (n == L"btn_details") {
    HideAllMenus();
  } else if (n == L"btn_erase_all") {
    board->clearContents(false, 255);
  } else if (n == L"btn_erase_current_page") {
    board->clearContents(true, 255);
  } else if (n == L"btn_erase_me") {
    board->clearUserContents(ci->GetSelfUserId(), false, 255);
  } else if (n == L"btn_erase_backimage") {
    board->clearUserContents(ci->GetSelfUserId(), false, 2);
  } else if (n == L"btn_bkimage") {
    SetBackgroundImageFromUrl();
  } else if (n == L"btn_local_upload") {
    UploadFile(3);
  } else if (n == L"btn_upload_image") {
    UploadFile(0);
  } else if (n == L"btn_upload_audio") {
    UploadFile(1);
  } else if (n == L"btn_upload_video") {
    UploadFile(2);
  } else if (n == L"btn_shot_screen") {
    Snapshot(0);
  } else if (n == L"btn_shot_all") {
    Snapshot(1);
  } else if (n == L"btn_save") {
    qevNotifyMessageManager::GetInstance()->ShowMessage(ci->GetLangText(30088), 2000, 0, 0);
    Snapshot(1);
  } else if (n == L"btn_shot") {
    HideAllMenus();
    ShowMenu(L"btn_shot", m_shotMenu, nullptr, 145, 80);
  } else if (n == L"btn_add_page") {
    HideAllMenus();
    board->addPage(1);
  } else if (n == L"btn_sub_page") {
    HideAllMenus();
    board->removePage(board->getCurrentPageNumber(), 0);
  } else if (n == L"btn_prev_page") {
    HideAllMenus();
    board->prevPage();
  } else if (n == L"btn_next_page") {
    HideAllMenus();
    board->nextPage();
  } else if (n == L"btn_scale_num") {
    ToggleScaleMenu();
  } else if (n == L"btn_clear") {
    if (ci->IsSelfSharing()) ShowMenu(L"btn_clear", m_clearMenu, nullptr, 170, 95);
    else board->clearUserContents(ci->GetSelfUserId(), false, 255);
  }
}

void qevWhiteBoardToolsWnd::OnSelectChanged(CControlUI* sender) {
  auto ci = CommonInfo::GetInstance();
  orvortc::RtcWhiteboard* board = Board();
  const std::wstring cls = sender->GetClass();
  if (cls == L"qevColorButton") {
    const uint32_t color = uint32_t(sender->GetBkColor());
    // The first shown of the pen, graph and text menus decides.
    CControlUI* menu = Shown(m_penMenu) ? m_penMenu : Shown(m_graphMenu) ? m_graphMenu : Shown(m_textMenu) ? m_textMenu : nullptr;
    if (!menu) return;
    ci->SetWhiteboardToolValue(color);
    board->setStrokeColor(BoardColor(color));
    if (menu == m_graphMenu) board->setFillColor(BoardColor(color));
    RefreshColorSelection();
    return;
  }
  if (cls != L"Option") return;
  COptionUI* option = AsOption(sender);
  const int tag = int(sender->GetTag());
  if (tag >= 1 && tag <= 99) {
    // A group's deselected option reports too; only the chosen shape counts.
    if (!option->IsSelected()) return;
    ci->SetWbShapeTag(tag);
    SelectShape(tag);
  } else if (tag >= 101 && tag <= 199) {
    int f = ci->GetWbFontStyle();
    f += option->IsSelected() ? tag - 100 : -(tag - 100);
    ci->SetWbFontStyle(f);
    SetFontStyle(f);
  } else if (tag == 201 || tag == 202) {
    if (!option->IsSelected()) return;
    board->setToolType(tag == 201 ? 9 : 8);
  }
}

void qevWhiteBoardToolsWnd::OnValueChanged(CControlUI* sender, const std::wstring& n) {
  if (!Find(L"slider_penmenu_linewidth") || !Find(L"slider_Textmenu_linewidth")) return;
  CSliderUI* slider = AsSlider(sender);
  if (!slider) return;
  orvortc::RtcWhiteboard* board = Board();
  const int value = slider->GetValue();
  if (n == L"slider_penmenu_linewidth" || n == L"slider_Textmenu_linewidth" || n == L"slider_graph_linewidth") {
    SetLineWidth(value);
  } else if (n == L"slider_erasemenu_linewidth") {
    slider->SetToolTip(Decimal(value).c_str());
    board->setLineWidth(value);
    CommonInfo::GetInstance()->SetWbEraserWidth(value);
  } else if (n == L"slider_scale") {
    if (float(value) != board->getZoomScale() * 100) {
      board->setZoomScale(float(value) / 100);
      slider->SetToolTip(Decimal(value).c_str());
    }
  }
}

// ---- menus ----

void qevWhiteBoardToolsWnd::ShowMenu(const wchar_t* button, CControlUI* menu, const wchar_t* slider, int width,
                                     int height) {
  if (!menu) return;
  if (menu->IsVisible()) {
    menu->SetVisible(false);  // a second click closes it
    return;
  }
  orvortc::RtcWhiteboard* board = Board();
  CControlUI* b = Find(button);
  if (board && b) {
    const RECT r = b->GetPos();
    HideAllMenus();
    const int x = r.left + ((r.right - r.left) - Scaled(width)) / 2;
    const int y = r.top - Scaled(height) - Scaled(5);
    menu->SetFloat(true);
    menu->SetFixedXY({x, y});
    menu->SetFixedWidth(Scaled(width));
    menu->SetFixedHeight(Scaled(height));
    menu->SetVisible(true);
  }
  if (board && slider) {
    if (auto* s = AsSlider(Find(slider))) board->setLineWidth(s->GetValue());
  }
}

void qevWhiteBoardToolsWnd::HideAllMenus() {
  for (CControlUI* m : {m_penMenu, m_graphMenu, m_textMenu, m_eraseMenu, m_mediaMenu, m_shotMenu, m_scaleMenu, m_clearMenu})
    Hide(m);
}

void qevWhiteBoardToolsWnd::ToggleScaleMenu() {
  if (!m_scaleMenu) return;
  if (m_scaleMenu->IsVisible()) {
    m_scaleMenu->SetVisible(false);
    return;
  }
  CControlUI* b = Find(L"btn_scale_num");
  if (!b) return;
  HideAllMenus();
  const RECT r = b->GetPos();
  m_scaleMenu->SetFloat(true);
  m_scaleMenu->SetFixedXY({r.left + ((r.right - r.left) - m_scaleMenu->GetFixedWidth()) / 2,
                           r.top - m_scaleMenu->GetFixedHeight() - Scaled(1)});
  m_scaleMenu->SetVisible(true);
  if (auto* s = AsSlider(Find(L"slider_scale"))) s->SetToolTip(Decimal(s->GetValue()).c_str());
}

// ---- tools ----

void qevWhiteBoardToolsWnd::PenTool() {
  orvortc::RtcWhiteboard* board = Board();
  board->setToolType(2);
  board->setStrokeColor(BoardColor(CommonInfo::GetInstance()->GetWhiteboardToolValue()));
  ShowMenu(L"btn_pen", m_penMenu, L"slider_penmenu_linewidth", 335, 110);
}

void qevWhiteBoardToolsWnd::TextTool() {
  auto ci = CommonInfo::GetInstance();
  orvortc::RtcWhiteboard* board = Board();
  board->setToolType(7);
  board->setStrokeColor(BoardColor(ci->GetWhiteboardToolValue()));
  SetFontStyle(ci->GetWbFontStyle());
  board->setFontSize(ci->GetWbTextSize());
  ShowMenu(L"btn_text", m_textMenu, L"slider_Textmenu_linewidth", 335, 110);
}

void qevWhiteBoardToolsWnd::GraphTool() {
  auto ci = CommonInfo::GetInstance();
  Board()->setStrokeColor(BoardColor(ci->GetWhiteboardToolValue()));
  SelectShape(ci->GetWbShapeTag());
  ShowMenu(L"btn_graph", m_graphMenu, L"slider_graph_linewidth", 335, 161);
  if (m_graphMenu) Board()->setLineWidth(ci->GetWbGraphWidth());
}

void qevWhiteBoardToolsWnd::EraserTool() {
  orvortc::RtcWhiteboard* board = Board();
  const int tool = board->getToolType();
  if (tool != 8 && tool != 9) {
    board->setToolType(8);
    if (auto* o = AsOption(Find(L"btn_earse_delete"))) o->Selected(true, false);
  }
  ShowMenu(L"btn_eraser", m_eraseMenu, L"slider_erasemenu_linewidth", 202, 247);
}

void qevWhiteBoardToolsWnd::SelectShape(int tag) {
  orvortc::RtcWhiteboard* board = Board();
  if (!board) return;
  const orvortc::WhiteboardColor color = BoardColor(CommonInfo::GetInstance()->GetWhiteboardToolValue());
  switch (tag) {
    case 1: board->setToolType(3), board->setFillType(0); break;
    case 2: board->setToolType(10), board->setFillType(0); break;
    case 3: board->setToolType(5), board->setFillType(0); break;
    case 4: board->setToolType(4), board->setFillType(0); break;
    case 5: board->setFillType(1), board->setFillColor(color), board->setToolType(5); break;
    case 6: board->setFillType(1), board->setFillColor(color), board->setToolType(4); break;
    case 7:
      RegisterStamps();
      board->setStamp(_GetStampID().c_str());
      board->setToolType(16);
      break;
    default: break;
  }
}

void qevWhiteBoardToolsWnd::RegisterStamps() {
  if (!m_stampsPending) return;
  m_stampsPending = false;
  orvortc::RtcWhiteboard* board = Board();
  // The engine takes UTF-8: the program folder read as UTF-8, not through the code page, which
  // holds no letter beyond its own.
  const std::string dir = GetModuleDirectory(false);
  for (int i = 1; i <= 9; ++i) {
    const std::string id = "meet_white_board_triangle" + std::to_string(i) + ".png";
    const std::string path = dir + "skin/images/stamp/" + id;
    board->addStamp(orvortc::WhiteboardStamp{id.c_str(), path.c_str(), 1});
  }
}

std::string qevWhiteBoardToolsWnd::_GetStampID() {
  const uint32_t color = CommonInfo::GetInstance()->GetWhiteboardToolValue();
  const auto& table = StampTable();
  if (auto it = table.find(color); it != table.end()) return it->second;
  LOGI << "qevWhiteBoardToolsWnd::_GetStampID no stamp for colour=" << color;
  return "1";
}

void qevWhiteBoardToolsWnd::SetFontStyle(int sum) {
  if (auto* board = Board()) board->setFontStyle(sum >= 1 && sum <= 3 ? sum : 0);
}

void qevWhiteBoardToolsWnd::SetLineWidth(int w) {
  auto ci = CommonInfo::GetInstance();
  orvortc::RtcWhiteboard* board = Board();
  if (board) board->setLineWidth(w);
  ci->SetWbPenWidth(w);
  if (auto* l = Find(L"lbl_pen_width")) l->SetText(Decimal(w).c_str());
  SetSlider(AsSlider(Find(L"slider_Textmenu_linewidth")), w);
  SetSlider(AsSlider(Find(L"slider_penmenu_linewidth")), w);
  ci->SetWbTextSize(w);
  if (auto* l = Find(L"lbl_text_width")) l->SetText(Decimal(w).c_str());
  SetSlider(AsSlider(Find(L"slider_Textmenu_linewidth")), w);
  ci->SetWbGraphWidth(w);
  if (auto* l = Find(L"lbl_graph_width")) l->SetText(Decimal(w).c_str());
  SetSlider(AsSlider(Find(L"slider_graph_linewidth")), w);
}

void qevWhiteBoardToolsWnd::SetColorIndex(unsigned index) {
  if (m_colors.empty()) return;
  CommonInfo::GetInstance()->SetWhiteboardToolValue(m_colors[index % m_colors.size()]);
  RefreshColorSelection();
}

void qevWhiteBoardToolsWnd::RefreshColorSelection() {
  const uint32_t color = CommonInfo::GetInstance()->GetWhiteboardToolValue();
  for (CControlUI* menu : {m_penMenu, m_graphMenu, m_textMenu}) {
    std::vector<CControlUI*> buttons;
    Collect(menu, L"qevColorButton", buttons);
    for (CControlUI* b : buttons) {
      auto* cb = static_cast<qevColorButton*>(b);
      cb->DefaultBkColor3();
      cb->Selected(uint32_t(cb->GetBkColor()) == color, false);
    }
  }
  if (auto* board = Board()) board->setStamp(_GetStampID().c_str());
}

// ---- pages and zoom ----

void qevWhiteBoardToolsWnd::UpdatePageInfo(int current, int total) {
  if (auto* l = Find(L"lbl_page_info")) {
    wchar_t buf[64];
    std::swprintf(buf, 64, L"%d / %d", current, total);
    l->SetText(buf);
  }
  LayoutPageBar();
}

void qevWhiteBoardToolsWnd::FitLabelWidth(CLabelUI* label) {
  if (!label) return;
  // Measured as the kit draws it: font, style, HTML; plus the text padding. The kit's fixed
  // sizes are device pixels.
  AdjustLabelWidthToText(label);
}

void qevWhiteBoardToolsWnd::LayoutPageBar() {
  auto* bar = static_cast<CContainerUI*>(Find(L"bottomHLayout_mid") ? Find(L"bottomHLayout_mid")->GetInterface(L"Container") : nullptr);
  const wchar_t* names[] = {L"btn_add_page", L"btn_prev_page", L"lbl_page_info", L"btn_next_page", L"btn_sub_page"};
  if (!bar) return;
  for (const wchar_t* n : names)
    if (!Find(n)) return;
  FitLabelWidth(AsLabel(Find(L"lbl_page_info")));
  int w = bar->GetInset().left + bar->GetInset().right;
  for (const wchar_t* n : names) w += Find(n)->GetFixedWidth();
  bar->SetFixedWidth(w);
}

void qevWhiteBoardToolsWnd::UpdateScale(float factor) {
  const float p = factor * 100;
  if (p < 10) {
    if (auto* board = Board()) board->setZoomScale(0.1f);
    return;
  }
  auto* slider = AsSlider(Find(L"slider_scale"));
  if (!slider) return;
  if (auto* b = Find(L"btn_scale_num")) {
    wchar_t buf[64];
    std::swprintf(buf, 64, L"%d%%", int(p));
    b->SetText(buf);
  }
  if (slider->GetValue() != int(p)) {
    SetSlider(slider, int(p));
    slider->SetToolTip(Decimal(int(p)).c_str());
  }
}

// ---- files, background images, snapshots ----

void qevWhiteBoardToolsWnd::UploadFile(int kind) {
  static const wchar_t kImage[] = L"Image Files (*.gif;*.png;*.jpeg;*.jpg)\0*.gif;*.png;*.jpeg;*.jpg\0\u6240\u6709\u6587\u4ef6\0*.*\0";
  static const wchar_t kAudio[] = L"Image Files (*.mp3)\0*.mp3\0\u6240\u6709\u6587\u4ef6\0*.*\0";
  static const wchar_t kVideo[] = L"Image Files (*.mp4)\0*.mp4\0\u6240\u6709\u6587\u4ef6\0*.*\0";
  wchar_t file[260] = {0};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = nullptr;
  ofn.lpstrFilter = kind == 1 ? kAudio : kind == 2 ? kVideo : kImage;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.lpstrTitle = L"\u6253\u5f00";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  wchar_t saved[4096] = {0};
  const DWORD n = ::GetCurrentDirectoryW(4096, saved);
  const BOOL picked = ::GetOpenFileNameW(&ofn);
  if (n > 0 && n < 4096) ::SetCurrentDirectoryW(saved);
  if (!picked) return;
  const std::string path = UnicodeToUtf8(file);
  orvortc::RtcWhiteboard* board = Board();
  if (!board) return;
  switch (kind) {
    case 0: board->addImageFile(path.c_str()); break;
    case 1: board->addAudioFile(path.c_str()); break;
    case 2: board->addVideoFile(path.c_str()); break;
    case 3: SetBackgroundImage(path); break;
    default: break;
  }
}

void qevWhiteBoardToolsWnd::SetBackgroundImage(const std::string& path) {
  orvortc::RtcWhiteboard* board = Board();
  if (!board) return;
  const std::pair<const wchar_t*, int> modes[] = {
      {L"btn_bkimage_center", 4}, {L"btn_bkimage_w_full", 2}, {L"btn_bkimage_h_full", 3}};
  for (auto& [name, mode] : modes) {
    if (auto* o = AsOption(Find(name)); o && o->IsSelected()) {
      board->setBackgroundImageScaling(mode);
      break;
    }
  }
  board->setBackgroundImage(path.c_str());
}

void qevWhiteBoardToolsWnd::SetBackgroundImageFromUrl() {
  CControlUI* edit = Find(L"edit_url");
  if (!edit) return;
  const std::string text = UnicodeToUtf8(edit->GetText().GetData());
  if (text.empty()) return;
  // Every member's engine fetches the address: only web addresses go out.
  if (!qev::whiteboard::IsWebImageAddress(text)) {
    LOGW << "qevWhiteBoardToolsWnd::SetBackgroundImageFromUrl not a web address, ignored length=" << text.size();
    return;
  }
  SetBackgroundImage(text);
}

void qevWhiteBoardToolsWnd::Snapshot(int mode) {
  wchar_t temp[261] = {0};
  const DWORD n = ::GetTempPathW(261, temp);
  if (n == 0 || n > 260) return;
  if (auto* board = Board()) board->snapshot(mode, UnicodeToUtf8(temp).c_str());
}

// ---- details panel and hover tips ----

bool qevWhiteBoardToolsWnd::OnDetailsEvent(void* param) {
  auto* ev = static_cast<TEventUI*>(param);
  if (!ev || ev->Type != UIEVENT_MOUSEENTER || !m_details || !m_detailsMenu) return true;
  HideAllMenus();
  const RECT r = m_details->GetPos();
  m_detailsMenu->SetFloat(true);
  m_detailsMenu->SetFixedXY({r.right - 1, r.bottom - m_detailsMenu->GetFixedHeight()});
  m_detailsMenu->SetVisible(true);
  ::SetTimer(m_hWnd, kDetailsTimer, 100, nullptr);
  return true;
}

void qevWhiteBoardToolsWnd::CheckDetailsPanel() {
  POINT pt{};
  ::GetCursorPos(&pt);
  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  auto inside = [&](CControlUI* c) {
    if (!c) return false;
    RECT r = c->GetPos();
    r = {r.left + own.left, r.top + own.top, r.right + own.left, r.bottom + own.top};
    return qev::whiteboard::Inside(r, pt);
  };
  if (!inside(m_details) && !(m_detailsMenu && m_detailsMenu->IsVisible() && inside(m_detailsMenu))) {
    Hide(m_detailsMenu);
    ::KillTimer(m_hWnd, kDetailsTimer);
  }
}

bool qevWhiteBoardToolsWnd::OnHoverEvent(CControlUI* button, void* param) {
  auto* ev = static_cast<TEventUI*>(param);
  if (!ev) return true;
  if (ev->Type == UIEVENT_MOUSEENTER) {
    auto it = m_hoverTexts.find(button);
    if (it == m_hoverTexts.end() || !m_hoverTips || !m_hoverLabel) return true;
    m_hoverLabel->SetText(it->second.c_str());
    FitLabelWidth(m_hoverLabel);
    m_hoverTips->SetFixedWidth(m_hoverLabel->GetFixedWidth());
    m_hoverTips->SetFixedHeight(m_hoverLabel->GetFixedHeight());
    const RECT r = button->GetPos();
    m_hoverTips->SetFloat(true);
    m_hoverTips->SetFixedXY(
        {r.right + Scaled(10), r.top + ((r.bottom - r.top) - m_hoverTips->GetFixedHeight()) / 2});
    m_hoverTips->SetVisible(true);
  } else if (ev->Type == UIEVENT_MOUSELEAVE) {
    Hide(m_hoverTips);
  }
  return true;
}

// ---- window messages ----

bool qevWhiteBoardToolsWnd::PressStartsDrag(POINT client) {
  if (CControlUI* row = Find(L"hlayout_tools")) {
    const RECT r = row->GetPos();
    if (!qev::whiteboard::Inside(r, client)) return false;
  }
  CControlUI* under = m_pm.FindControl(client);
  if (!under) return true;
  const std::wstring cls = under->GetClass();
  for (const wchar_t* active : {L"Button", L"CheckBox", L"Edit", L"RichEdit", L"qevColorButton", L"Slider", L"Option"})
    if (cls == active) return false;
  return true;
}

LRESULT qevWhiteBoardToolsWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_KILLFOCUS:
      if (ShouldCloseOnKillFocus(reinterpret_cast<HWND>(wParam), m_hWnd)) {
        qevUIMsgCenter::GetInstance().SendMsg(kCloseMenusMsg, nullptr, 0, false, 10);
        return 0;
      }
      break;
    case WM_TIMER:
      if (wParam == kDetailsTimer) {
        CheckDetailsPanel();
        return 0;
      }
      break;
    case WM_LBUTTONDOWN: {
      ::SetCapture(m_hWnd);
      ::GetCursorPos(&m_dragPos);
      const POINT client{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_dragging = PressStartsDrag(client);
      break;
    }
    case WM_MOUSEMOVE:
      if (m_dragging) {
        POINT pt{};
        ::GetCursorPos(&pt);
        bool inWorkArea = false;
        for (const MonitorEntry& m : GetMonitorList()) inWorkArea |= qev::whiteboard::Inside(m.rcWork, pt);
        if (inWorkArea) {
          RECT rc{};
          ::GetWindowRect(m_hWnd, &rc);
          ::MoveWindow(m_hWnd, rc.left + pt.x - m_dragPos.x, rc.top + pt.y - m_dragPos.y, rc.right - rc.left,
                       rc.bottom - rc.top, FALSE);
          m_dragPos = pt;
        }
      }
      break;
    case WM_LBUTTONUP:
      ::ReleaseCapture();
      m_dragging = false;
      break;
    case WM_MOUSELEAVE:
      m_dragging = false;
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
