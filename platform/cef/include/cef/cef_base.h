// Browser runtime stand-in: reference counting, strings, checks and the runtime log.
//
// Reference counting follows the runtime's model: interfaces derive from CefBaseRefCounted with
// pure AddRef/Release, and the final class adds the atomic count with IMPLEMENT_REFCOUNTING.
// CefString keeps UTF-8 (the runtime keeps UTF-16); ToWString converts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#pragma GCC visibility push(default)

class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;
  virtual bool HasAtLeastOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() = default;
};

class CefRefCount {
 public:
  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  bool HasAtLeastOneRef() const { return count_.load(std::memory_order_acquire) >= 1; }

 private:
  mutable std::atomic<int> count_{0};
};

#define IMPLEMENT_REFCOUNTING(ClassName)                                 \
 public:                                                                 \
  void AddRef() const override { ref_count_.AddRef(); }                  \
  bool Release() const override {                                        \
    if (ref_count_.Release()) {                                          \
      delete static_cast<const ClassName*>(this);                        \
      return true;                                                       \
    }                                                                    \
    return false;                                                        \
  }                                                                      \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); }     \
  bool HasAtLeastOneRef() const override { return ref_count_.HasAtLeastOneRef(); } \
                                                                         \
 private:                                                                \
  CefRefCount ref_count_

#define DISALLOW_COPY_AND_ASSIGN(TypeName) \
  TypeName(const TypeName&) = delete;      \
  TypeName& operator=(const TypeName&) = delete

template <class T>
class CefRefPtr {
 public:
  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}
  CefRefPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  CefRefPtr(const CefRefPtr& o) : CefRefPtr(o.p_) {}
  template <class U>
  CefRefPtr(const CefRefPtr<U>& o) : CefRefPtr(o.get()) {}
  CefRefPtr(CefRefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~CefRefPtr() {
    if (p_) p_->Release();
  }
  CefRefPtr& operator=(const CefRefPtr& o) {
    CefRefPtr(o).swap(*this);
    return *this;
  }
  CefRefPtr& operator=(CefRefPtr&& o) noexcept {
    CefRefPtr(std::move(o)).swap(*this);
    return *this;
  }
  CefRefPtr& operator=(T* p) {
    CefRefPtr(p).swap(*this);
    return *this;
  }
  void swap(CefRefPtr& o) noexcept { std::swap(p_, o.p_); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  operator T*() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Text of the runtime. Kept as UTF-8.
class CefString {
 public:
  CefString() = default;
  CefString(const char* s) : s_(s ? s : "") {}
  CefString(const std::string& s) : s_(s) {}
  CefString(std::string&& s) : s_(std::move(s)) {}
  CefString(const wchar_t* s);
  CefString(const std::wstring& s);

  std::string ToString() const { return s_; }
  std::wstring ToWString() const;
  const std::string& utf8() const { return s_; }
  const char* c_str() const { return s_.c_str(); }
  size_t length() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  void clear() { s_.clear(); }
  operator std::string() const { return s_; }
  operator std::wstring() const { return ToWString(); }

  friend bool operator==(const CefString& a, const CefString& b) { return a.s_ == b.s_; }
  friend bool operator!=(const CefString& a, const CefString& b) { return a.s_ != b.s_; }
  friend bool operator<(const CefString& a, const CefString& b) { return a.s_ < b.s_; }
  friend bool operator==(const CefString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator!=(const CefString& a, const char* b) { return !(a == b); }
  friend std::ostream& operator<<(std::ostream& os, const CefString& s) { return os << s.s_; }

 private:
  std::string s_;
};

// The runtime's own log (stderr). Severities as the runtime numbers them.
enum cef_log_severity_t {
  LOGSEVERITY_DEFAULT = 0,
  LOGSEVERITY_VERBOSE = 1,
  LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
  LOGSEVERITY_INFO = 2,
  LOGSEVERITY_WARNING = 3,
  LOGSEVERITY_ERROR = 4,
  LOGSEVERITY_FATAL = 5,
  LOGSEVERITY_DISABLE = 99,
};

namespace cef_log {
// Writes one line; a fatal line aborts the process after it was written.
void Write(int severity, const char* file, int line, const std::string& text);
// Tests: every line is also handed here (null: none).
void SetCapture(std::function<void(int severity, const std::string& text)> capture);

class Message {
 public:
  Message(int severity, const char* file, int line) : sev_(severity), file_(file), line_(line) {}
  ~Message() { Write(sev_, file_, line_, os_.str()); }
  std::ostream& stream() { return os_; }

 private:
  int sev_;
  const char* file_;
  int line_;
  std::ostringstream os_;
};
}  // namespace cef_log

#define CEF_LOG_STREAM(sev) ::cef_log::Message(::LOGSEVERITY_##sev, __FILE__, __LINE__).stream()
#define CEF_LOG_VERBOSE CEF_LOG_STREAM(VERBOSE)
#define CEF_LOG_INFO CEF_LOG_STREAM(INFO)
#define CEF_LOG_WARNING CEF_LOG_STREAM(WARNING)
#define CEF_LOG_ERROR CEF_LOG_STREAM(ERROR)
#define CEF_LOG_FATAL CEF_LOG_STREAM(FATAL)

// Fatal check: "Check failed: <condition>" at fatal severity, then the process ends.
#define CHECK(condition)                                                                  \
  for (bool cef_check_ok_ = static_cast<bool>(condition); !cef_check_ok_; cef_check_ok_ = true) \
  ::cef_log::Message(::LOGSEVERITY_FATAL, __FILE__, __LINE__).stream() << "Check failed: " #condition ". "
#define DCHECK(condition) \
  while (false) CHECK(condition)
#define NOTREACHED() DCHECK(false)

#pragma GCC visibility pop
