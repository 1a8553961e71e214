// Strings, the runtime log, values, JSON, the command line, requests and streams.
#include "cef/cef_browser.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace {

std::string WideToUtf8(const std::wstring& w) {
  std::string out;
  for (wchar_t wc : w) {
    auto c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), n = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), n = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F), n = 4;
    }
    out += wchar_t(cp);
    i += n;
  }
  return out;
}

std::mutex g_log_mutex;
std::function<void(int, const std::string&)> g_log_capture;

const char* SeverityName(int s) {
  switch (s) {
    case LOGSEVERITY_VERBOSE: return "VERBOSE";
    case LOGSEVERITY_INFO: return "INFO";
    case LOGSEVERITY_WARNING: return "WARNING";
    case LOGSEVERITY_ERROR: return "ERROR";
    case LOGSEVERITY_FATAL: return "FATAL";
    default: return "INFO";
  }
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

CefString::CefString(const wchar_t* s) : s_(s ? WideToUtf8(s) : std::string()) {}
CefString::CefString(const std::wstring& s) : s_(WideToUtf8(s)) {}
std::wstring CefString::ToWString() const { return Utf8ToWide(s_); }

namespace cef_log {

void Write(int severity, const char* file, int line, const std::string& text) {
  std::function<void(int, const std::string&)> capture;
  {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    capture = g_log_capture;
  }
  const char* base = file ? std::strrchr(file, '/') : nullptr;
  std::fprintf(stderr, "[%s:%s(%d)] %s\n", SeverityName(severity), base ? base + 1 : (file ? file : ""), line,
               text.c_str());
  if (capture) capture(severity, text);
  if (severity == LOGSEVERITY_FATAL) {
    std::fflush(stderr);
    std::abort();
  }
}

void SetCapture(std::function<void(int, const std::string&)> capture) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log_capture = std::move(capture);
}

}  // namespace cef_log

// ---------------------------------------------------------------------------------------------
// Values

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t data_size) {
  if (!data || data_size == 0) return nullptr;
  CefRefPtr<CefBinaryValue> v = new CefBinaryValue();
  v->data_.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + data_size);
  return v;
}

size_t CefBinaryValue::GetData(void* buffer, size_t buffer_size, size_t data_offset) const {
  if (!buffer || data_offset >= data_.size()) return 0;
  size_t n = std::min(buffer_size, data_.size() - data_offset);
  std::memcpy(buffer, data_.data() + data_offset, n);
  return n;
}

CefRefPtr<CefValue> CefValue::Create() { return new CefValue(); }
void CefValue::Reset() {
  b_ = false, i_ = 0, d_ = 0, s_.clear(), bin_ = nullptr, dict_ = nullptr, list_ = nullptr;
}
CefRefPtr<CefDictionaryValue> CefValue::GetDictionary() const { return type_ == VTYPE_DICTIONARY ? dict_ : nullptr; }
CefRefPtr<CefListValue> CefValue::GetList() const { return type_ == VTYPE_LIST ? list_ : nullptr; }
bool CefValue::SetNull() { return Reset(), type_ = VTYPE_NULL, true; }
bool CefValue::SetBool(bool v) { return Reset(), type_ = VTYPE_BOOL, b_ = v, true; }
bool CefValue::SetInt(int v) { return Reset(), type_ = VTYPE_INT, i_ = v, true; }
bool CefValue::SetDouble(double v) { return Reset(), type_ = VTYPE_DOUBLE, d_ = v, true; }
bool CefValue::SetString(const CefString& v) { return Reset(), type_ = VTYPE_STRING, s_ = v, true; }
bool CefValue::SetBinary(CefRefPtr<CefBinaryValue> v) {
  if (!v) return false;
  return Reset(), type_ = VTYPE_BINARY, bin_ = v, true;
}
bool CefValue::SetDictionary(CefRefPtr<CefDictionaryValue> v) {
  if (!v) return false;
  return Reset(), type_ = VTYPE_DICTIONARY, dict_ = v, true;
}
bool CefValue::SetList(CefRefPtr<CefListValue> v) {
  if (!v) return false;
  return Reset(), type_ = VTYPE_LIST, list_ = v, true;
}
CefRefPtr<CefValue> CefValue::Copy() const {
  CefRefPtr<CefValue> c = Create();
  switch (type_) {
    case VTYPE_BOOL: c->SetBool(b_); break;
    case VTYPE_INT: c->SetInt(i_); break;
    case VTYPE_DOUBLE: c->SetDouble(d_); break;
    case VTYPE_STRING: c->SetString(s_); break;
    case VTYPE_BINARY: c->SetBinary(bin_->Copy()); break;
    case VTYPE_DICTIONARY: c->SetDictionary(dict_->Copy()); break;
    case VTYPE_LIST: c->SetList(list_->Copy()); break;
    default: break;
  }
  return c;
}
bool CefValue::IsEqual(CefRefPtr<CefValue> o) const {
  if (!o || o->type_ != type_) return false;
  switch (type_) {
    case VTYPE_BOOL: return b_ == o->b_;
    case VTYPE_INT: return i_ == o->i_;
    case VTYPE_DOUBLE: return d_ == o->d_;
    case VTYPE_STRING: return s_ == o->s_;
    case VTYPE_BINARY:
      return bin_->GetSize() == o->bin_->GetSize() &&
             std::memcmp(bin_->GetRawData(), o->bin_->GetRawData(), bin_->GetSize()) == 0;
    case VTYPE_DICTIONARY: {
      CefDictionaryValue::KeyList a, b;
      dict_->GetKeys(a), o->dict_->GetKeys(b);
      if (a != b) return false;
      for (auto& k : a)
        if (!dict_->GetValue(k)->IsEqual(o->dict_->GetValue(k))) return false;
      return true;
    }
    case VTYPE_LIST:
      if (list_->GetSize() != o->list_->GetSize()) return false;
      for (size_t i = 0; i < list_->GetSize(); ++i)
        if (!list_->GetValue(i)->IsEqual(o->list_->GetValue(i))) return false;
      return true;
    default: return true;
  }
}

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue(); }
bool CefListValue::SetSize(size_t size) {
  size_t old = items_.size();
  items_.resize(size);
  for (size_t i = old; i < size; ++i) items_[i] = CefValue::Create();
  return true;
}
bool CefListValue::Remove(size_t index) {
  if (index >= items_.size()) return false;
  items_.erase(items_.begin() + long(index));
  return true;
}
CefRefPtr<CefValue>& CefListValue::Slot(size_t index) {
  if (index >= items_.size()) SetSize(index + 1);
  return items_[index];
}
CefValueType CefListValue::GetType(size_t i) const { return i < items_.size() ? items_[i]->GetType() : VTYPE_INVALID; }
CefRefPtr<CefValue> CefListValue::GetValue(size_t i) const { return i < items_.size() ? items_[i] : nullptr; }
bool CefListValue::GetBool(size_t i) const { return i < items_.size() && items_[i]->GetBool(); }
int CefListValue::GetInt(size_t i) const { return i < items_.size() ? items_[i]->GetInt() : 0; }
double CefListValue::GetDouble(size_t i) const { return i < items_.size() ? items_[i]->GetDouble() : 0; }
CefString CefListValue::GetString(size_t i) const { return i < items_.size() ? items_[i]->GetString() : CefString(); }
CefRefPtr<CefBinaryValue> CefListValue::GetBinary(size_t i) const { return i < items_.size() ? items_[i]->GetBinary() : nullptr; }
CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(size_t i) const {
  return i < items_.size() ? items_[i]->GetDictionary() : nullptr;
}
CefRefPtr<CefListValue> CefListValue::GetList(size_t i) const { return i < items_.size() ? items_[i]->GetList() : nullptr; }
bool CefListValue::SetValue(size_t i, CefRefPtr<CefValue> v) {
  if (!v) return false;
  Slot(i) = v;
  return true;
}
bool CefListValue::SetNull(size_t i) { return Slot(i) = CefValue::Create(), true; }
bool CefListValue::SetBool(size_t i, bool v) { auto n = CefValue::Create(); n->SetBool(v); return SetValue(i, n); }
bool CefListValue::SetInt(size_t i, int v) { auto n = CefValue::Create(); n->SetInt(v); return SetValue(i, n); }
bool CefListValue::SetDouble(size_t i, double v) { auto n = CefValue::Create(); n->SetDouble(v); return SetValue(i, n); }
bool CefListValue::SetString(size_t i, const CefString& v) { auto n = CefValue::Create(); n->SetString(v); return SetValue(i, n); }
bool CefListValue::SetBinary(size_t i, CefRefPtr<CefBinaryValue> v) {
  auto n = CefValue::Create();
  return n->SetBinary(v) && SetValue(i, n);
}
bool CefListValue::SetDictionary(size_t i, CefRefPtr<CefDictionaryValue> v) {
  auto n = CefValue::Create();
  return n->SetDictionary(v) && SetValue(i, n);
}
bool CefListValue::SetList(size_t i, CefRefPtr<CefListValue> v) {
  auto n = CefValue::Create();
  return n->SetList(v) && SetValue(i, n);
}
CefRefPtr<CefListValue> CefListValue::Copy() const {
  CefRefPtr<CefListValue> c = Create();
  for (size_t i = 0; i < items_.size(); ++i) c->SetValue(i, items_[i]->Copy());
  return c;
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new CefDictionaryValue(); }
bool CefDictionaryValue::GetKeys(KeyList& keys) const {
  keys.clear();
  for (auto& kv : items_) keys.push_back(kv.first);
  return true;
}
CefValueType CefDictionaryValue::GetType(const CefString& k) const {
  auto it = items_.find(k.ToString());
  return it == items_.end() ? VTYPE_INVALID : it->second->GetType();
}
CefRefPtr<CefValue> CefDictionaryValue::GetValue(const CefString& k) const {
  auto it = items_.find(k.ToString());
  return it == items_.end() ? nullptr : it->second;
}
bool CefDictionaryValue::GetBool(const CefString& k) const { auto v = GetValue(k); return v && v->GetBool(); }
int CefDictionaryValue::GetInt(const CefString& k) const { auto v = GetValue(k); return v ? v->GetInt() : 0; }
double CefDictionaryValue::GetDouble(const CefString& k) const { auto v = GetValue(k); return v ? v->GetDouble() : 0; }
CefString CefDictionaryValue::GetString(const CefString& k) const { auto v = GetValue(k); return v ? v->GetString() : CefString(); }
CefRefPtr<CefBinaryValue> CefDictionaryValue::GetBinary(const CefString& k) const { auto v = GetValue(k); return v ? v->GetBinary() : nullptr; }
CefRefPtr<CefDictionaryValue> CefDictionaryValue::GetDictionary(const CefString& k) const {
  auto v = GetValue(k);
  return v ? v->GetDictionary() : nullptr;
}
CefRefPtr<CefListValue> CefDictionaryValue::GetList(const CefString& k) const { auto v = GetValue(k); return v ? v->GetList() : nullptr; }
bool CefDictionaryValue::SetValue(const CefString& k, CefRefPtr<CefValue> v) {
  if (!v) return false;
  items_[k.ToString()] = v;
  return true;
}
bool CefDictionaryValue::SetNull(const CefString& k) { return SetValue(k, CefValue::Create()); }
bool CefDictionaryValue::SetBool(const CefString& k, bool v) { auto n = CefValue::Create(); n->SetBool(v); return SetValue(k, n); }
bool CefDictionaryValue::SetInt(const CefString& k, int v) { auto n = CefValue::Create(); n->SetInt(v); return SetValue(k, n); }
bool CefDictionaryValue::SetDouble(const CefString& k, double v) { auto n = CefValue::Create(); n->SetDouble(v); return SetValue(k, n); }
bool CefDictionaryValue::SetString(const CefString& k, const CefString& v) { auto n = CefValue::Create(); n->SetString(v); return SetValue(k, n); }
bool CefDictionaryValue::SetBinary(const CefString& k, CefRefPtr<CefBinaryValue> v) {
  auto n = CefValue::Create();
  return n->SetBinary(v) && SetValue(k, n);
}
bool CefDictionaryValue::SetDictionary(const CefString& k, CefRefPtr<CefDictionaryValue> v) {
  auto n = CefValue::Create();
  return n->SetDictionary(v) && SetValue(k, n);
}
bool CefDictionaryValue::SetList(const CefString& k, CefRefPtr<CefListValue> v) {
  auto n = CefValue::Create();
  return n->SetList(v) && SetValue(k, n);
}
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Copy(bool exclude_empty_children) const {
  CefRefPtr<CefDictionaryValue> c = Create();
  for (auto& kv : items_) {
    auto t = kv.second->GetType();
    if (exclude_empty_children && ((t == VTYPE_DICTIONARY && kv.second->GetDictionary()->GetSize() == 0) ||
                                   (t == VTYPE_LIST && kv.second->GetList()->GetSize() == 0)))
      continue;
    c->SetValue(kv.first, kv.second->Copy());
  }
  return c;
}

namespace {

// Lists and dictionaries nest at most this deep in text that parses; deeper text answers null.
constexpr int kMaxJsonDepth = 200;

CefRefPtr<CefValue> FromJson(const nlohmann::json& j) {
  CefRefPtr<CefValue> v = CefValue::Create();
  if (j.is_boolean()) {
    v->SetBool(j.get<bool>());
  } else if (j.is_number_unsigned()) {
    auto n = j.get<uint64_t>();
    if (n <= uint64_t{INT32_MAX}) v->SetInt(int(n));
    else v->SetDouble(double(n));
  } else if (j.is_number_integer()) {
    auto n = j.get<int64_t>();
    if (n >= INT32_MIN && n <= INT32_MAX) v->SetInt(int(n));
    else v->SetDouble(double(n));
  } else if (j.is_number()) {
    v->SetDouble(j.get<double>());
  } else if (j.is_string()) {
    v->SetString(j.get<std::string>());
  } else if (j.is_array()) {
    CefRefPtr<CefListValue> l = CefListValue::Create();
    for (size_t i = 0; i < j.size(); ++i) l->SetValue(i, FromJson(j[i]));
    v->SetList(l);
  } else if (j.is_object()) {
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    for (auto it = j.begin(); it != j.end(); ++it) d->SetValue(it.key(), FromJson(it.value()));
    v->SetDictionary(d);
  }
  return v;
}

nlohmann::json ToJson(CefRefPtr<CefValue> v) {
  switch (v ? v->GetType() : VTYPE_NULL) {
    case VTYPE_BOOL: return v->GetBool();
    case VTYPE_INT: return v->GetInt();
    case VTYPE_DOUBLE: return v->GetDouble();
    case VTYPE_STRING: return v->GetString().ToString();
    case VTYPE_LIST: {
      auto j = nlohmann::json::array();
      auto l = v->GetList();
      for (size_t i = 0; i < l->GetSize(); ++i) j.push_back(ToJson(l->GetValue(i)));
      return j;
    }
    case VTYPE_DICTIONARY: {
      auto j = nlohmann::json::object();
      auto d = v->GetDictionary();
      CefDictionaryValue::KeyList keys;
      d->GetKeys(keys);
      for (auto& k : keys) j[k.ToString()] = ToJson(d->GetValue(k));
      return j;
    }
    default: return nullptr;
  }
}

}  // namespace

CefRefPtr<CefValue> CefParseJSONAndReturnError(const CefString& text, cef_json_parser_options_t, CefString& error) {
  // The depth is checked as the text is read, before anything that deep is built.
  auto depthLimit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw std::runtime_error("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    return true;
  };
  try {
    return FromJson(nlohmann::json::parse(text.ToString(), depthLimit));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}
CefRefPtr<CefValue> CefParseJSON(const CefString& text, cef_json_parser_options_t options) {
  CefString error;
  return CefParseJSONAndReturnError(text, options, error);
}
CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t options) {
  if (!node) return CefString();
  // A string cut inside a character is written with U+FFFD in its place.
  return ToJson(node).dump(options & JSON_WRITER_PRETTY_PRINT ? 3 : -1, ' ', false,
                           nlohmann::json::error_handler_t::replace);
}

// ---------------------------------------------------------------------------------------------
// Command line

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CefCommandLine(); }
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  static CefCommandLine* global = [] {
    auto* c = new CefCommandLine();
    c->AddRef();  // lives for the process
    return c;
  }();
  return global;
}
CefRefPtr<CefCommandLine> CefCommandLine::Copy() const {
  CefRefPtr<CefCommandLine> c = new CefCommandLine();
  c->program_ = program_, c->order_ = order_, c->switches_ = switches_, c->args_ = args_;
  return c;
}
std::string CefCommandLine::Key(const std::string& name) {
  size_t p = name.rfind("--", 0) == 0 ? 2 : (name.rfind('-', 0) == 0 ? 1 : 0);
  return Lower(name.substr(p));
}
void CefCommandLine::Reset() {
  program_.clear(), order_.clear(), switches_.clear(), args_.clear();
}
void CefCommandLine::InitFromArgv(int argc, const char* const* argv) {
  Reset();
  if (argc > 0 && argv && argv[0]) program_ = argv[0];
  bool only_args = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    if (only_args || a.size() < 2 || a[0] != '-') {
      args_.push_back(a);
    } else if (a == "--") {
      only_args = true;
    } else {
      size_t eq = a.find('=');
      AppendSwitchWithValue(a.substr(0, eq), eq == std::string::npos ? std::string() : a.substr(eq + 1));
    }
  }
}
void CefCommandLine::InitFromString(const CefString& command_line) {
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : command_line.ToString()) {
    if (c == '"') {
      quoted = !quoted, any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) parts.push_back(cur), cur.clear(), any = false;
    } else {
      cur += c, any = true;
    }
  }
  if (any) parts.push_back(cur);
  std::vector<const char*> argv;
  for (auto& p : parts) argv.push_back(p.c_str());
  InitFromArgv(int(argv.size()), argv.data());
}
void CefCommandLine::GetArgv(std::vector<CefString>& argv) const {
  argv.clear();
  argv.push_back(program_);
  for (auto& kv : order_) argv.push_back("--" + kv.first + (kv.second.empty() ? "" : "=" + kv.second));
  for (auto& a : args_) argv.push_back(a);
}
CefString CefCommandLine::GetCommandLineString() const {
  std::vector<CefString> argv;
  GetArgv(argv);
  std::string s;
  for (auto& a : argv) s += (s.empty() ? "" : " ") + a.ToString();
  return s;
}
bool CefCommandLine::HasSwitch(const CefString& name) const { return switches_.count(Key(name)) != 0; }
CefString CefCommandLine::GetSwitchValue(const CefString& name) const {
  auto it = switches_.find(Key(name));
  return it == switches_.end() ? CefString() : it->second;
}
void CefCommandLine::GetSwitches(SwitchMap& switches) const { switches = switches_; }
void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  std::string key = Key(name);
  switches_[key] = value;
  order_.emplace_back(key, value.ToString());
}

// ---------------------------------------------------------------------------------------------
// Process messages, requests, responses

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  CefRefPtr<CefProcessMessage> m = new CefProcessMessage();
  m->name_ = name;
  m->args_ = CefListValue::Create();
  return m;
}
CefRefPtr<CefProcessMessage> CefProcessMessage::Copy() const {
  CefRefPtr<CefProcessMessage> m = Create(name_);
  m->args_ = args_->Copy();
  return m;
}

CefRefPtr<CefPostDataElement> CefPostDataElement::Create() { return new CefPostDataElement(); }
void CefPostDataElement::SetToBytes(size_t size, const void* bytes) {
  type_ = PDE_TYPE_BYTES;
  bytes_.assign(static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + (bytes ? size : 0));
}
size_t CefPostDataElement::GetBytes(size_t size, void* bytes) const {
  size_t n = std::min(size, bytes_.size());
  if (bytes && n) std::memcpy(bytes, bytes_.data(), n);
  return n;
}
CefRefPtr<CefPostData> CefPostData::Create() { return new CefPostData(); }
bool CefPostData::AddElement(CefRefPtr<CefPostDataElement> element) {
  if (!element) return false;
  elements_.push_back(element);
  return true;
}

namespace {
template <class Map>
CefString HeaderLookup(const Map& m, const CefString& name) {
  std::string want = Lower(name.ToString());
  for (auto& kv : m)
    if (Lower(kv.first.ToString()) == want) return kv.second;
  return CefString();
}
template <class Map>
void HeaderSet(Map& m, const CefString& name, const CefString& value, bool overwrite) {
  std::string want = Lower(name.ToString());
  for (auto it = m.begin(); it != m.end(); ++it) {
    if (Lower(it->first.ToString()) == want) {
      if (!overwrite) return;
      m.erase(it);
      break;
    }
  }
  m.emplace(name, value);
}
}  // namespace

CefRefPtr<CefRequest> CefRequest::Create() { return new CefRequest(); }
CefString CefRequest::GetHeaderByName(const CefString& name) const { return HeaderLookup(headers_, name); }
void CefRequest::SetHeaderByName(const CefString& n, const CefString& v, bool o) { HeaderSet(headers_, n, v, o); }
CefRefPtr<CefResponse> CefResponse::Create() { return new CefResponse(); }
CefString CefResponse::GetHeaderByName(const CefString& name) const { return HeaderLookup(headers_, name); }
void CefResponse::SetHeaderByName(const CefString& n, const CefString& v, bool o) { HeaderSet(headers_, n, v, o); }

// ---------------------------------------------------------------------------------------------
// Streams

namespace {

class FileReader : public CefStreamReader {
 public:
  explicit FileReader(FILE* f) : f_(f) {}
  ~FileReader() override { std::fclose(f_); }
  size_t Read(void* ptr, size_t size, size_t n) override { return std::fread(ptr, size, n, f_); }
  int Seek(int64_t offset, int whence) override { return fseeko(f_, offset, whence); }
  int64_t Tell() override { return ftello(f_); }
  int Eof() override { return std::feof(f_); }
  bool MayBlock() override { return true; }

 private:
  FILE* f_;
  IMPLEMENT_REFCOUNTING(FileReader);
};

class DataReader : public CefStreamReader {
 public:
  DataReader(const void* d, size_t n) : data_(static_cast<const char*>(d), static_cast<const char*>(d) + n) {}
  size_t Read(void* ptr, size_t size, size_t n) override {
    if (size == 0) return 0;
    size_t items = std::min(n, (data_.size() - pos_) / size);
    if (items == 0) return 0;
    std::memcpy(ptr, data_.data() + pos_, items * size);
    pos_ += items * size;
    return items;
  }
  int Seek(int64_t offset, int whence) override {
    int64_t base = whence == SEEK_CUR ? int64_t(pos_) : whence == SEEK_END ? int64_t(data_.size()) : 0;
    int64_t p = base + offset;
    if (p < 0 || p > int64_t(data_.size())) return -1;
    pos_ = size_t(p);
    return 0;
  }
  int64_t Tell() override { return int64_t(pos_); }
  int Eof() override { return pos_ >= data_.size(); }
  bool MayBlock() override { return false; }

 private:
  std::vector<char> data_;
  size_t pos_ = 0;
  IMPLEMENT_REFCOUNTING(DataReader);
};

}  // namespace

CefRefPtr<CefStreamReader> CefStreamReader::CreateForFile(const CefString& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return nullptr;
  return new FileReader(f);
}
CefRefPtr<CefStreamReader> CefStreamReader::CreateForData(const void* data, size_t size) {
  if (!data && size) return nullptr;
  return new DataReader(data, size);
}

CefStreamResourceHandler::CefStreamResourceHandler(const CefString& mime_type, CefRefPtr<CefStreamReader> stream)
    : status_(200), status_text_("OK"), mime_(mime_type), stream_(stream) {}
CefStreamResourceHandler::CefStreamResourceHandler(int status_code, const CefString& status_text,
                                                   const CefString& mime_type, CefResponse::HeaderMap header_map,
                                                   CefRefPtr<CefStreamReader> stream)
    : status_(status_code), status_text_(status_text), mime_(mime_type), headers_(std::move(header_map)), stream_(stream) {}
bool CefStreamResourceHandler::Open(CefRefPtr<CefRequest>, bool& handle_request, CefRefPtr<CefCallback>) {
  handle_request = true;
  return true;
}
void CefStreamResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                                                  CefString&) {
  response->SetStatus(status_);
  response->SetStatusText(status_text_);
  response->SetMimeType(mime_);
  if (!headers_.empty()) response->SetHeaderMap(headers_);
  response_length = -1;
}
bool CefStreamResourceHandler::Read(void* data_out, int bytes_to_read, int& bytes_read,
                                    CefRefPtr<CefResourceReadCallback>) {
  bytes_read = 0;
  if (!stream_ || bytes_to_read <= 0) return false;
  bytes_read = int(stream_->Read(data_out, 1, size_t(bytes_to_read)));
  return bytes_read > 0;
}

CefString CefGetMimeType(const CefString& extension) {
  static const std::pair<const char*, const char*> table[] = {
      {"html", "text/html"}, {"htm", "text/html"}, {"css", "text/css"}, {"js", "application/javascript"},
      {"mjs", "application/javascript"}, {"json", "application/json"}, {"txt", "text/plain"},
      {"xml", "text/xml"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"svg", "image/svg+xml"}, {"ico", "image/x-icon"}, {"webp", "image/webp"},
      {"bmp", "image/bmp"}, {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"},
      {"otf", "font/otf"}, {"mp3", "audio/mpeg"}, {"wav", "audio/wav"}, {"ogg", "audio/ogg"},
      {"mp4", "video/mp4"}, {"webm", "video/webm"}, {"wasm", "application/wasm"}, {"pdf", "application/pdf"},
      {"zip", "application/zip"}, {"map", "application/json"},
  };
  std::string e = Lower(extension.ToString());
  for (auto& [k, v] : table)
    if (e == k) return v;
  return CefString();
}
