// Browser runtime stand-in: values, lists, dictionaries, binary values and JSON.
//
// Values held by a list, a dictionary or a value are shared: a nested list or dictionary taken
// out of its owner is the owner's (changes show in the owner), as the runtime's references are.
// Threading: a value is used by one thread at a time.
#pragma once

#include "cef/cef_base.h"

#include <map>
#include <memory>
#include <vector>

#pragma GCC visibility push(default)

enum cef_value_type_t {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
  VTYPE_BINARY,
  VTYPE_DICTIONARY,
  VTYPE_LIST,
};
typedef cef_value_type_t CefValueType;

class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

class CefBinaryValue : public CefBaseRefCounted {
 public:
  // Copies size bytes (null data or size 0: null).
  static CefRefPtr<CefBinaryValue> Create(const void* data, size_t data_size);
  bool IsValid() const { return true; }
  bool IsOwned() const { return false; }
  size_t GetSize() const { return data_.size(); }
  // Copies at most buffer_size bytes from data_offset; returns the number copied.
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) const;
  const void* GetRawData() const { return data_.data(); }
  CefRefPtr<CefBinaryValue> Copy() const { return Create(data_.data(), data_.size()); }

 private:
  std::vector<unsigned char> data_;
  IMPLEMENT_REFCOUNTING(CefBinaryValue);
};

class CefValue : public CefBaseRefCounted {
 public:
  static CefRefPtr<CefValue> Create();
  bool IsValid() const { return true; }
  CefValueType GetType() const { return type_; }
  bool GetBool() const { return type_ == VTYPE_BOOL ? b_ : false; }
  // A double answers its whole part when an int holds it, else 0 (NaN and the infinities too).
  int GetInt() const {
    if (type_ == VTYPE_INT) return i_;
    if (type_ == VTYPE_DOUBLE && d_ > -2147483649.0 && d_ < 2147483648.0) return int(d_);
    return 0;
  }
  double GetDouble() const { return type_ == VTYPE_DOUBLE ? d_ : (type_ == VTYPE_INT ? i_ : 0.0); }
  CefString GetString() const { return type_ == VTYPE_STRING ? s_ : CefString(); }
  CefRefPtr<CefBinaryValue> GetBinary() const { return type_ == VTYPE_BINARY ? bin_ : nullptr; }
  CefRefPtr<CefDictionaryValue> GetDictionary() const;
  CefRefPtr<CefListValue> GetList() const;
  bool SetNull();
  bool SetBool(bool v);
  bool SetInt(int v);
  bool SetDouble(double v);
  bool SetString(const CefString& v);
  bool SetBinary(CefRefPtr<CefBinaryValue> v);
  bool SetDictionary(CefRefPtr<CefDictionaryValue> v);
  bool SetList(CefRefPtr<CefListValue> v);
  // Deep copy.
  CefRefPtr<CefValue> Copy() const;
  bool IsEqual(CefRefPtr<CefValue> other) const;

 private:
  void Reset();
  CefValueType type_ = VTYPE_NULL;
  bool b_ = false;
  int i_ = 0;
  double d_ = 0;
  CefString s_;
  CefRefPtr<CefBinaryValue> bin_;
  CefRefPtr<CefDictionaryValue> dict_;
  CefRefPtr<CefListValue> list_;
  IMPLEMENT_REFCOUNTING(CefValue);
};

class CefListValue : public CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();
  bool IsValid() const { return true; }
  bool IsOwned() const { return false; }
  bool IsReadOnly() const { return false; }
  bool SetSize(size_t size);
  size_t GetSize() const { return items_.size(); }
  bool Clear() {
    items_.clear();
    return true;
  }
  bool Remove(size_t index);
  // Type of the entry; VTYPE_INVALID past the end.
  CefValueType GetType(size_t index) const;
  CefRefPtr<CefValue> GetValue(size_t index) const;
  bool GetBool(size_t index) const;
  int GetInt(size_t index) const;
  double GetDouble(size_t index) const;
  CefString GetString(size_t index) const;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) const;
  CefRefPtr<CefListValue> GetList(size_t index) const;
  // Setters past the end grow the list with null entries.
  bool SetValue(size_t index, CefRefPtr<CefValue> value);
  bool SetNull(size_t index);
  bool SetBool(size_t index, bool v);
  bool SetInt(size_t index, int v);
  bool SetDouble(size_t index, double v);
  bool SetString(size_t index, const CefString& v);
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> v);
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> v);
  bool SetList(size_t index, CefRefPtr<CefListValue> v);
  CefRefPtr<CefListValue> Copy() const;

 private:
  CefRefPtr<CefValue>& Slot(size_t index);
  std::vector<CefRefPtr<CefValue>> items_;
  IMPLEMENT_REFCOUNTING(CefListValue);
};

class CefDictionaryValue : public CefBaseRefCounted {
 public:
  typedef std::vector<CefString> KeyList;
  static CefRefPtr<CefDictionaryValue> Create();
  bool IsValid() const { return true; }
  bool IsOwned() const { return false; }
  bool IsReadOnly() const { return false; }
  size_t GetSize() const { return items_.size(); }
  bool Clear() {
    items_.clear();
    return true;
  }
  bool HasKey(const CefString& key) const { return items_.count(key.ToString()) != 0; }
  bool GetKeys(KeyList& keys) const;
  bool Remove(const CefString& key) { return items_.erase(key.ToString()) != 0; }
  CefValueType GetType(const CefString& key) const;
  CefRefPtr<CefValue> GetValue(const CefString& key) const;
  bool GetBool(const CefString& key) const;
  int GetInt(const CefString& key) const;
  double GetDouble(const CefString& key) const;
  CefString GetString(const CefString& key) const;
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) const;
  CefRefPtr<CefListValue> GetList(const CefString& key) const;
  bool SetValue(const CefString& key, CefRefPtr<CefValue> value);
  bool SetNull(const CefString& key);
  bool SetBool(const CefString& key, bool v);
  bool SetInt(const CefString& key, int v);
  bool SetDouble(const CefString& key, double v);
  bool SetString(const CefString& key, const CefString& v);
  bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> v);
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> v);
  bool SetList(const CefString& key, CefRefPtr<CefListValue> v);
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children = false) const;

 private:
  std::map<std::string, CefRefPtr<CefValue>> items_;
  IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

enum cef_json_parser_options_t { JSON_PARSER_RFC = 0, JSON_PARSER_ALLOW_TRAILING_COMMAS = 1 };
enum cef_json_writer_options_t { JSON_WRITER_DEFAULT = 0, JSON_WRITER_PRETTY_PRINT = 4 };

// Null when the text is not JSON.
CefRefPtr<CefValue> CefParseJSON(const CefString& json_string, cef_json_parser_options_t options);
CefRefPtr<CefValue> CefParseJSONAndReturnError(const CefString& json_string,
                                               cef_json_parser_options_t options,
                                               CefString& error_msg_out);
CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t options);

#pragma GCC visibility pop
