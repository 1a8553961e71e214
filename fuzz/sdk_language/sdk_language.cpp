// Language packages as they lie in the skin folder: the first byte chooses an XML package of the
// SDK ("skin/lang/<folder>/<code>.lng") or one of the UI kit's INI files ("skin/lang/kit/..."),
// the rest is its text; the texts are then looked up as the UI does.
#include <cstdint>
#include <string>

#include "../fuzz_temp_dir.h"
#include "qevsdk/language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto dir = qevfuzz::FreshDir("lang");
  const uint8_t* text = data + 1;
  const size_t n = size - 1;
  static const char* kXml[3][2] = {{"ChineseSimplified/zh-CN.lng", "zh-CN"},
                                   {"ChineseTraditional/zh-HK.lng", "zh-HK"},
                                   {"English/en-US.lng", "en-US"}};
  const int pick = data[0] % 5;
  if (pick < 3) {
    const std::string file = kXml[pick][0];
    qevfuzz::WriteBytes(dir / "skin" / "lang" / file, text, n);
    qevLanguageManager lang(dir.string());
    lang.SetLanguage(kXml[pick][1], true);
    if (lang.IsLanguagePackageLoadingSuccess()) {
      for (int id : {0, 1, 2, 100, 1001, 20000, -1}) {
        lang.GetText(id);
        lang.GetToolTip(id);
        lang.GetTipValue(id);
      }
    }
  } else {
    const bool english = pick == 4;
    qevfuzz::WriteBytes(dir / "skin" / "lang" / "kit" / (english ? "english.lng" : "zh-CN.lng"), text, n);
    CLangParser& kit = CLangParser::GetInstance();
    kit.SetRoot(dir.string());
    kit.SelectLanguage(english ? "EN" : "CH");
    for (const char* id : {"ok", "cancel", "title", "", "a.b"}) kit.GetText(id);
  }
  return 0;
}
