// Small helpers shared by the member panel's sources.
#pragma once

#include <UIlib.h>
#include <qevsdk/common_info.h>

#include <cstdint>
#include <string>

#include "qevmembers/participate_list.h"

class CPUserItemEx;
class CUserItemButton;

namespace qev::members {

// The member id a UI message carries, 0 without one.
inline uint64_t IdOf(void* payload) { return payload ? *static_cast<const uint64_t*>(payload) : 0; }

// The row button a control is, or null.
inline CUserItemButton* RowButton(DuiLib::CControlUI* c) {
  return c ? static_cast<CUserItemButton*>(c->GetInterface(L"UserItemButton")) : nullptr;
}

inline void Show(DuiLib::CControlUI* c, bool visible) {
  if (c) c->SetVisible(visible);
}

inline std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

inline void SetLangText(DuiLib::CControlUI* c, int id) {
  if (c) c->SetText(Lang(id).c_str());
}

// A language pattern with one integer (the tab counts).
inline std::wstring LangCount(int id, int64_t n) { return CommonInfo::GetInstance()->FormatLangText(id, {n}); }

// The row at a list index, or null for a missing item or another kind of control.
CPUserItemEx* RowAt(DuiLib::CListUI* list, int index);

// The row of a user in a map, or null.
inline CPUserItemEx* RowOf(const qevParticipateListWidget::RowMap& map, uint64_t userId) {
  auto it = map.find(userId);
  return it == map.end() ? nullptr : it->second;
}

// A join time read back from a row: as the 64-bit value it was stored from (negative values as
// their two's complement).
uint64_t JoinTimeKey(double joinTime);

}  // namespace qev::members
