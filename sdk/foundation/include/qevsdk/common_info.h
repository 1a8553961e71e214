// CommonInfo: the SDK's settings, session facts and statistics switch, one per process.
//
// Threading: every method may be called from any thread. Records and texts are kept under one
// mutex and handed out as copies; single flags and numbers are atomics. The instance lives until
// process exit; callers take it for one read or write and drop it.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvortc/orvo_meet.h"
#include "qevsdk/language.h"
#include "qevsdk/text_format.h"

class BeautyEffectWorker;
namespace trace_kit::utils {
class ObjectNode;
}

// The local user's join record.
struct JoinUserInfo {
  int32_t reserved0 = 0;
  std::string nid;  // the local user id as decimal text
  std::string nickname;
  std::string token;  // signalling token: never logged
  std::string reservedText1;
  std::string inviteText;  // local code page; no join fills it (the invite pop-up shows it empty)
  std::string reservedText2;
  std::string wsUrl;
  std::string memberUrl, settingUrl, feedbackUrl, voteUrl;
  int32_t reserved1 = 0;
  int reserved2 = 0;
  int payType = 1;  // the "control flag": 0 when cloud recording and control are open to the host
  std::string videoProfile = "720p";
  int videoFps = 30;
  int shareClearLevel = 4, shareClearFps = 15;
  int shareSmoothLevel = 3, shareSmoothFps = 30;
};

// The meeting record.
struct JoinMeetingInfo {
  std::string meetingId;  // "cid"
  std::string joinToken;  // never logged
  std::string meetingName;
  std::string shareUrl;
  std::string meetBeginTime;
  std::string durationText, beginDisplayText, periodText;
  std::string meetEndTime;
  std::string password;  // never logged
  std::string shareCopy;
  std::string creatorName;
  std::string creator;
  std::string reservedText1, reservedText2;
  int64_t beginTime = 0, endTime = 0;  // seconds since 1970
  int64_t elapsedAtJoin = 0;           // seconds
  uint64_t joinTick = 0;               // ms
  int64_t serverTimeDiff = 0;
  int64_t realBeginTime = 0, realEndTime = 0, subscribeEndTime = 0;  // ms
  int64_t beginTime2 = 0, endTime2 = 0, endTime3 = 0;
  int meetingType = 0;
  uint32_t meetingNumber = 0;
  int lzFlag = 0;
  std::string lzKeyId;
  uint64_t hostId = 0;
  int cloudRecordRestricted = 0;
  int uniformPicture = 0;
  std::string style = "default";
  std::string language = "cn";
  bool shareType = true;
  bool windowMaximize = false;
  bool isShowNetToast = true;
  int splitScreenNum = 9;
  bool openCamera = true;
  std::string cameraId;
  bool muteMic = true;
  std::string micId = "default";
  bool speakerOn = true;
  std::string speakerId = "default";
};

// The local user's own media record.
struct JoinMediaOptions {
  uint64_t userId = 0;
  std::string nickname;
  bool cameraOff = false;
  bool micMuted = false;
  bool speakerOff = false;
  int32_t reservedMinusOne = -1;
  int32_t reserved[4] = {0, 0, 0, 0};
  bool selfFlag = false;  // written by the API's SetSelfUserFlag
};

struct MeetingCreatorInfo {
  int64_t oId = 0, ouId = 0;
  std::string ouPath, creatorName, creatorId, oName, ouName;
};

struct ProxyInfo {
  std::string type, ip, port, username, password;  // password never logged
};

struct ServerOptions {
  std::string appId, serverDomain;
};

struct QuantumInfo {
  int flag = 0;
  std::string key;  // never logged
};

struct ShareSourceInfo {
  intptr_t handle = 0;
  int32_t kind = 0;  // 0 screen, 1 application, 2 window, 3 whiteboard
  bool shareSound = false;
  std::wstring name;
  int32_t extra = 0;
};

struct MediaDeviceInfo {
  std::string id;    // ANSI
  std::string name;  // UTF-8
};

struct HandUpState {
  uint64_t userId = 0;
  bool raised = false;
  int32_t state = 0;
};

struct ClientInfo {
  std::string platform, language, edition, timeZone, device, version;
};

class CommonInfo {
 public:
  static std::shared_ptr<CommonInfo> GetInstance();
  ~CommonInfo();
  CommonInfo(const CommonInfo&) = delete;
  CommonInfo& operator=(const CommonInfo&) = delete;

  // ---- records ----
  void SetJoinUserInfo(const JoinUserInfo& v);
  JoinUserInfo GetJoinUserInfo() const;
  JoinUserInfo GetMeetingOptions() const { return GetJoinUserInfo(); }
  JoinMeetingInfo GetMeetingInfo() const;
  void SetMeetingInfo(const JoinMeetingInfo& v);
  void UpdateMeetingInfo(const JoinMeetingInfo& v) { SetMeetingInfo(v); }
  // Changes the record in one locked step, so writers on other threads lose none of each other's
  // changes. `change` runs under the lock: it must not call back into CommonInfo.
  void ModifyMeetingInfo(const std::function<void(JoinMeetingInfo&)>& change);
  std::string GetMeetingId() const;
  std::string GetFormattedMeetingId() const;
  // end − begin − elapsed at join − (now tick − join tick) / 1000.
  int64_t GetRemainingMeetingSeconds(uint64_t nowTick) const;
  void SetSelfUserInfo(const JoinMediaOptions& v);
  JoinMediaOptions GetSelfUserInfo() const;
  void SetMeetingCreatorInfo(MeetingCreatorInfo v);
  MeetingCreatorInfo GetMeetingCreatorInfo() const;
  MeetingCreatorInfo GetMeetingSetting() const { return GetMeetingCreatorInfo(); }
  void SetProxyInfo(std::shared_ptr<ProxyInfo> v);
  std::shared_ptr<ProxyInfo> GetProxyInfo() const;
  void SetServerOptions(const std::string& appId, const std::string& domain);
  ServerOptions GetServerOptions() const;
  void SetQuantumInfo(int flag, const std::string& key);
  QuantumInfo GetQuantumInfo() const;
  void SetShareWindowInfo(ShareSourceInfo v);
  ShareSourceInfo GetShareWindowInfo() const;
  void SetSelfHandUpState(const HandUpState& v);
  HandUpState GetSelfHandUpState() const;

  // ---- user ids and roles ----
  uint64_t GetSelfUserId() const;
  uint64_t GetHostId() const { return hostId_; }
  void SetHostId(uint64_t v) { hostId_ = v; }
  bool IsHost() const;
  uint64_t GetShareUserId() const { return shareUserId_; }
  void SetShareUserId(uint64_t v) { shareUserId_ = v; }
  uint64_t GetBigPictureUserId() const { return bigPictureUserId_; }
  void SetBigPictureUserId(uint64_t v) { bigPictureUserId_ = v; }
  uint64_t GetMainVideoUserId() const { return mainVideoUserId_; }
  void SetMainVideoUserId(uint64_t v) { mainVideoUserId_ = v; }
  uint64_t GetSpeakerViewUserId() const { return speakerViewUserId_; }
  void SetSpeakerViewUserId(uint64_t v) { speakerViewUserId_ = v; }
  bool IsSelfSpeakerViewUser() const;
  void SetMainViewUserId(uint64_t v);
  uint64_t GetMainViewUserId() const { return mainViewUserId_; }
  bool IsInAddressBook(uint64_t) const { return false; }

  // ---- local media ----
  bool IsSelfMicOpen() const;
  bool IsSelfCameraOpen() const;
  bool IsSelfSpeakerOpen() const;
  void SetSelfMicOpen(bool open);
  void SetSelfCameraOpen(bool open);
  void SetSelfSpeakerOpen(bool open);
  int32_t GetLocalVideoStreamId() const { return localStreamId_; }
  void SetLocalVideoStreamId(int32_t v) { localStreamId_ = v; }
  std::string GetDefaultVideoDevice() const;
  void SetDefaultVideoDevice(const std::string& id);

  // ---- share ----
  int32_t GetShareState() const { return shareState_; }
  void SetShareState(int32_t v) { shareState_ = v; }
  int32_t GetUserShareState(uint64_t userId) const;
  bool IsSelfSharing() const;
  bool IsOtherSharing() const;
  bool IsWhiteboardShare() const { return whiteboardShare_; }
  void SetWhiteboardShare(bool v) { whiteboardShare_ = v; }
  bool IsShareActive() const { return shareActive_; }
  void SetShareActive(bool v) { shareActive_ = v; }
  int32_t GetShareContentType() const { return shareContentType_; }
  void SetShareContentType(int32_t v) { shareContentType_ = v; }
  void SetContentShareText(const std::string& v);
  std::string GetContentShareText() const;
  std::string GetSharedDocumentPath() const { return GetContentShareText(); }
  intptr_t GetShareSourceHandle() const { return shareSourceHandle_; }
  void SetShareSourceHandle(intptr_t v) { shareSourceHandle_ = v; }
  int GetShareSourceKind() const { return shareSourceKind_; }
  void SetShareSourceKind(int v) { shareSourceKind_ = v; }
  int32_t GetShareTipFlag() const { return shareTipFlag_; }
  void SetShareTipFlag(int32_t v) { shareTipFlag_ = v; }
  int32_t GetWirelessScreenMode() const { return GetShareTipFlag(); }
  void SetWirelessScreenMode(int32_t v) { SetShareTipFlag(v); }
  int32_t GetMeetingModeFlag() const { return GetShareTipFlag(); }
  void SetMeetingModeFlag(int32_t v) { SetShareTipFlag(v); }
  int32_t GetShareValue1() const;  // clear level
  int32_t GetShareValue2() const;  // clear frame rate
  int32_t GetShareValue3() const;  // smooth level
  int32_t GetShareValue4() const;  // smooth frame rate
  bool HasScreenCode() const { return hasScreenCode_; }
  void SetHasScreenCode(bool v) { hasScreenCode_ = v; }
  void GetShareableWindows(orvortc::OrvoMeeting* meeting, std::map<intptr_t, std::string>& out);

  // ---- view ----
  bool GetViewFlag() const { return viewFlag_; }
  void SetViewFlag(bool v) { viewFlag_ = v; }
  bool GetViewModeFlag() const { return viewModeFlag_; }
  void SetViewModeFlag(bool v) { viewModeFlag_ = v; }
  int32_t GetVideoViewMode() const { return videoViewMode_; }
  void SetVideoViewMode(int32_t v) { videoViewMode_ = v; }
  int32_t GetGalleryPageNum() const { return galleryPageNum_; }
  void SetGalleryPageNum(int32_t v) { galleryPageNum_ = v; }
  bool IsCustomizeViewFlag() const { return customizeView_; }
  void SetCustomizeViewFlag(bool v) { customizeView_ = v; }
  bool IsCustomizeCommonMode() const { return customizeCommon_; }
  void SetCustomizeCommonMode(bool v) { customizeCommon_ = v; }
  bool IsDualDisplay() const { return dualDisplay_; }
  void SetDualDisplay(bool v) { dualDisplay_ = v; }
  bool GetSecondScreenFlag() const { return secondScreen_; }
  void SetSecondScreenFlag(bool v) { secondScreen_ = v; }
  int32_t GetUiStyle() const { return uiStyle_; }
  void SetUiStyle(int32_t v) { uiStyle_ = v; }
  int32_t GetZero() const { return 0; }
  int32_t GetVideoSubscribeProfile(uint64_t userId) const;
  void SetUserProfileList(std::map<uint64_t, int32_t> list);
  int GetMaxSimulcastLayerNum() const;
  void SetGlobalProfileType(const std::string& text);
  int GetGlobalProfileType() const { return profileType_; }

  // ---- recording ----
  int32_t GetRecordStatus() const { return recordStatus_; }
  void SetRecordStatus(int32_t v) { recordStatus_ = v; }
  int GetCloudRecordStatus() const;
  int32_t GetRecordFlagStatus() const { return recordFlagStatus_; }
  void SetRecordFlagStatus(int32_t v) { recordFlagStatus_ = v; }
  void SetSelfRecording(bool v) { selfRecording_ = v; }
  bool IsSelfRecording() const { return selfRecording_; }
  std::string GetRecordOperatorId() const;
  std::string GetRecordOperatorName() const;
  void SetRecordOperatorId(const std::string& v);
  void SetRecordOperatorName(const std::string& v);
  bool IsStayLeavePromptShown() const { return stayLeavePrompt_; }
  void SetStayLeavePromptShown(bool v) { stayLeavePrompt_ = v; }

  // ---- meeting flags and small values ----
  bool IsWaitingRoomEnabled() const { return waitingRoom_; }
  void SetWaitingRoomEnabled(bool v) { waitingRoom_ = v; }
  bool GetMeetingExtendFlag() const { return extendFlag_; }
  void SetMeetingExtendFlag(bool v) { extendFlag_ = v; }
  void SetMeetingExtendFlag(int v) { extendFlag_ = v != 0; }
  bool IsQuestionFeedback() const { return questionFeedback_; }
  void SetQuestionFeedback(bool v) { questionFeedback_ = v; }
  // The meeting number ("meetingOptions"."id"), 0 after a reset.
  uint32_t GetNativeSessionValue() const;
  int32_t IsAtomSdkMode() const { return atomSdkMode_; }
  void SetAtomSdkMode(int32_t v) { atomSdkMode_ = v; }
  bool IsInviteFuncEnabled() const { return inviteFunc_; }
  void SetInviteFuncEnabled(bool v) { inviteFunc_ = v; }
  bool IsAdvancedCtrlEnabled() const { return advancedCtrl_; }
  void SetAdvancedCtrlEnabled(bool v) { advancedCtrl_ = v; }
  bool IsGpuNoWhiteboard() const { return gpuNoWhiteboard_; }
  void SetGpuNoWhiteboard(bool v) { gpuNoWhiteboard_ = v; }
  bool IsDebugMode();
  bool IsAudioDumpEnabled();
  int32_t GetMessageFlag() const { return messageFlag_; }
  void SetMessageFlag(int32_t v) { messageFlag_ = v; }
  void* GetDeviceSleepValue() const { return deviceSleep_; }
  void SetDeviceSleepValue(void* v) { deviceSleep_ = v; }
  void SetServerTimeStamp(uint64_t ms) { serverTimeStamp_ = ms; }
  uint64_t GetServerTimeStamp() const { return serverTimeStamp_; }
  void SetDialType(int v) { dialType_ = v; }
  int GetDialType() const { return dialType_; }
  void SetDialCode(const std::string& v);
  std::string GetDialCode() const;
  void SetBaseUrl(const std::string& v);  // blanks trimmed at both ends
  std::string GetBaseUrl() const;
  void SetLoginToken(const std::string& v);
  std::string GetToken() const;
  std::string GetLogTail() const { return {}; }

  // ---- language texts ----
  // The package root (folder holding "skin/"); the module folder by default.
  void SetLanguageRoot(const std::string& root);
  void SetLanguage(const std::string& code);
  std::wstring GetLangText(int id) const;
  std::wstring GetLangToolTip(int id) const;
  std::wstring GetLangTipValue(int id) const;
  // The text of `id` used as a pattern, filled without a printf-family formatter.
  std::wstring FormatLangText(int id, const std::vector<qev::FormatArg>& args) const;

  // ---- statistics log ----
  void InitStatsLog(const std::string& config);
  void SetConfigStatsLog(bool on) { statsConfigOn_ = on; }
  bool IsStatsLogInited() const { return statsOn_; }
  void CloseStatsLog();
  void H5StatsEvent(const std::string& json);
  bool AddStatsEventInt(const std::string& event, const std::string& field, int32_t value);
  bool AddStatsEventText(const std::string& event, const std::string& field,
                         const std::string& text);
  bool AddStatsEventTextInt(const std::string& event, const std::string& textField,
                            const std::string& text, const std::string& intField, int64_t value);
  // Values as reported by the system-information provider (0 until one is registered).
  struct PerfData {
    int appCpu = 0, totalCpu = 0;
    int64_t appMemory = 0, totalMemory = 0;
    int totalGpu = 0, batteryLeft = 0;
  };
  void ReportPerfData(const PerfData& data);
  void AddShareStatsEvent(const std::string& name);

  // ---- device lists ----
  template <typename Collector>
  void EnumAudioRecordDevices(orvortc::OrvoMeeting* meeting, Collector& collector);
  template <typename Collector>
  void EnumAudioPlayoutDevices(orvortc::OrvoMeeting* meeting, Collector& collector);
  template <typename Collector>
  void EnumVideoCaptureDevices(orvortc::OrvoMeeting* meeting, Collector& collector);
  void AddVideoCaptureDevice(const std::string& name, const std::string& id);
  std::vector<MediaDeviceInfo> GetAudioRecordDevices() const;
  std::vector<MediaDeviceInfo> GetAudioPlayoutDevices() const;
  std::vector<MediaDeviceInfo> GetVideoCaptureDevices() const;

  // ---- whiteboard tools ----
  uint32_t GetWhiteboardToolValue() const { return wbColor1_; }
  void SetWhiteboardToolValue(uint32_t v) { wbColor1_ = v; }
  uint32_t GetWbColor2() const { return wbColor2_; }
  void SetWbColor2(uint32_t v) { wbColor2_ = v; }
  uint32_t GetWbColor3() const { return wbColor3_; }
  void SetWbColor3(uint32_t v) { wbColor3_ = v; }
  int GetWbShapeTag() const { return wbShapeTag_; }
  void SetWbShapeTag(int v) { wbShapeTag_ = v; }
  int GetWbPenWidth() const { return wbPenWidth_; }
  void SetWbPenWidth(int v) { wbPenWidth_ = v; }
  int GetWbGraphWidth() const { return wbGraphWidth_; }
  void SetWbGraphWidth(int v) { wbGraphWidth_ = v; }
  int GetWbTextSize() const { return wbTextSize_; }
  void SetWbTextSize(int v) { wbTextSize_ = v; }
  int GetWbEraserWidth() const { return wbEraserWidth_; }
  void SetWbEraserWidth(int v) { wbEraserWidth_ = v; }
  int GetWbFontStyle() const { return wbFontStyle_; }
  void SetWbFontStyle(int v) { wbFontStyle_ = v; }
  int GetWbStamp() const { return wbStamp_; }
  void SetWbStamp(int v) { wbStamp_ = v; }
  // The meeting-entry values (the eraser width stays).
  void ResetWhiteboardTools();

  // ---- engine, beauty, graphics, client ----
  BeautyEffectWorker* GetBeautyEffectWorker();
  BeautyEffectWorker* GetBeautyWorker() { return GetBeautyEffectWorker(); }
  // The worker if something has asked for it; never makes one.
  BeautyEffectWorker* BeautyWorkerIfMade() { return beautyMade_.load(); }
  void SetEngineFlag(int v) { engineFlag_ = v; }
  bool GetEngineFlag() const { return engineFlag_ != 0; }
  // Loads EGL and GLES into the tables of qevsdk/gl_api.h and hands their lookups to the effect
  // library (EGL first; GLES only when that succeeded). True only when both hand-overs succeed;
  // true at once while both libraries are loaded.
  bool LoadGLLibraries();
  // The two library names (default "libEGL.so.1", "libGLESv2.so.2"); forgets what was loaded.
  void SetGLLibraryNames(std::string egl, std::string gles);
  // Sources of the client description; tests replace them.
  struct ClientInfoSources {
    std::function<bool(int* major, int* minor)> osVersion;  // false: unreadable
    std::function<bool()> is64bit;
    std::function<std::string()> processorBrand;            // empty: unavailable
    std::function<int()> timeZoneHours;                     // local hour − UTC hour
    std::string moduleFolder;                               // empty: GetModuleDirectory(false)
  };
  void SetClientInfoSources(ClientInfoSources s);
  ClientInfo GetClientInfo() const;
  static std::string OsNameOf(int major, int minor);
  static int NormaliseTimeZone(int localMinusUtc);
  // Whole hours the local zone is ahead of UTC at `at`, cut toward zero (5 for UTC+5:30, -3 for
  // UTC-3:30, 13 for UTC+13); the client description's zone when no source replaces it.
  static int TimeZoneHoursAt(std::time_t at);

  // ---- resets ----
  void ResetMeetingState();
  void ResetSessionState();

 private:
  CommonInfo();
  void AppendDevice(std::vector<MediaDeviceInfo> CommonInfo::*list, const char* name,
                    const char* id);
  bool AddEvent(const std::string& name, const trace_kit::utils::ObjectNode& node);

  template <typename Collector>
  struct EnumCtx {
    CommonInfo* self;
    std::vector<MediaDeviceInfo> CommonInfo::*list;
    Collector* collector;
  };
  template <typename Collector>
  static bool EnumThunk(void* ctx, const char* name, const char* id) {
    auto* c = static_cast<EnumCtx<Collector>*>(ctx);
    c->self->AppendDevice(c->list, name, id);
    c->collector->push_back(MediaDeviceInfo{id ? id : "", name ? name : ""});
    return true;
  }
  void ClearDevices(std::vector<MediaDeviceInfo> CommonInfo::*list);

  mutable std::mutex mu_;  // guards every non-atomic member below
  JoinUserInfo joinUser_;
  JoinMeetingInfo meeting_;
  JoinMediaOptions self_;
  MeetingCreatorInfo creator_;
  std::shared_ptr<ProxyInfo> proxy_;
  ServerOptions server_;
  QuantumInfo quantum_;
  ShareSourceInfo shareSource_;
  HandUpState handUp_;
  std::string defaultVideoDevice_;
  std::string contentShareText_;
  std::string recordOperatorId_, recordOperatorName_;
  std::string dialCode_, baseUrl_, loginToken_;
  std::string languageCode_;
  std::map<uint64_t, int32_t> userProfiles_;
  std::vector<MediaDeviceInfo> recordDevices_, playoutDevices_, captureDevices_;
  std::unique_ptr<qevLanguageManager> lang_;
  ClientInfoSources sources_;
  // Session fields whose meaning is not known; kept so the reset clears them.
  struct SessionBlock {
    int value = 0;
    bool flagOne = true, flagZero = false;
    uint8_t block16[16] = {}, block32[32] = {};
    std::string text;
    int a = 0, b = 0;
    uint8_t block29[29] = {};
    uint8_t byte = 0;
  } session_;

  std::atomic<uint64_t> hostId_{0}, shareUserId_{0}, bigPictureUserId_{0}, mainVideoUserId_{0},
      speakerViewUserId_{0}, mainViewUserId_{0}, serverTimeStamp_{0};
  std::atomic<int32_t> localStreamId_{-1}, shareState_{4}, shareContentType_{0}, shareTipFlag_{0},
      videoViewMode_{0}, galleryPageNum_{0}, uiStyle_{3}, recordStatus_{0}, recordFlagStatus_{0},
      atomSdkMode_{0}, messageFlag_{0}, dialType_{0}, engineFlag_{0}, profileType_{0},
      shareSourceKind_{1}, debugMode_{-1}, audioDump_{-1};
  std::atomic<intptr_t> shareSourceHandle_{0};
  std::atomic<bool> whiteboardShare_{false}, shareActive_{false}, hasScreenCode_{false},
      viewFlag_{false}, viewModeFlag_{false}, customizeView_{false}, customizeCommon_{false},
      dualDisplay_{false}, secondScreen_{false}, selfRecording_{false}, stayLeavePrompt_{false},
      waitingRoom_{true}, extendFlag_{false}, questionFeedback_{false}, inviteFunc_{true},
      advancedCtrl_{true}, gpuNoWhiteboard_{false}, statsConfigOn_{true}, statsOn_{false};
  std::atomic<void*> deviceSleep_{nullptr};
  std::atomic<uint32_t> wbColor1_{0xFF0D8EE5}, wbColor2_{0xFF0D8EE5}, wbColor3_{0xFF0D8EE5};
  std::atomic<int> wbShapeTag_{1}, wbPenWidth_{5}, wbGraphWidth_{5}, wbTextSize_{5},
      wbEraserWidth_{5}, wbFontStyle_{0}, wbStamp_{0};
  std::once_flag beautyOnce_;
  BeautyEffectWorker* beauty_ = nullptr;
  std::atomic<BeautyEffectWorker*> beautyMade_{nullptr};
  std::function<void(BeautyEffectWorker*)> beautyDestroy_;
  std::mutex statsMu_;  // serialises the statistics switch with its events
  std::string eglLibraryName_ = "libEGL.so.1";
  std::string glesLibraryName_ = "libGLESv2.so.2";
};

template <typename Collector>
void CommonInfo::EnumAudioRecordDevices(orvortc::OrvoMeeting* meeting, Collector& collector) {
  ClearDevices(&CommonInfo::recordDevices_);
  if (!meeting || !meeting->getAudio() || !meeting->getAudio()->getAudioDeviceManager()) return;
  EnumCtx<Collector> ctx{this, &CommonInfo::recordDevices_, &collector};
  meeting->getAudio()->getAudioDeviceManager()->enumRecordingDevices(&EnumThunk<Collector>, &ctx);
}

template <typename Collector>
void CommonInfo::EnumAudioPlayoutDevices(orvortc::OrvoMeeting* meeting, Collector& collector) {
  ClearDevices(&CommonInfo::playoutDevices_);
  if (!meeting || !meeting->getAudio() || !meeting->getAudio()->getAudioDeviceManager()) return;
  EnumCtx<Collector> ctx{this, &CommonInfo::playoutDevices_, &collector};
  meeting->getAudio()->getAudioDeviceManager()->enumPlayoutDevices(&EnumThunk<Collector>, &ctx);
}

template <typename Collector>
void CommonInfo::EnumVideoCaptureDevices(orvortc::OrvoMeeting* meeting, Collector& collector) {
  ClearDevices(&CommonInfo::captureDevices_);
  if (!meeting || !meeting->getVideo() || !meeting->getVideo()->getVideoDeviceManager()) return;
  EnumCtx<Collector> ctx{this, &CommonInfo::captureDevices_, &collector};
  meeting->getVideo()->getVideoDeviceManager()->enumCaptureDevices(&EnumThunk<Collector>, &ctx);
}
