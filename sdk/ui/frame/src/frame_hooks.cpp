#include "qevframe/frame_hooks.h"

#include <orvortc/rtc_types.h>
#include <qevsdk/common_info.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/text_format.h>
#include <qevsdk/ui_msg_center.h>

namespace qev::frame {

namespace {
FrameHooks& H() {
  static FrameHooks hooks;
  return hooks;
}
// The engine wrapper is below the frame: without a hook the frame calls it directly.
class EngineAdapter final : public MediaEngineControl {
 public:
  int startAudioDump(const std::string& path) override { return OrvoMeetEngine::GetInstance()->startAudioDump(path); }
  int stopAudioDump() override { return OrvoMeetEngine::GetInstance()->stopAudioDump(); }
  bool sendFeedback(const FeedbackRecord& r) override {
    orvortc::OrvoFeedback fb{r.kind, r.product.c_str(), r.description.c_str(), r.reserved1, r.reserved2, r.flag};
    return OrvoMeetEngine::GetInstance()->sendFeedback(&fb);
  }
};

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
RecordControl* GetRecordControl() { return Call(H().recordControl); }
VideoControl* GetVideoController() { return Call(H().videoController); }
BroadcastControl* GetBroadcastService() { return Call(H().broadcastService); }
MediaEngineControl* GetMediaEngine() {
  static EngineAdapter engine;
  return H().mediaEngine ? H().mediaEngine() : &engine;
}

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
