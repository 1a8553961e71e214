// The sharer's toolbar: cloud-recording controls (layouts, record button, clicks, tooltips, hint).
// Placeholder bodies until the recording controls land.
#include "qevshare/share_ui_toolbar.h"

void qevShareUIToolbar::InitRecordState() {}
bool qevShareUIToolbar::OnRecordMsg(int, void*, intptr_t) { return false; }
bool qevShareUIToolbar::OnRecordClick(const std::wstring&) { return false; }
void qevShareUIToolbar::OnRecordTooltip(DuiLib::CControlUI*) {}
void qevShareUIToolbar::SetRecordLayoutState(bool, bool, bool, bool) {}
void qevShareUIToolbar::UpdateRecordButtonVisibility() {}
bool qevShareUIToolbar::IsRecordHintUnseen() { return false; }
void qevShareUIToolbar::ShowRecordMenu(int) {}
void qevShareUIToolbar::ShowRecordTooltip(qevCustomizeTooltip*&, DuiLib::CControlUI*, const std::wstring&, int, int, int,
                                          int, int, int) {}
