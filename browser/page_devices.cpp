#include "browser/page_devices.h"

#include "browser/page_json.h"

#include <json/json.h>

namespace client::page_devices {

namespace {

void ReadList(const Json::Value& root, const char* member, PageDeviceList& list) {
  list.clear();
  const Json::Value& items = page_json::Member(root, member);
  if (!items.isArray()) return;
  for (const Json::Value& item : items) {
    if (!item.isObject()) continue;
    list.push_back({page_json::Text(item, "id"), page_json::Text(item, "name"), page_json::Int(item, "num")});
  }
}

void ReadDefault(const Json::Value& root, const char* member, std::string& id) {
  const Json::Value& value = page_json::Member(root, member);
  if (value.isString()) id = value.asString();
}

const PageDeviceList* ListOf(const Lists& lists, int type) {
  switch (type) {
    case kCamera: return lists.cameras.get();
    case kSpeaker: return lists.speakers.get();
    case kMicrophone: return lists.microphones.get();
    default: return nullptr;
  }
}

Json::Value ArrayOf(const PageDeviceList& list) {
  Json::Value array(Json::arrayValue);
  for (const PageDeviceInfo& device : list) {
    Json::Value item;
    item["deviceId"] = device.id;
    item["deviceName"] = device.name;
    item["num"] = device.num;
    array.append(item);
  }
  return array;
}

}  // namespace

bool Parse(const std::string& text, Lists& lists) {
  Json::Value root;
  if (!page_json::Parse(text, &root)) return false;
  ReadList(root, "audiodevices", *lists.microphones);
  ReadList(root, "videodevices", *lists.cameras);
  ReadList(root, "playoutdevices", *lists.speakers);
  ReadDefault(root, "playoutdefault", lists.default_speaker);
  ReadDefault(root, "audiodefault", lists.default_microphone);
  ReadDefault(root, "videodefault", lists.default_camera);
  return true;
}

std::string DefaultId(const Lists& lists, int type) {
  switch (type) {
    case kCamera: return lists.default_camera;
    case kSpeaker: return lists.default_speaker;
    case kMicrophone: return lists.default_microphone;
    default: return std::string();
  }
}

std::string SelectText(const Lists& lists, int type) {
  if (type != kSpeaker && type != kMicrophone) return std::string();
  Json::Value root;
  root["deviceList"] = ArrayOf(*ListOf(lists, type));
  root["deviceId"] = DefaultId(lists, type);
  return root.toStyledString();
}

std::string ListAnswer(const Lists& lists, int type) {
  const PageDeviceList* list = ListOf(lists, type);
  if (!list) return std::string();
  Json::Value root;
  root["data"]["deviceList"] = ArrayOf(*list).toStyledString();
  return root.toStyledString();
}

int LevelPercent(int32_t level) {
  const float percent = static_cast<float>(level) / 32767.0f * 100.0f;
  return static_cast<int>(percent);
}

}  // namespace client::page_devices
