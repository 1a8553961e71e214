// Pages the meeting windows ask the host to show over the meeting (settings, feedback, votes, any
// address), and the plain host events that travel the same way. UI thread only.
#include <cstring>
#include <memory>
#include <string>

#include "helpers/text.h"
#include "qevapi/join_description.h"
#include "qevapi/qev_api_impl.h"
#include "qevmain/main_widget.h"
#include "qevsdk/common_info.h"
#include "qevsdk/sdk_log.h"

#define API_LOG(sev, text) ::qevlog::WriteStructured(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text))

namespace {

// The host reads the record's address as UTF-16.
std::u16string ToUtf16(const std::wstring& wide) {
  std::u16string out;
  for (wchar_t wc : wide) {
    auto c = static_cast<uint32_t>(wc);
    if (c > 0xFFFF && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
    }
  }
  return out;
}

}  // namespace

void qevApiImpl::RequestHostPage(int code, intptr_t data) {
  if (code == 19) {
    if (m_pHostSink) m_pHostSink->OnMeetingEvent(19, nullptr);
    return;
  }
  if (code < 1 || code > 4) {
    // Other codes: the 4-byte value itself, by address.
    int32_t value = static_cast<int32_t>(data);
    if (m_pHostSink) m_pHostSink->OnMeetingEvent(code, &value);
    return;
  }
  auto ci = CommonInfo::GetInstance();
  const JoinUserInfo user = ci->GetJoinUserInfo();
  std::wstring address;
  switch (code) {
    case 1:
      if (data) address = reinterpret_cast<const wchar_t*>(data);
      break;
    case 2: {
      const auto* rec = reinterpret_cast<const VoteEventRecord*>(data);
      const std::string voteId = rec ? rec->voteId : std::string(), action = rec ? rec->action : std::string();
      std::string query = ci->IsHost() ? "&doWhich=1" : "&doWhich=2";
      query += voteId.empty() ? "&vid=0" : "&vid=" + voteId;
      query += action.empty() ? "&action=0" : "&action=" + action;
      address = Utf8ToUnicode(qevapi::UrlPercentDecode(user.voteUrl)) + AnsiToUnicode(query);
      break;
    }
    case 3:
      address = Utf8ToUnicode(user.settingUrl) + AnsiToUnicode("&page=" + std::to_string(static_cast<int>(data)));
      break;
    case 4:
      address = Utf8ToUnicode(user.feedbackUrl);
      break;
  }
  const std::u16string text = ToUtf16(address);
  auto record = std::make_unique<MeetingWindowRequest>();
  std::memset(record.get(), 0, sizeof(MeetingWindowRequest));
  constexpr size_t kMaxUnits = sizeof(record->url) / sizeof(record->url[0]) - 1;
  if (text.size() > kMaxUnits) {
    API_LOG(error, " page address of " + std::to_string(text.size()) + " units does not fit, code:" + std::to_string(code));
    return;
  }
  std::memcpy(record->url, text.data(), text.size() * sizeof(char16_t));
  if (m_pMeetinMainWidget) {
    record->videoViewWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_pMeetinMainWidget->GetVideoViewHwnd()));
    RECT rc{};
    m_pMeetinMainWidget->GetClientRect(rc, false);
    record->left = rc.left;
    record->top = rc.top;
    record->right = rc.right;
    record->bottom = rc.bottom;
    record->mainWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_pMeetinMainWidget->GetHWND()));
  }
  if (m_pHostSink) m_pHostSink->OnMeetingEvent(code, record.get());
}
