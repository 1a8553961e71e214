// The URL record of the HTTP layer: scheme, host, port and path of an "http", "https" or "file"
// URL, the rebuilt text and the form-style percent escaping of query values.
//
// Threading: used on its owner's thread (GetUrlText fills a cache).
#pragma once

#include <cstdint>
#include <string>

#include "rtreferencecontrol.h"


class CRtHttpUrl : public CRtReferenceControlT<CRtMutexNullSingleThread> {
 public:
  static const char* const s_pszSchemeHttp;
  static const char* const s_pszSchemeHttps;
  static const char* const s_pszSchemeFile;

  CRtHttpUrl() = default;
  ~CRtHttpUrl() override = default;

  // False when the text is no URL of the three schemes or names no host.
  bool Parse(const std::string& aUrl);
  std::string GetScheme() const { return m_strScheme; }
  std::string GetHostName() const { return m_strHost; }
  uint16_t GetPort() const { return m_wPort; }
  std::string GetPath() const { return m_strPath; }
  // "host[:port]"; the port is read as atoi reads it, cut to 16 bits; 0 means the default.
  bool SetHostAndPort(const std::string& aHostPort);
  void SetPort(uint16_t aPort);
  void SetPath(const std::string& aPath);
  uint16_t GetDefaultPort() const;
  std::string GetHostAndPort(bool aAlwaysPort) const;
  std::string GetUrlText();

  static std::string Escape(const std::string& aText);
  // In place over aLen bytes; writes a zero byte after the result (aBuf holds aLen + 1 bytes)
  // and returns its length.
  static int Unescape(char* aBuf, int aLen);

 private:
  std::string m_strUrlText;
  std::string m_strScheme;
  std::string m_strPath;
  std::string m_strHost;
  uint16_t m_wPort = 0;
};

