// The two language sources of the SDK:
// - qevLanguageManager: XML packages "<root>/skin/lang/<folder>/<code>.lng" ("Text" elements with
//   "id", "text", "tooltip", "tipvalue"), the source of CommonInfo::GetLangText and friends;
// - CLangParser: the UI kit's INI files "<root>/skin/lang/kit/zh-CN.lng" and "english.lng"
//   (section [lang], "<id>=<text>"), codes "CH" and "EN".
//
// Threading: qevLanguageManager is owned by CommonInfo, which serialises calls; CLangParser's
// lookups may come from any thread (one lock), SelectLanguage from the UI thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

class qevLanguageManager {
 public:
  // `root`: the folder holding "skin/" (with or without a trailing '/').
  explicit qevLanguageManager(std::string root = {});
  ~qevLanguageManager();

  void SetRoot(std::string root);
  // Loads the package for the code ("zh-CN", "zh-HK", "en-US"; anything else as "zh-CN"); force
  // skips the same-code check. A package already loaded by name is not read again.
  void SetLanguage(const std::string& lang, bool force);
  bool IsLanguagePackageLoadingSuccess() const;
  std::wstring GetText(int id) const;
  std::wstring GetToolTip(int id) const;
  std::wstring GetTipValue(int id) const;
  void Reset();

  // The package code the last SetLanguage resolved ("zh-CN" for unknown codes).
  std::string ResolvedCode() const { return m_resolved; }

  struct Package {
    std::map<int, std::wstring> text, tooltip, tipvalue;
    size_t TextMapSize() const { return text.size(); }
  };

 private:
  struct Registry {
    std::map<std::string, std::shared_ptr<Package>> packages;
  };
  std::string m_root;
  std::string m_lang;
  std::string m_resolved;
  std::unique_ptr<Registry> m_lang_manager;
  std::shared_ptr<Package> m_lang_package;
  size_t m_text_map_size = 0;
};

class CLangParser {
 public:
  static CLangParser& GetInstance();
  void SetRoot(std::string root);  // default: the module folder
  // "CH" loads "zh-CN.lng", "EN" loads "english.lng", anything else "zh-CN.lng". False when the
  // file is missing or malformed (the texts are then empty).
  bool SelectLanguage(const std::string& code);
  // UTF-8 text of the id; empty when the id is unknown.
  std::string GetText(const std::string& id) const;
  std::string CurrentFile() const;

 private:
  mutable std::mutex mu_;
  std::string root_;
  std::string file_;
  std::map<std::string, std::string> texts_;
};
