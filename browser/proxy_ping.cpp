#include "browser/proxy_ping.h"

#include "app/app_base_info.h"
#include "app/http_request.h"
#include "browser/root_window_win.h"
#include "helpers/log.h"
#include "win32/locale.h"
#include "win32/timezone.h"

#include <json/json.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace client {

ProxyPingFacts ProxyPingFacts::Take() {
  AppBaseInfo& info = AppBaseInfo::GetInstance();
  ProxyPingFacts facts;
  facts.version = info.GetVersionJson();
  facts.login = info.IsLogin();
  facts.nid = info.GetNid();
  facts.base_url = info.GetBaseUrl();
  return facts;
}

ProxyPingRequest BuildProxyPing(const ProxyPingFacts& facts, int64_t now_ms, int zone_hours,
                                const std::string& locale) {
  Json::Value body;
  body["id"] = Json::Int64(now_ms);
  body["type"] = 0;
  body["jsonrpc"] = "2.0";
  body["version"] = facts.version;
  Json::Value& params = body["params"];
  params["auth"] = facts.login ? 1 : 0;
  params["clientType"] = "windows";
  params["randomId"] = std::to_string(now_ms);
  params["nid"] = facts.nid;
  ProxyPingRequest request;
  request.url = facts.base_url + "/api/auth.ping";
  request.body = body.toStyledString();
  request.headers = {"vendor: 95", "time: " + std::to_string(now_ms), "zone: " + std::to_string(zone_hours),
                     "lng: " + locale};
  return request;
}

int LocalUtcOffsetHours() {
  TIME_ZONE_INFORMATION tzi{};
  switch (GetTimeZoneInformation(&tzi)) {
    case TIME_ZONE_ID_DAYLIGHT: return -(tzi.Bias + tzi.DaylightBias) / 60;
    case TIME_ZONE_ID_STANDARD: return -(tzi.Bias + tzi.StandardBias) / 60;
    case TIME_ZONE_ID_UNKNOWN: return -tzi.Bias / 60;
    default: return 0;
  }
}

std::string UserDefaultLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  std::string tag;
  // Locale names are plain ASCII tags ("zh-CN").
  for (int i = 0; i + 1 < n && name[i]; ++i) tag += static_cast<char>(name[i] < 0x80 ? name[i] : '?');
  return tag.empty() ? "en-US" : tag;
}

bool RunProxyPing(const ProxyInfo& proxy, const ProxyPingFacts& facts) {
  HttpRequest http(proxy);
  const ProxyPingRequest request =
      BuildProxyPing(facts, HttpRequest::GetTimestampMs(), LocalUtcOffsetHours(), UserDefaultLocaleName());
  const std::string answer = http.postRequest(request.url, request.body, request.headers, 15, 15);
  // Any JSON answer counts: the service's error objects too.
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  return !answer.empty() && reader->parse(answer.data(), answer.data() + answer.size(), &value, &errors);
}

void StartProxyPing(const ProxyInfo& proxy, HWND window, LPARAM sequence, ProxyPingFacts facts) {
  std::thread([proxy, window, sequence, facts = std::move(facts)] {
    const bool ok = RunProxyPing(proxy, facts);
    PostMessageW(window, kProxyStartResultMessage, ok ? 1 : 0, sequence);
  }).detach();
}

}  // namespace client
