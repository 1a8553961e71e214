#include "qevframe/frame_hooks.h"

#include <qevsdk/common_info.h>
#include <qevsdk/text_format.h>
#include <qevsdk/ui_msg_center.h>

namespace qev::frame {

namespace {
FrameHooks& H() {
  static FrameHooks hooks;
  return hooks;
}
template <typename T>
T* Call(const std::function<T*()>& f) {
  return f ? f() : nullptr;
}
}  // namespace

void SetFrameHooks(FrameHooks hooks) { H() = std::move(hooks); }
const FrameHooks& GetFrameHooks() { return H(); }

MemberControl* GetMemberController() { return Call(H().memberController); }
MeetingServiceControl* GetMeetingService() { return Call(H().meetingService); }
AudioControl* GetAudioController() { return Call(H().audioController); }
VideoControl* GetVideoController() { return Call(H().videoController); }
BroadcastControl* GetBroadcastService() { return Call(H().broadcastService); }
MediaEngineControl* GetMediaEngine() { return Call(H().mediaEngine); }

DuiLib::CControlUI* CreateHookedControl(const std::wstring& className) {
  return H().createControl ? H().createControl(className) : nullptr;
}

IQevMainWindow* AskMainWindow() {
  IQevMainWindow* main = nullptr;
  qevUIMsgCenter::GetInstance().SendMsg(132097, &main, 0, true, 0);
  return main;
}

MemberInfo* AskMember(uint64_t userId) {
  MemberInfo* m = nullptr;
  qevUIMsgCenter::GetInstance().SendMsg(132213, &m, reinterpret_cast<intptr_t>(&userId), true, 0);
  return m;
}

std::wstring LangText(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

std::wstring FormatLang(int id, const std::vector<std::variant<int64_t, uint64_t, double, std::wstring>>& args) {
  std::wstring pattern = LangText(id);
  // A pattern from the language file whose conversions differ from the call's is not filled.
  if (qev::CountConversions(pattern) != int(args.size())) return pattern;
  return CommonInfo::GetInstance()->FormatLangText(id, args);
}

}  // namespace qev::frame
