#include "qevsdk/language.h"

#include <ini.h>

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <strings.h>

#include "qevsdk/helpers.h"
#include "qevsdk/sdk_log.h"

namespace {

std::string WithSlash(std::string s) {
  if (s.empty()) s = GetModuleDirectory(false);
  if (s.back() != '/') s += '/';
  return s;
}

bool NameIs(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void Walk(const pugi::xml_node& node, qevLanguageManager::Package& pkg) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (child.first_child().type() == pugi::node_element || !NameIs(child.name(), "Text")) {
      Walk(child, pkg);  // a "Text" element with children is walked into, not read
      continue;
    }
    if (!child.first_attribute()) continue;
    const pugi::xml_attribute* idAttr = nullptr;
    pugi::xml_attribute found;
    for (pugi::xml_attribute a : child.attributes())
      if (NameIs(a.name(), "id")) {
        found = a;
        idAttr = &found;
        break;
      }
    if (!idAttr) continue;
    int id = std::atoi(found.value());
    for (pugi::xml_attribute a : child.attributes()) {
      std::wstring v = Utf8ToUnicode(a.value());
      if (NameIs(a.name(), "text")) pkg.text.emplace(id, v);  // first definition wins
      else if (NameIs(a.name(), "tooltip")) pkg.tooltip.emplace(id, v);
      else if (NameIs(a.name(), "tipvalue")) pkg.tipvalue.emplace(id, v);
    }
  }
}

}  // namespace

qevLanguageManager::qevLanguageManager(std::string root) : m_root(std::move(root)) {}
qevLanguageManager::~qevLanguageManager() { Reset(); }

void qevLanguageManager::SetRoot(std::string root) {
  if (root == m_root) return;
  // Packages are cached by file name; another folder holds other packages.
  Reset();
  m_lang.clear();
  m_root = std::move(root);
}

void qevLanguageManager::SetLanguage(const std::string& lang, bool force) {
  if (!m_lang_manager) m_lang_manager = std::make_unique<Registry>();
  LOGI << " lang: " << lang << ", force:" << force;
  if (!force && lang == m_lang) {
    LOGI << " same language, do nothing";
    return;
  }
  m_lang = lang;
  std::string folder = "ChineseSimplified", file = "zh-CN.lng";
  m_resolved = "zh-CN";
  if (lang == "zh-HK") {
    folder = "ChineseTraditional";
    file = "zh-HK.lng";
    m_resolved = lang;
  } else if (lang == "en-US") {
    folder = "English";
    file = "en-US.lng";
    m_resolved = lang;
  }
  std::string path = WithSlash(m_root) + "skin/lang/" + folder + "/" + file;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) LOGI << " lng file exist, path: " << path;
  else LOGW << " lng file not exist, path: " << path;

  auto& pkgs = m_lang_manager->packages;
  auto it = pkgs.find(file);
  if (it == pkgs.end()) {
    auto pkg = std::make_shared<Package>();
    pugi::xml_document doc;
    if (doc.load_file(path.c_str())) Walk(doc, *pkg);
    else LOGE << " lng file parse failed, path: " << path;
    it = pkgs.emplace(file, std::move(pkg)).first;
  }
  m_lang_package = it->second;
  m_text_map_size = m_lang_package->TextMapSize();
  LOGI << " lang map size: " << m_text_map_size;
}

bool qevLanguageManager::IsLanguagePackageLoadingSuccess() const {
  if (!m_lang_manager) {
    LOGE << " m_lang_manager is NULL";
    return false;
  }
  if (!m_lang_package) {
    LOGE << " m_lang_package is NULL";
    return false;
  }
  if (m_text_map_size != m_lang_package->TextMapSize()) {
    LOGE << " m_text_map_size != m_lang_package->GetTextMapSize(), " << m_text_map_size
         << "!=" << m_lang_package->TextMapSize();
    return false;
  }
  if (m_text_map_size < 10) {
    LOGE << " m_text_map_size invalid: " << m_text_map_size;
    return false;
  }
  return true;
}

static std::wstring Lookup(const std::shared_ptr<qevLanguageManager::Package>& p,
                           std::map<int, std::wstring> qevLanguageManager::Package::*m, int id) {
  if (!p) return {};
  auto it = ((*p).*m).find(id);
  return it == ((*p).*m).end() ? std::wstring() : it->second;
}

std::wstring qevLanguageManager::GetText(int id) const {
  return Lookup(m_lang_package, &Package::text, id);
}
std::wstring qevLanguageManager::GetToolTip(int id) const {
  return Lookup(m_lang_package, &Package::tooltip, id);
}
std::wstring qevLanguageManager::GetTipValue(int id) const {
  return Lookup(m_lang_package, &Package::tipvalue, id);
}

void qevLanguageManager::Reset() {
  m_lang_package.reset();
  m_lang_manager.reset();
  m_text_map_size = 0;
}

// ---- CLangParser ----

CLangParser& CLangParser::GetInstance() {
  static CLangParser p;
  return p;
}

void CLangParser::SetRoot(std::string root) {
  std::lock_guard lk(mu_);
  root_ = std::move(root);
}

namespace {
int CollectLang(void* user, const char* section, const char* name, const char* value) {
  if (strcasecmp(section, "lang") == 0)
    static_cast<std::map<std::string, std::string>*>(user)->emplace(name, value);
  return 1;
}
}  // namespace

bool CLangParser::SelectLanguage(const std::string& code) {
  std::lock_guard lk(mu_);
  std::string file = code == "EN" ? "english.lng" : "zh-CN.lng";
  file_ = WithSlash(root_) + "skin/lang/kit/" + file;
  std::map<std::string, std::string> texts;
  int rc = ini_parse(file_.c_str(), &CollectLang, &texts);
  if (rc != 0) {
    LOGE << "language file unreadable, path=" << file_ << " rc=" << rc;
    texts_.clear();
    return false;
  }
  texts_ = std::move(texts);
  return true;
}

std::string CLangParser::GetText(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

std::string CLangParser::CurrentFile() const {
  std::lock_guard lk(mu_);
  return file_;
}
