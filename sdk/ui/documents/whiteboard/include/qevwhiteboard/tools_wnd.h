// The whiteboard tool bar: a small pop-up over the whiteboard with the drawing tools and their
// drop-down menus (pen, shapes and stamps, text, eraser, clearing, media files and background
// images, snapshots), colours and widths, undo and redo, pages and zoom. Every action goes to the
// engine's whiteboard, fetched afresh each time; settings that outlive the window live in
// CommonInfo. Which controls exist is up to the layout: a missing control leaves its feature out.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class qevWhiteBoardToolsWnd : public qevBaseWndImpl, public qevUICallBack {
 public:
  static constexpr UINT_PTR kDetailsTimer = 10000;
  static constexpr int kCloseMenusMsg = 132178;

  explicit qevWhiteBoardToolsWnd(HWND host);
  ~qevWhiteBoardToolsWnd() override;

  HWND GetHWND() const { return m_hWnd; }
  void OnMsg(int id, void* payload, intptr_t value) override;

  void SetColorIndex(unsigned index);
  void UpdatePageInfo(int current, int total);
  void UpdateScale(float factor);
  void HideAllMenus();
  // Centred under the host's rectangle, kept above the bottom of the host monitor's work area.
  void PlaceUnderHost();
  std::string _GetStampID();

  const std::vector<uint32_t>& GetColors() const { return m_colors; }
  bool IsDragging() const { return m_dragging; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevWhiteBoardToolsWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/white_tools_wnd.xml"; }
  void OnFinalMessage(HWND) override {}
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  DuiLib::CControlUI* Find(const wchar_t* name) const;
  using qevBaseWndImpl::OnClick;  // the kit's click routing, beside the tool handler below
  void OnClick(DuiLib::CControlUI* sender, const std::wstring& name);
  void OnSelectChanged(DuiLib::CControlUI* sender);
  void OnValueChanged(DuiLib::CControlUI* sender, const std::wstring& name);
  void ShowMenu(const wchar_t* button, DuiLib::CControlUI* menu, const wchar_t* slider, int width, int height);
  void ToggleScaleMenu();
  void PenTool();
  void TextTool();
  void GraphTool();
  void EraserTool();
  void SelectShape(int tag);
  void RegisterStamps();
  void SetFontStyle(int sum);
  void SetLineWidth(int width);
  void RefreshColorSelection();
  void LayoutPageBar();
  void FitLabelWidth(DuiLib::CLabelUI* label);
  void UploadFile(int kind);
  void SetBackgroundImage(const std::string& utf8Path);
  void SetBackgroundImageFromUrl();
  void Snapshot(int mode);
  void SetUpTexts();
  void PrepareMenus();
  void SetUpHoverTips();
  void SetUpToolRow();
  void CollectColors();
  bool OnDetailsEvent(void* param);
  bool OnHoverEvent(DuiLib::CControlUI* button, void* param);
  void CheckDetailsPanel();
  bool PressStartsDrag(POINT client);

  HWND m_host;
  DuiLib::CControlUI* m_penMenu = nullptr;
  DuiLib::CControlUI* m_graphMenu = nullptr;
  DuiLib::CControlUI* m_textMenu = nullptr;
  DuiLib::CControlUI* m_eraseMenu = nullptr;
  DuiLib::CControlUI* m_mediaMenu = nullptr;
  DuiLib::CControlUI* m_shotMenu = nullptr;
  DuiLib::CControlUI* m_scaleMenu = nullptr;
  DuiLib::CControlUI* m_clearMenu = nullptr;
  DuiLib::CControlUI* m_details = nullptr;
  DuiLib::CControlUI* m_detailsMenu = nullptr;
  DuiLib::CControlUI* m_hoverTips = nullptr;
  DuiLib::CLabelUI* m_hoverLabel = nullptr;
  std::map<DuiLib::CControlUI*, std::wstring> m_hoverTexts;
  std::vector<uint32_t> m_colors;
  bool m_stampsPending = true;
  bool m_dragging = false;
  POINT m_dragPos{0, 0};
};
