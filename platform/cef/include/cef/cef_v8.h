// Browser runtime stand-in: JavaScript contexts, values and extensions.
//
// Every call here belongs on the renderer thread. A context is the main world of one document of
// one frame; values that come from a page (the arguments of a native function) are copies, except
// functions, which are handles into their context. ExecuteFunction is sent to the page without
// waiting (the page may itself be waiting in a native function) and its result is undefined.
#pragma once

#include "cef/cef_browser.h"

#pragma GCC visibility push(default)

class CefV8Value;
typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  explicit CefV8Exception(std::string message) : message_(std::move(message)) {}
  CefString GetMessage() const { return message_; }

 private:
  std::string message_;
  IMPLEMENT_REFCOUNTING(CefV8Exception);
};
class CefV8StackTrace : public virtual CefBaseRefCounted {};

class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context of the native function being executed; null outside one (and outside Enter).
  static CefRefPtr<CefV8Context> GetCurrentContext();
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
  // Sent without waiting; retval stays null, exception null.
  virtual bool Eval(const CefString& code, const CefString& script_url, int start_line,
                    CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) = 0;
};

class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // A non-empty exception is thrown in the page (as an Error with that message).
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

class CefV8ArrayBufferReleaseCallback : public virtual CefBaseRefCounted {
 public:
  virtual void ReleaseBuffer(void* buffer) = 0;
};

class CefV8Value : public virtual CefBaseRefCounted {
 public:
  enum Kind { kUndefined, kNull, kBool, kInt, kUInt, kDouble, kString, kObject, kArray, kArrayBuffer, kFunction };
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  static CefRefPtr<CefV8Value> CreateObject();
  // The page gets a copy of the bytes when the value is passed to it; the release callback runs
  // once, when the stand-in no longer needs the buffer (after that copy, or when the value goes).
  static CefRefPtr<CefV8Value> CreateArrayBuffer(void* buffer, size_t length,
                                                 CefRefPtr<CefV8ArrayBufferReleaseCallback> release_callback);

  bool IsValid() const { return true; }
  bool IsUndefined() const { return kind_ == kUndefined; }
  bool IsNull() const { return kind_ == kNull; }
  bool IsBool() const { return kind_ == kBool; }
  bool IsInt() const { return kind_ == kInt; }
  bool IsUInt() const { return kind_ == kUInt || (kind_ == kInt && i_ >= 0); }
  bool IsDouble() const { return kind_ == kDouble || kind_ == kInt || kind_ == kUInt; }
  bool IsString() const { return kind_ == kString; }
  bool IsObject() const { return kind_ == kObject || kind_ == kArray || kind_ == kArrayBuffer || kind_ == kFunction; }
  bool IsArray() const { return kind_ == kArray; }
  bool IsArrayBuffer() const { return kind_ == kArrayBuffer; }
  bool IsFunction() const { return kind_ == kFunction; }
  bool GetBoolValue() const { return b_; }
  int32_t GetIntValue() const { return kind_ == kDouble ? int32_t(d_) : i_; }
  uint32_t GetUIntValue() const { return uint32_t(GetIntValue()); }
  double GetDoubleValue() const { return kind_ == kDouble ? d_ : double(i_); }
  CefString GetStringValue() const { return s_; }
  // Object snapshots from a page: their JSON text ("" when none).
  CefString GetJSONText() const { return s_; }
  size_t GetArrayBufferByteLength() const { return length_; }
  void* GetArrayBufferData() const { return buffer_; }
  bool IsSame(CefRefPtr<CefV8Value> that) const;

  // Functions: calls the page function in its context with copies of the arguments. Returns an
  // undefined value, or null when the function's context has gone.
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments);
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments);
  CefString GetFunctionName() const { return s_; }
  // The context a function handle belongs to.
  CefRefPtr<CefV8Context> GetFunctionContext() const { return context_; }

  // Stand-in internals used by its page side.
  CefV8Value(Kind kind) : kind_(kind) {}
  ~CefV8Value() override;
  void SetPrimitive(bool b, int32_t i, double d, std::string s) {
    b_ = b, i_ = i, d_ = d, s_ = std::move(s);
  }
  void SetFunctionHandle(CefRefPtr<CefV8Context> context, int64_t handle, std::string name) {
    context_ = context, handle_ = handle, s_ = std::move(name);
  }
  int64_t FunctionHandle() const { return handle_; }
  // Hands the bytes to the caller and releases the buffer (once).
  std::string TakeArrayBufferBytes();

 private:
  Kind kind_;
  bool b_ = false;
  int32_t i_ = 0;
  double d_ = 0;
  std::string s_;
  CefRefPtr<CefV8Context> context_;
  int64_t handle_ = 0;
  void* buffer_ = nullptr;
  size_t length_ = 0;
  CefRefPtr<CefV8ArrayBufferReleaseCallback> release_;
  bool released_ = false;
  IMPLEMENT_REFCOUNTING(CefV8Value);
};

// Renderer thread, from OnWebKitInitialized: the script runs in the main world of every document
// created afterwards, before the page's scripts; its "native function NAME();" declarations call
// handler->Execute(NAME, ...) on the renderer thread while the page waits.
bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler);

#pragma GCC visibility pop
