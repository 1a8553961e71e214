// The meeting SDK's device-list texts as the settings pages' lists read them, and the texts the
// pages get back: nothing may throw, and every answer must parse twice into the kept list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/json.h>

#include "browser/page_devices.h"

namespace {

namespace pd = client::page_devices;

void CheckAnswer(const pd::Lists& lists, int type, size_t count) {
  Json::Value root, inner;
  Json::Reader reader;
  if (!reader.parse(pd::ListAnswer(lists, type), root)) std::abort();
  const Json::Value& text = root["data"]["deviceList"];
  if (!text.isString() || !reader.parse(text.asString(), inner) || !inner.isArray() || inner.size() != count)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  pd::Lists lists;
  lists.microphones->push_back({"kept", "Kept", 1});
  lists.default_microphone = "kept";
  const bool parsed = pd::Parse(text, lists);
  if (!parsed && (lists.microphones->size() != 1 || lists.default_microphone != "kept")) std::abort();
  CheckAnswer(lists, pd::kCamera, lists.cameras->size());
  CheckAnswer(lists, pd::kSpeaker, lists.speakers->size());
  CheckAnswer(lists, pd::kMicrophone, lists.microphones->size());
  Json::Value select;
  if (!Json::Reader().parse(pd::SelectText(lists, pd::kMicrophone), select) ||
      select["deviceList"].size() != lists.microphones->size())
    std::abort();
  if (!pd::ListAnswer(lists, 4).empty() || !pd::SelectText(lists, pd::kCamera).empty()) std::abort();
  return 0;
}
