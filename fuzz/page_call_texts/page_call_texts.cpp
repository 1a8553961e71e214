// Texts pages hand to the main window's page calls: the dispatcher's masked log line and the
// members the actions read, and the SDK's percent-encoded page addresses (the input's bytes as
// UTF-16 units). A secret-named member must never show its value, nor may text that is not JSON
// and names a secret show at all; nothing may throw.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "browser/page_json.h"
#include "browser/url_decode.h"

namespace {

void CheckMasked(const Json::Value& v) {
  if (v.isObject()) {
    for (const std::string& name : v.getMemberNames()) {
      const Json::Value& m = v[name];
      if (client::page_json::IsSecretName(name) && !m.isNull() && !(m.isString() && m.asString() == "***")) std::abort();
      CheckMasked(m);
    }
  } else if (v.isArray()) {
    for (const Json::Value& item : v) CheckMasked(item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pj = client::page_json;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string masked = pj::MaskedForLog(text);
  Json::Value root;
  const bool parsed = pj::Parse(text, &root);
  Json::Value inner;
  if (parsed && (root.isObject() || root.isArray())) {
    Json::Value back;
    if (!pj::Parse(masked, &back)) std::abort();
    CheckMasked(back);
  } else if (parsed && root.isString() && pj::Parse(root.asString(), &inner) && (inner.isObject() || inner.isArray())) {
    Json::Value back, backInner;
    if (!pj::Parse(masked, &back) || !back.isString() || !pj::Parse(back.asString(), &backInner)) std::abort();
    CheckMasked(backInner);
  } else if (masked != text && (masked.empty() || masked[0] != '<' || !pj::IsSecretName(text))) {
    std::abort();
  } else if (masked == text && (!parsed || root.isString()) && pj::IsSecretName(text)) {
    std::abort();
  }
  const Json::Value& options = pj::Member(root, "meetingOptions");
  (void)pj::Int(options, "lzFlag");
  (void)pj::Text(options, "lzKeyId");
  (void)pj::Text(root, "appId");
  (void)pj::Bool(root, "enabled");

  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  if (client::UrlDecodeWide(units).size() > units.size()) std::abort();
  return 0;
}
