#include "document_json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <limits>
#include <memory>

namespace qevdoc {

namespace {
const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}
}  // namespace

bool ParseJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  out = Json::Value();
  try {
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
  } catch (const std::exception&) {
    // jsoncpp throws when the nesting limit is passed.
    out = Json::Value();
    return false;
  }
}

std::string WriteCompact(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::FastWriter writer;
#pragma GCC diagnostic pop
  return writer.write(value);
}

std::string ReadText(const Json::Value& object, const char* key) {
  const Json::Value* v = Member(object, key);
  if (!v) return {};
  if (v->isString()) return v->asString();
  if (v->isIntegral() || v->isBool()) return v->asString();
  return {};
}

int64_t ReadInt64(const Json::Value& object, const char* key) {
  const Json::Value* v = Member(object, key);
  if (!v) return 0;
  if (v->isInt64()) return v->asInt64();
  if (v->isUInt64()) return std::numeric_limits<int64_t>::max();
  return 0;
}

int32_t ReadInt32(const Json::Value& object, const char* key) {
  const Json::Value* v = Member(object, key);
  if (!v || !v->isInt()) return 0;
  return v->asInt();
}

std::string WriteRecord(const qevDocumentInfo& info) {
  Json::Value o(Json::objectValue);
  o["dlurl"] = info.dlurl;
  o["extname"] = info.extname;
  o["id"] = info.id;
  o["mid"] = info.mid;
  o["name"] = info.name;
  o["path"] = info.path;
  o["sig"] = info.sig;
  o["size"] = Json::Int64(info.size);
  o["state"] = info.state;
  o["time"] = info.time;
  o["type"] = info.type;
  o["url"] = info.url;
  return WriteCompact(o);
}

qevDocumentInfoPtr ReadRecord(const Json::Value& v) {
  if (!v.isObject()) return nullptr;
  auto info = std::make_shared<qevDocumentInfo>();
  info->name = ReadText(v, "name");
  info->id = ReadText(v, "id");
  info->url = ReadText(v, "url");
  info->size = ReadInt64(v, "size");
  info->time = ReadText(v, "time");
  info->type = ReadInt32(v, "type");
  info->extname = ReadText(v, "extname");
  info->dlurl = ReadText(v, "dlurl");
  info->path = ReadText(v, "path");
  info->state = ReadInt32(v, "state");
  info->mid = ReadText(v, "mid");
  info->sig = ReadText(v, "sig");
  return info;
}

qevDocumentInfoPtr RecordFromService(const Json::Value& o, const std::string& meetingKey) {
  auto info = std::make_shared<qevDocumentInfo>();
  info->mid = meetingKey;
  info->id = ReadText(o, "code");
  info->state = kDocNotDownloaded;
  info->name = ReadText(o, "name");
  info->extname = ReadText(o, "docExt");
  info->type = qevDocumentInfoMgr::GetDocumentType(ReadText(o, "type"));
  info->size = ReadInt64(o, "size");
  info->dlurl = ReadText(o, "downloadUrl");
  info->url = ReadText(o, "url");
  info->time = ReadText(o, "createTime");
  info->sig = ReadText(o, "sign");
  return info;
}

bool ReadServiceDocumentList(const std::string& text, const std::string& meetingKey,
                             std::vector<qevDocumentInfoPtr>& out) {
  Json::Value v;
  if (!ParseJson(text, v) || !v.isArray()) return false;
  for (const Json::Value& e : v) out.push_back(RecordFromService(e, meetingKey));
  return true;
}

qevDocumentInfoPtr ReadStoredRecord(const std::string& text) {
  Json::Value v;
  if (!ParseJson(text, v)) return nullptr;
  return ReadRecord(v);
}

std::string WriteIdList(const std::vector<std::string>& ids) {
  Json::Value a;  // null when empty
  for (const std::string& id : ids) a.append(id);
  return WriteCompact(a);
}

std::vector<std::string> ReadIdList(const std::string& text) {
  std::vector<std::string> ids;
  Json::Value v;
  if (!ParseJson(text, v) || !v.isArray()) return ids;
  for (const Json::Value& e : v) {
    if (e.isString()) ids.push_back(e.asString());
  }
  return ids;
}

std::string WriteWndNames(const std::map<std::string, std::string>& names) {
  Json::Value a(Json::arrayValue);
  for (const auto& [pname, wname] : names) {
    Json::Value o(Json::objectValue);
    o["pname"] = pname;
    o["wname"] = wname;
    a.append(o);
  }
  return WriteCompact(a);
}

bool ReadWndNames(const std::string& text, std::map<std::string, std::string>& out) {
  out.clear();
  Json::Value v;
  if (!ParseJson(text, v) || !v.isArray()) return false;
  for (const Json::Value& e : v) {
    if (!e.isObject()) continue;
    out[ReadText(e, "pname")] = ReadText(e, "wname");
  }
  return !out.empty();
}

}  // namespace qevdoc
