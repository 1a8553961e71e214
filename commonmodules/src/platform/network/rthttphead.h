// HTTP header names and methods as atoms (one shared text per name, compared by pointer), the
// header list of one head, and the request and response heads with their first lines.
//
// Threading: CRtHttpAtomList::ResolveString may run on any thread; a head belongs to one channel's
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rtmutex.h"

struct RtAtomLess {
  bool operator()(const char* a, const char* b) const;
};

class CRtHttpAtomList {
 public:
  static CRtHttpAtomList* Instance();
  // aAtom receives the atom of the trimmed name, or null (empty name, or unknown without aCreate).
  void ResolveString(const char*& aAtom, const std::string& strValue, bool aCreate);

  static const char* Accept;
  static const char* Accept_Charset;
  static const char* Accept_Encoding;
  static const char* Accept_Language;
  static const char* Accept_Ranges;
  static const char* Age;
  static const char* Allow;
  static const char* Authentication;
  static const char* Authorization;
  static const char* Cache_Control;
  static const char* Connection;
  static const char* Content_Base;
  static const char* Content_Encoding;
  static const char* Content_Language;
  static const char* Content_Length;
  static const char* Content_Location;
  static const char* Content_MD5;
  static const char* Content_Range;
  static const char* Content_Transfer_Encoding;
  static const char* Content_Type;
  static const char* Date;
  static const char* Derived_From;
  static const char* Etag;
  static const char* Expect;
  static const char* Expires;
  static const char* From;
  static const char* Forwarded;
  static const char* Host;
  static const char* If_Match;
  static const char* If_Match_Any;
  static const char* If_Modified_Since;
  static const char* If_None_Match;
  static const char* If_None_Match_Any;
  static const char* If_Range;
  static const char* If_Unmodified_Since;
  static const char* Keep_Alive;
  static const char* Last_Modified;
  static const char* Link;
  static const char* Location;
  static const char* Max_Forwards;
  static const char* Message_Id;
  static const char* Mime;
  static const char* Pragma;
  static const char* Vary;
  static const char* Proxy_Authenticate;
  static const char* Proxy_Authorization;
  static const char* Proxy_Connection;
  static const char* Range;
  static const char* Referer;
  static const char* Retry_After;
  static const char* Server;
  static const char* TE;
  static const char* Title;
  static const char* Trailer;
  static const char* Transfer_Encoding;
  static const char* Upgrade;
  static const char* URI;
  static const char* User_Agent;
  static const char* Version;
  static const char* Warning;
  static const char* WWW_Authenticate;
  static const char* Set_Cookie;
  static const char* Cookie;
  static const char* Content_Disposition;
  static const char* Sec_WebSocket_Key;
  static const char* Origin;
  static const char* Sec_WebSocket_Version;
  static const char* Sec_WebSocket_Protocol;
  static const char* Options;
  static const char* Head;
  static const char* Post;
  static const char* Put;
  static const char* Get;
  static const char* Index;
  static const char* Delete;
  static const char* Trace;
  static const char* Connect;
  static const char* M_Post;

  CRtHttpAtomList();
  ~CRtHttpAtomList();

 private:
  std::set<const char*, RtAtomLess> m_Atoms;
  bool m_bInitialized = false;
  std::vector<char*> m_OwnedTexts;
  CRtMutexThread m_Mutex;
};

class CRtHttpHeaderArray {
 public:
  struct Entry {
    const char* atom;
    std::string value;
  };
  // A received head may hold at most this many header lines.
  static const size_t kMaxHeaderLines = 200;

  CRtHttpHeaderArray() = default;
  virtual ~CRtHttpHeaderArray() = default;
  virtual bool Clear();
  virtual bool ParseFirstLine_t(const char* aLine);

  bool ParseLine(const std::string& aLine);
  bool HaveAllHeaders() const { return m_bHaveAllHeaders; }
  bool ParseHeaderLine(const char* aLine, const char** aAtom, std::string* aValue);
  bool SetHeader(const char* aAtom, const std::string& aValue);
  // Sets the value in the header's place (appended when absent), whatever kind the header is.
  void ReplaceHeader(const char* aAtom, const std::string& aValue);
  bool GetHeader(const char* aAtom, std::string& aValue) const;
  bool HasHeader(const char* aAtom) const;
  // Whether a comma-separated value of the header (any of its lines) names aToken, ignoring case.
  bool ListsToken(const char* aAtom, const char* aToken) const;
  // atoi of Content-Length, -1 when absent.
  int GetContentLength() const;
  // Strict reading for framing: digits only; false for a malformed, negative, over-range or
  // conflicting (a list of differing values) Content-Length. aLength -1 when absent.
  bool GetFramingContentLength(int64_t& aLength) const;
  void AppendHeaderLines(std::string& aText) const;
  const std::vector<Entry>& GetHeaders() const { return m_Headers; }

  bool m_bHaveAllHeaders = false;
  bool m_bHaveFirstLine = false;
  bool m_bCheckContentLength = false;
  // The largest request body the server keeps, 0 to 0xFFFFFFFF (option 314 is unsigned).
  int64_t m_nMaxContentLength = 0x200000;

 protected:
  // Names that are no predefined atom stay with the head that saw them, so received bytes do not
  // grow the process-wide list.
  const char* ResolveLocal(const std::string& aName);

  std::vector<Entry> m_Headers;
  std::set<std::string, bool (*)(const std::string&, const std::string&)> m_LocalNames{
      [](const std::string& a, const std::string& b) { return RtAtomLess()(a.c_str(), b.c_str()); }};
  size_t m_nLines = 0;
  // A received head gave two differing Content-Length lines.
  bool m_bLengthConflict = false;
};

class CRtHttpRequestHead : public CRtHttpHeaderArray {
 public:
  bool Clear() override;
  bool ParseFirstLine_t(const char* aLine) override;
  bool SetMethod(const char* aMethodAtom);
  const char* GetMethod() const { return m_pMethod; }
  std::string GetHeadText() const;

  const char* m_pMethod = nullptr;
  int m_nVersion = 0;
  std::string m_strPath;
};

class CRtHttpResponseHead : public CRtHttpHeaderArray {
 public:
  bool Clear() override;
  bool ParseFirstLine_t(const char* aLine) override;
  int GetContentLength() const;
  std::string GetHeadText() const;

  int m_nVersion = 0;
  int m_nStatus = -1;
  std::string m_strReason;
};

// Removes leading space characters (0x20 only).
void RtLeftTrimSpaces(std::string& aText);
