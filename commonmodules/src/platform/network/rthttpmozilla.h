// The Netscape/Mozilla/Firefox side of the browser proxy settings: where the current profile's
// "prefs.js" lies (the browser's registry file, or "profiles.ini" for Firefox) and the reader that
// takes the proxy preferences out of it.
//
// Threading: used by the one thread that reads the browser settings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "rthttpfile.h"
#include "rthttpproxy.h"

class CRtHttpMozillaProfile {
 public:
  enum { HDRRESERVE = 128 };
  static constexpr uint32_t kMagic = 0x76644441;
  // Sibling and entry chains longer than this, or coming back to a node, are corrupt.
  static constexpr int kMaxChain = 10000;

  struct REGHDR {
    uint32_t magic = 0;
    uint16_t verMajor = 0;
    uint16_t verMinor = 0;
    uint32_t avail = 0;
    uint32_t root = 0;
  };
  struct REGDESC {
    uint32_t location = 0;
    uint32_t name = 0;
    uint16_t namelen = 0;
    uint16_t type = 0;
    uint32_t left = 0;   // next sibling
    uint32_t down = 0;   // first child key (0 for an entry)
    uint32_t value = 0;  // first entry of a key, or an entry's data
    uint32_t valuelen = 0;
    uint32_t parent = 0;
    uint32_t entryData = 0;  // an entry's field where a key has its first child
  };
  struct REGFILE {
    FILE* fh = nullptr;
    REGHDR hdr;
    uint32_t rkeys_users = 0;
    uint32_t rkeys_common = 0;
    uint32_t rkeys_versions = 0;
    uint32_t rkeys_privarea = 0;
  };
  enum { KIND_ENTRY = 0x10, KIND_DELETED = 0x80, KIND_STRING_ENTRY = 0x11 };
  enum { ROOTKEY_USERS = 1, ROOTKEY_COMMON = 2, ROOTKEY_PRIVATE = 4, ROOTKEY_ROOT = 32, ROOTKEY_VERSIONS = 33 };

  explicit CRtHttpMozillaProfile(int aBrowserType);
  ~CRtHttpMozillaProfile();
  CRtHttpMozillaProfile(const CRtHttpMozillaProfile&) = delete;
  CRtHttpMozillaProfile& operator=(const CRtHttpMozillaProfile&) = delete;

  bool GetPrefsFilePath(std::string& aPath);
  bool OpenNativeRegistry();
  bool OpenRegFile(const std::string& aFileName);
  bool GetNativeRegName(std::string& aName, bool bRegFile);
  bool GetCurrentProfileDirectory(std::string& aDir);

  bool ReadBlock(uint32_t aOffset, int aLength, char* aBuffer);
  bool ReadDescriptor(uint32_t aOffset, REGDESC& aDesc);
  bool ReadNodeName(const REGDESC& aDesc, uint32_t aBufLen, char* aBuffer);
  bool FindSibling(uint32_t aOffset, const char* aName, REGDESC& aDesc, uint32_t* aPrev);
  bool FindChild(uint32_t aParent, const char* aName, REGDESC& aDesc, uint32_t* aPrev, uint32_t* aParentOut);
  bool FindStdKey(uint32_t aKey, const char* aName, uint32_t& aOffset);
  bool GetKey(uint32_t aKey, const char* aKeyName, uint32_t& aOffset);
  bool GetEntryString(uint32_t aKeyOffset, const char* aValName, std::string& aText);
  const REGFILE& RegFile() const { return m_newRegFile; }

 private:
  uint32_t TranslateKey(uint32_t aKey);
  bool InitStdRkeys();

  int m_BrowserType;
  REGFILE m_newRegFile;
};

class CRtHttpProxySettingWin32::CNetscapePrefGet : public CRtReferenceControlT<CRtMutexNullSingleThread>,
                                                    public IRtChannelSink {
 public:
  enum {
    KEY_AUTOCONFIG_URL, KEY_HTTP_PORT, KEY_HTTP, KEY_NO_PROXIES_ON, KEY_TYPE, KEY_SSL_PORT, KEY_SSL,
    KEY_SOCKS_VERSION, KEY_SOCKS_PORT, KEY_SOCKS, KEY_COUNT
  };
  explicit CNetscapePrefGet(CRtHttpProxySettingWin32* aSetting);
  ~CNetscapePrefGet() override;


  // Reads the file at once; true when it was opened (its settings are then written).
  bool Start(const std::string& aPathName);
  // Index of the key the line sets, its value in aValue; -1 for any other line.
  static int ParsePrefLine(const char* aLine, std::string& aValue);

  void OnConnect(RtResult aReason, IRtChannel* aChannelId) override;
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnSend(IRtTransport* aTrptId) override;
  void OnDisconnect(RtResult aReason, IRtTransport* aTrptId) override;

 private:
  CRtHttpProxySettingWin32* m_pSetting;
  CRtAutoPtr<CRtChannelFile> m_pFileChannel;
};
