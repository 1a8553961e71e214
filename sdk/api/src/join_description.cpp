#include "qevapi/join_description.h"

#include <json/json.h>

#include <cstdio>
#include <cctype>
#include <ctime>
#include <functional>
#include <memory>

#include "qevsdk/helpers.h"

namespace qevapi {

namespace {

// jsoncpp's "empty": null, or an empty array or object (missing members read as null).
bool Present(const Json::Value& v) { return !v.empty(); }

int FrameRate(const Json::Value& v, int fallback) {
  int fps = 0;
  const std::string text = v.asString();
  return std::sscanf(text.c_str(), "%dfps", &fps) == 1 ? fps : fallback;
}

void ReadProfiles(const Json::Value& profiles, JoinUserInfo& user) {
  if (!profiles.isObject()) return;
  const Json::Value& share = profiles["share"];
  if (share.isObject()) {
    const Json::Value& clear = share["clear"];
    if (clear.isObject()) {
      user.shareClearLevel = ProfileLevelFromResolution(clear["profile"].asString());
      user.shareClearFps = FrameRate(clear["maxRate"], 15);
    }
    const Json::Value& smooth = share["smooth"];
    if (smooth.isObject()) {
      user.shareSmoothLevel = ProfileLevelFromResolution(smooth["profile"].asString());
      user.shareSmoothFps = FrameRate(smooth["maxRate"], 30);
    }
  }
  const Json::Value& video = profiles["video"];
  if (video.isObject()) {
    user.videoProfile = video["profile"].asString();
    user.videoFps = FrameRate(video["maxRate"], 30);
  }
}

void ReadUserInfo(const Json::Value& u, JoinDescription& d) {
  JoinUserInfo& user = d.user;
  user.nid = u["nid"].asString();
  user.nickname = u["nickname"].asString();
  d.meeting.joinToken = u["ctoken"].asString();
  user.token = u["token"].asString();
  if (Present(u["memberUrl"])) user.memberUrl = u["memberUrl"].asString();
  if (Present(u["feedbackUrl"])) user.feedbackUrl = u["feedbackUrl"].asString();
  if (Present(u["settingUrl"])) user.settingUrl = u["settingUrl"].asString();
  if (Present(u["voteUrl"])) user.voteUrl = u["voteUrl"].asString();
  if (Present(u["paytype"])) user.payType = u["paytype"].asInt();
  d.loginToken = u["loginToken"].asString();
}

void ReadJoinOptions(const Json::Value& j, const std::string& moduleFolder, JoinDescription& d) {
  JoinMeetingInfo& m = d.meeting;
  m.openCamera = j["openCamera"].asBool();
  m.muteMic = j["muteMic"].asBool();
  m.speakerOn = Present(j["speakerStatus"]) ? j["speakerStatus"].asBool() : true;
  const std::string cameraId = j["cameraId"].asString();
  const std::string micId = j["micId"].asString();
  const std::string speakerId = j["speakerId"].asString();
  if (Present(j["cameraId"])) m.cameraId = cameraId;
  if (Present(j["micId"])) m.micId = micId;
  if (Present(j["speakerId"])) m.speakerId = speakerId;
  if (Present(j["windowMaximize"])) m.windowMaximize = j["windowMaximize"].asBool();
  if (Present(j["isShowNetToast"])) m.isShowNetToast = j["isShowNetToast"].asBool();
  if (Present(j["splitScreenNum"])) m.splitScreenNum = j["splitScreenNum"].asInt();
  d.dualDisplay = j["dualDisplay"].asBool();
  const Json::Value& beauty = j["beautyPramas"];
  if (beauty.isObject()) {
    BeautyRequest b;
    b.beautyNum = beauty["beautyNum"].asInt();
    b.backType = beauty["backType"].asInt();
    const Json::Value& img = beauty["img"];
    if (b.backType == 2) {
      if (img.isObject()) {
        b.dataUrl = img["url"].asString();
        b.imagePath = moduleFolder + "resource/backgroundImage/custom_img.png";
      }
    } else {
      b.imagePath = img.asString();
    }
    d.beauty = b;
  }
  d.dialType = j["dialType"].asInt();
  d.dialCode = j["dialCode"].asString();
  d.mirror = Present(j["mirror"]) ? j["mirror"].asBool() : true;
  d.cameraIdDecoded = UrlPercentDecode(cameraId);
  d.micIdDecoded = UrlPercentDecode(micId);
  d.speakerIdDecoded = UrlPercentDecode(speakerId);
  JoinMediaOptions& media = d.media;
  media.userId = StringToUInt64(d.user.nid);
  media.nickname = d.user.nickname;
  media.cameraOff = !m.openCamera;
  media.micMuted = m.muteMic;
  media.speakerOff = !m.speakerOn;
}

void ReadUIOptions(const Json::Value& u, bool atomMode, JoinDescription& d) {
  JoinMeetingInfo& m = d.meeting;
  if (Present(u["voiceAlert"])) d.voiceAlert = u["voiceAlert"].asBool();
  if (Present(u["textAlert"])) d.textAlert = u["textAlert"].asBool();
  if (Present(u["style"])) m.style = u["style"].asString();
  if (Present(u["language"])) m.language = u["language"].asString();
  if (Present(u["shareType"])) m.shareType = u["shareType"].asBool();
  if (atomMode) {
    d.inviteFuncEnabled = u["inviteFuncEnabled"].asString() == "true";
    d.advancedCtrlEnabled = u["advancedCtrlEnabled"].asString() == "true";
  }
}

void ReadMeetingOptions(const Json::Value& o, JoinDescription& d) {
  JoinMeetingInfo& m = d.meeting;
  d.hasScreenCode = Present(o["screenCode"]) && !o["screenCode"].asString().empty();
  const Json::Value& details = o["meetingDetails"];
  if (Present(details)) {
    const Json::Value& property = details["property"];
    if (!property.isNull()) {
      const std::string text = property.asString();
      Json::CharReaderBuilder b;
      std::unique_ptr<Json::CharReader> r(b.newCharReader());
      Json::Value p;
      std::string errs;
      bool parsed = false;
      try {
        parsed = r->parse(text.data(), text.data() + text.size(), &p, &errs);
      } catch (const Json::Exception&) {  // nested too deep
      }
      if (parsed) {
        // An object, or nothing to read from.
        d.waitingRoomEnabled = p.isObject() ? p["waitingroomenabled"].asBool() : false;
      }
    }
    m.meetingType = details["mt_type"].asInt();
    m.durationText = details["durationText"].asString();
    m.beginDisplayText = details["beginTime"].asString();
    m.periodText = details["periodIntervalText"].asString();
    const Json::Value& copy = details["shareCopy"];
    if (copy.isObject()) m.shareCopy = copy["content"].asString();
    m.creatorName = details["creatorName"].asString();
    m.creator = details["creator"].asString();
  }
  m.meetingNumber = o["id"].asUInt();
  m.meetingId = o["cid"].asString();
  m.password = o["meetPasswd"].asString();
  m.meetingName = o["meetingName"].asString();
  m.meetBeginTime = o["meetBeginTime"].asString();
  m.meetEndTime = o["meetEndTime"].asString();
  if (Present(o["host"])) m.hostId = StringToUInt64(o["host"].asString());
  m.shareUrl = o["shareUrl"].asString();
  m.lzFlag = o["lzFlag"].asInt();
  m.lzKeyId = o["lzKeyId"].asString();
  if (o["setting"].isObject()) d.profileType = o["setting"]["type"].asString();
  const std::string stamp = o["serverTimeStamp"].asString();
  d.serverTimeStamp = stamp.empty() ? 0 : StringToUInt64(stamp);
  // A date-form begin text counts from that date's seconds.
  std::string beginMs = m.meetBeginTime;
  if (beginMs.find('-') != std::string::npos) beginMs = std::to_string(MeetingTimeSeconds(beginMs) * 1000);
  m.elapsedAtJoin = static_cast<int64_t>(ElapsedSecondsAtJoin(d.serverTimeStamp, beginMs, d.serverTimeBehind));
  m.beginTime = MeetingTimeSeconds(m.meetBeginTime);
  if (m.beginTime2 == 0) m.beginTime2 = m.beginTime;
  m.endTime = MeetingTimeSeconds(m.meetEndTime);
  if (m.endTime2 == 0) m.endTime2 = m.endTime;
  if (m.endTime3 == 0) m.endTime3 = m.endTime;
}

}  // namespace

int ProfileLevelFromResolution(const std::string& text) {
  if (text == "1080p") return 4;
  if (text == "720p") return 3;
  if (text == "480p" || text == "360p") return 2;
  if (text == "240p" || text == "180p") return 1;
  if (text == "120p" || text == "90p") return 0;
  return 4;
}

std::string UrlPercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (text.size() - i < 3) return {};  // a '%' without two characters after it
    const std::string pair = text.substr(i + 1, 2);
    unsigned v = 0;
    if (std::sscanf(pair.c_str(), "%X", &v) != 1) v = 0;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

int64_t MeetingTimeSeconds(const std::string& text) {
  if (text.find('-') != std::string::npos) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::sscanf(text.c_str(), "%d-%d-%2d %2d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
  }
  const std::string secs = text.size() < 3 ? text : text.substr(0, text.size() - 3);
  return static_cast<int64_t>(StringToUInt64(secs));
}

uint64_t ElapsedSecondsAtJoin(uint64_t serverMs, const std::string& beginText, bool& behind) {
  const uint64_t begin = StringToUInt64(beginText);
  behind = false;
  if (serverMs >= begin) return (serverMs - begin) / 1000;
  behind = serverMs + 60000 < begin;
  return 0;
}

ReadResult ReadJoinDescription(const std::string& text, bool atomMode, const std::string& moduleFolder,
                               JoinDescription& out) {
  Json::Value root;
  {
    Json::CharReaderBuilder b;
    b["collectComments"] = true;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    try {
      if (!r->parse(text.data(), text.data() + text.size(), &root, &errs)) return ReadResult::kNotJson;
    } catch (const Json::Exception&) {  // nested too deep
      return ReadResult::kNotJson;
    }
  }
  JoinDescription d;
  try {
    if (!root.isObject() && !root.isNull()) return ReadResult::kWrongType;
    const Json::Value& userInfo = root["userInfo"];
    const Json::Value& meetingOptions = root["meetingOptions"];
    d.hasUserInfo = userInfo.isObject();
    if (d.hasUserInfo) {
      ReadUserInfo(userInfo, d);
      ReadProfiles(meetingOptions.isObject() ? meetingOptions["profiles"] : Json::Value(), d.user);
      if (meetingOptions.isObject() && Present(meetingOptions["recordFlagStatus"]))
        d.recordFlagStatus = meetingOptions["recordFlagStatus"].asInt();
    }
    const Json::Value& server = root["meetingServerOptions"];
    d.hasServerOptions = server.isObject();
    if (d.hasServerOptions) {
      d.appId = server["appid"].asString();
      d.domain = server["domain"].asString();
      d.user.wsUrl = server["meetingSDKWSUrl"].asString();
      d.baseUrl = server["baseUrl"].asString();
    }
    const Json::Value& join = root["joinMeetingOptions"];
    d.hasJoinOptions = join.isObject();
    if (d.hasJoinOptions) ReadJoinOptions(join, moduleFolder, d);
    const Json::Value& ui = root["meetingUIOptions"];
    d.hasUIOptions = ui.isObject();
    if (d.hasUIOptions) ReadUIOptions(ui, atomMode, d);
    d.hasMeetingOptions = meetingOptions.isObject();
    if (d.hasMeetingOptions) ReadMeetingOptions(meetingOptions, d);
  } catch (const Json::Exception&) {
    return ReadResult::kWrongType;
  }
  out = std::move(d);
  return ReadResult::kOk;
}

std::string MaskedForLog(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  bool parsed = false;
  try {
    parsed = r->parse(text.data(), text.data() + text.size(), &root, &errs);
  } catch (const Json::Exception&) {  // nested too deep
  }
  if (!parsed) return "<not JSON, " + std::to_string(text.size()) + " bytes>";
  std::function<void(Json::Value&)> mask = [&](Json::Value& v) {
    if (v.isObject()) {
      for (const auto& name : v.getMemberNames()) {
        std::string lower;
        for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool secret = lower.find("token") != std::string::npos || lower.find("passw") != std::string::npos ||
                            lower.find("key") != std::string::npos;
        if (secret && !v[name].isObject() && !v[name].isArray()) {
          v[name] = "***";
        } else {
          mask(v[name]);
        }
      }
    } else if (v.isArray()) {
      for (auto& e : v) mask(e);
    }
  };
  mask(root);
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, root);
}

}  // namespace qevapi
