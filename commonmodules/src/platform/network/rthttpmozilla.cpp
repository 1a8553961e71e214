#include "rthttpmozilla.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "rtlog.h"
#include "rtmessageblock.h"
#include "rtregistry.h"
#include "win32/folders.h"
#include "win32/windowsdir.h"

namespace {

uint32_t U32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string Join(const std::string& aDir, const std::string& aName) {
  return (std::filesystem::path(aDir) / aName).string();
}

std::string TrimCr(std::string aText) {
  while (!aText.empty() && (aText.back() == '\r' || aText.back() == ' ')) aText.pop_back();
  return aText;
}

// The profile to use from "profiles.ini": the one marked Default=1, else the first with a path.
bool ProfileFromIni(const std::string& aText, std::string& aPath, bool& aRelative) {
  struct Section {
    std::string path;
    bool relative = true;
    bool isDefault = false;
  };
  std::vector<Section> sections;
  bool inProfile = false;
  std::istringstream in(aText);
  std::string line;
  while (std::getline(in, line)) {
    line = TrimCr(line);
    if (!line.empty() && line[0] == '[') {
      inProfile = line.compare(0, 8, "[Profile") == 0;
      if (inProfile) sections.emplace_back();
      continue;
    }
    if (!inProfile) continue;
    if (line.compare(0, 5, "Path=") == 0) sections.back().path = line.substr(5);
    else if (line == "IsRelative=0") sections.back().relative = false;
    else if (line == "Default=1") sections.back().isDefault = true;
  }
  const Section* pick = nullptr;
  for (const Section& s : sections) {
    if (s.path.empty()) continue;
    if (!pick) pick = &s;
    if (s.isDefault) {
      pick = &s;
      break;
    }
  }
  if (!pick) return false;
  aPath = pick->path;
  aRelative = pick->relative;
  return true;
}

}  // namespace

// ---- profile ----

CRtHttpMozillaProfile::CRtHttpMozillaProfile(int aBrowserType) : m_BrowserType(aBrowserType) {}

CRtHttpMozillaProfile::~CRtHttpMozillaProfile() {
  if (m_newRegFile.fh) fclose(m_newRegFile.fh);
}

bool CRtHttpMozillaProfile::GetPrefsFilePath(std::string& aPath) {
  if (m_BrowserType == CRtHttpProxySettingWin32::BROWSER_FIREFOX) {
    std::string folder;
    if (!GetNativeRegName(folder, false)) return false;
    aPath = folder;
    std::ifstream ini(Join(Join(folder, "firefox"), "profiles.ini"), std::ios::binary);
    if (!ini) return false;
    std::ostringstream text;
    text << ini.rdbuf();
    std::string profile;
    bool relative = true;
    if (!ProfileFromIni(text.str(), profile, relative)) return false;
    aPath = relative ? Join(Join(folder, "firefox"), profile) : profile;
  } else if (!OpenNativeRegistry() || !GetCurrentProfileDirectory(aPath)) {
    return false;
  }
  aPath = Join(aPath, "prefs.js");
  return true;
}

bool CRtHttpMozillaProfile::OpenNativeRegistry() {
  std::string name;
  return GetNativeRegName(name, true) && OpenRegFile(name);
}

bool CRtHttpMozillaProfile::GetNativeRegName(std::string& aName, bool bRegFile) {
  char dir[MAX_PATH] = {0};
  if (m_BrowserType == CRtHttpProxySettingWin32::BROWSER_NETSCAPE) {
    UINT n = GetWindowsDirectoryA(dir, sizeof dir);
    if (n == 0 || n >= sizeof dir) {
      RT_ERROR_TRACE("CRtHttpMozillaProfile::Get4xNativeRegName");
      return false;
    }
    aName = Join(dir, "nsreg.dat");
    return true;
  }
  std::string folder;
  if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, dir) == S_OK && dir[0]) {
    folder = dir;
  } else {
    UINT n = GetWindowsDirectoryA(dir, sizeof dir);
    if (n > 0 && n < sizeof dir) folder = dir;
  }
  if (folder.empty()) {
    RT_ERROR_TRACE("CRtHttpMozillaProfile::GetNativeRegName");
    return false;
  }
  aName = Join(folder, "Mozilla");
  if (bRegFile) aName = Join(aName, "registry.dat");
  return true;
}

bool CRtHttpMozillaProfile::OpenRegFile(const std::string& aFileName) {
  if (aFileName.empty() || m_newRegFile.fh) {
    RT_ASSERT_LOG_("!aFileName.empty() && !m_newRegFile.fh");
    return false;
  }
  RT_INFO_TRACE("CRtHttpMozillaProfile::OpenRegFile, aFileName=" << aFileName << " m_BrowserType=" << m_BrowserType);
  FILE* fh = fopen(aFileName.c_str(), "rb");
  if (!fh) {
    RT_ERROR_TRACE("CRtHttpMozillaProfile::OpenRegFile, aFileName=" << aFileName);
    return false;
  }
  unsigned char h[16];
  if (fread(h, 1, sizeof h, fh) != sizeof h) {
    fclose(fh);
    return false;
  }
  REGHDR hdr;
  hdr.magic = U32(h);
  hdr.verMajor = U16(h + 4);
  hdr.verMinor = U16(h + 6);
  hdr.avail = U32(h + 8);
  hdr.root = U32(h + 12);
  long len = -1;
  if (fseek(fh, 0, SEEK_END) == 0) len = ftell(fh);
  if (hdr.magic != kMagic) {
    RT_ERROR_TRACE("CRtHttpMozillaProfile::OpenRegFile, magic=" << hdr.magic);
  } else if (hdr.verMajor > 1) {
    RT_ERROR_TRACE("CRtHttpMozillaProfile::OpenRegFile, verMajor=" << hdr.verMajor);
  } else if (len < 0) {
    RT_ERROR_TRACE("CRtHttpMozillaProfile::OpenRegFile, lLen=" << len);
  } else {
    if (static_cast<uint32_t>(len) != hdr.avail) hdr.avail = static_cast<uint32_t>(len);
    m_newRegFile.fh = fh;
    m_newRegFile.hdr = hdr;
    if (InitStdRkeys()) return true;
    RT_ERROR_TRACE("CRtHttpMozillaProfile::OpenRegFile, nr_InitStdRkeys");
    m_newRegFile.fh = nullptr;
  }
  fclose(fh);
  return false;
}

bool CRtHttpMozillaProfile::InitStdRkeys() {
  REGFILE& r = m_newRegFile;
  return FindStdKey(ROOTKEY_ROOT, "Users", r.rkeys_users) && FindStdKey(ROOTKEY_ROOT, "Common", r.rkeys_common) &&
         FindStdKey(ROOTKEY_ROOT, "Version Registry", r.rkeys_versions) &&
         FindStdKey(ROOTKEY_ROOT, "Private Arenas", r.rkeys_privarea);
}

uint32_t CRtHttpMozillaProfile::TranslateKey(uint32_t aKey) {
  switch (aKey) {
    case ROOTKEY_USERS: return m_newRegFile.rkeys_users;
    case ROOTKEY_COMMON: return m_newRegFile.rkeys_common;
    case ROOTKEY_PRIVATE: return m_newRegFile.rkeys_privarea;
    case ROOTKEY_ROOT: return m_newRegFile.hdr.root;
    case ROOTKEY_VERSIONS: return m_newRegFile.rkeys_versions;
    case 3:
      RT_ASSERT_LOG_("false");
      return 0;
    default: return aKey >= 128 ? aKey : 0;
  }
}

bool CRtHttpMozillaProfile::ReadBlock(uint32_t aOffset, int aLength, char* aBuffer) {
  if (aLength <= 0 || !aBuffer || !m_newRegFile.fh) {
    if (aLength <= 0) RT_ASSERT_LOG_("len > 0");
    if (!aBuffer) RT_ASSERT_LOG_("buffer != NULL");
    if (!m_newRegFile.fh) RT_ASSERT_LOG_("fh != NULL");
    return false;
  }
  if (fseek(m_newRegFile.fh, static_cast<long>(aOffset), SEEK_SET) != 0) return false;
  return fread(aBuffer, 1, static_cast<size_t>(aLength), m_newRegFile.fh) == static_cast<size_t>(aLength);
}

bool CRtHttpMozillaProfile::ReadDescriptor(uint32_t aOffset, REGDESC& aDesc) {
  if (aOffset < HDRRESERVE) {
    RT_ASSERT_LOG_("offset >= HDRRESERVE");
    return false;
  }
  if (aOffset >= m_newRegFile.hdr.avail) {
    RT_ASSERT_LOG_("offset < reg->hdr.avail");
    return false;
  }
  unsigned char b[32];
  if (!ReadBlock(aOffset, sizeof b, reinterpret_cast<char*>(b))) return false;
  aDesc.location = U32(b);
  aDesc.name = U32(b + 4);
  aDesc.namelen = U16(b + 8);
  aDesc.type = U16(b + 10);
  aDesc.left = U32(b + 12);
  if (aDesc.type & KIND_ENTRY) {
    aDesc.entryData = U32(b + 16);
    aDesc.down = 0;
  } else {
    aDesc.down = U32(b + 16);
    aDesc.entryData = 0;
  }
  aDesc.value = U32(b + 20);
  aDesc.valuelen = U32(b + 24);
  aDesc.parent = U32(b + 28);
  return aDesc.location == aOffset && !(aDesc.type & KIND_DELETED);
}

bool CRtHttpMozillaProfile::ReadNodeName(const REGDESC& aDesc, uint32_t aBufLen, char* aBuffer) {
  if (aDesc.name == 0 || aDesc.name >= m_newRegFile.hdr.avail || aBufLen == 0 || !aBuffer) {
    RT_ASSERT_LOG_("desc->name > 0 && desc->name < reg->hdr.avail && buflen > 0 && buf");
    return false;
  }
  if (aDesc.namelen > aBufLen || aDesc.namelen == 0) return false;
  if (!ReadBlock(aDesc.name, aDesc.namelen, aBuffer)) return false;
  aBuffer[aDesc.namelen - 1] = '\0';
  return true;
}

bool CRtHttpMozillaProfile::FindSibling(uint32_t aOffset, const char* aName, REGDESC& aDesc, uint32_t* aPrev) {
  if (aOffset >= m_newRegFile.hdr.avail || !aName || !*aName) {
    RT_ASSERT_LOG_("offset < reg->hdr.avail && pName && *pName");
    return false;
  }
  uint32_t prev = 0;
  std::set<uint32_t> seen;
  while (aOffset != 0) {
    if (static_cast<int>(seen.size()) >= kMaxChain || !seen.insert(aOffset).second) return false;
    REGDESC desc;
    if (!ReadDescriptor(aOffset, desc)) return false;
    char name[512];
    if (!ReadNodeName(desc, sizeof name, name)) return false;
    if (strcmp(name, aName) == 0) {
      aDesc = desc;
      if (aPrev) *aPrev = prev;
      return true;
    }
    prev = aOffset;
    aOffset = desc.left;
  }
  return false;
}

bool CRtHttpMozillaProfile::FindChild(uint32_t aParent, const char* aName, REGDESC& aDesc, uint32_t* aPrev,
                                      uint32_t* aParentOut) {
  if (!aName || aParent < HDRRESERVE || !m_newRegFile.fh) {
    RT_ASSERT_LOG_("pPath != NULL && offParent >= HDRRESERVE && reg->fh");
    return false;
  }
  REGDESC parent;
  if (!ReadDescriptor(aParent, parent)) return false;
  if (aParentOut) *aParentOut = aParent;
  return FindSibling(parent.down, aName, aDesc, aPrev);
}

bool CRtHttpMozillaProfile::FindStdKey(uint32_t aKey, const char* aName, uint32_t& aOffset) {
  if (!aName || !*aName) {
    RT_ASSERT_LOG_("path != NULL && *path != '\\0'");
    return false;
  }
  uint32_t offset = TranslateKey(aKey);
  if (offset == 0) return false;
  REGDESC node;
  if (!ReadDescriptor(offset, node)) return false;
  REGDESC found;
  if (!FindSibling(node.down, aName, found, nullptr)) return false;
  aOffset = found.location;
  return true;
}

bool CRtHttpMozillaProfile::GetKey(uint32_t aKey, const char* aKeyName, uint32_t& aOffset) {
  if (!aKeyName || !m_newRegFile.fh) {
    RT_ASSERT_LOG_("aKeyname && m_newRegFile.fh");
    return false;
  }
  uint32_t parent = TranslateKey(aKey);
  if (parent == 0) return false;
  REGDESC found;
  if (!FindChild(parent, aKeyName, found, nullptr, nullptr)) return false;
  aOffset = found.location;
  return true;
}

bool CRtHttpMozillaProfile::GetEntryString(uint32_t aKeyOffset, const char* aValName, std::string& aText) {
  if (!aValName || !m_newRegFile.fh) {
    RT_ASSERT_LOG_("aValname && m_newRegFile.fh");
    return false;
  }
  REGDESC key;
  if (!ReadDescriptor(aKeyOffset, key)) return false;
  REGDESC entry;
  if (!FindSibling(key.value, aValName, entry, nullptr)) return false;
  if (entry.type != KIND_STRING_ENTRY) return false;
  char buffer[2048];
  if (entry.valuelen >= sizeof buffer) {
    RT_ASSERT_LOG_("desc.valuelen < buflen");
    return false;
  }
  if (entry.valuelen == 0) return false;
  if (!ReadBlock(entry.value, static_cast<int>(entry.valuelen), buffer)) return false;
  aText.assign(buffer, entry.valuelen - 1);
  return true;
}

bool CRtHttpMozillaProfile::GetCurrentProfileDirectory(std::string& aDir) {
  if (!m_newRegFile.fh) {
    RT_ASSERT_LOG_("m_newRegFile.fh");
    return false;
  }
  REGDESC profile;
  std::string name;
  if (m_BrowserType == CRtHttpProxySettingWin32::BROWSER_NETSCAPE6) {
    uint32_t profiles = 0;
    if (!GetKey(ROOTKEY_COMMON, "Profiles", profiles) || !GetEntryString(profiles, "CurrentProfile", name))
      return false;
    if (!name.empty() && FindChild(profiles, name.c_str(), profile, nullptr, nullptr) &&
        GetEntryString(profile.location, "directory", aDir))
      return true;
  } else {
    std::vector<uint8_t> value;
    if (!CRtRegistry::Instance().QueryValue(CRtRegistry::ROOT_CURRENT_USER,
                                            "Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser", value,
                                            1024))
      return false;
    name.assign(value.begin(), value.end());
    name = name.substr(0, name.find('\0'));
    if (!name.empty() && FindChild(m_newRegFile.rkeys_users, name.c_str(), profile, nullptr, nullptr) &&
        GetEntryString(profile.location, "ProfileLocation", aDir))
      return true;
  }
  RT_ERROR_TRACE("CRtHttpMozillaProfile::GetCurrentProfileDirectory");
  return false;
}

// ---- prefs.js ----

namespace {
struct PrefKey {
  const char* name;
  bool text;
};
const PrefKey kPrefKeys[CRtHttpProxySettingWin32::CNetscapePrefGet::KEY_COUNT] = {
    {"network.proxy.autoconfig_url", true}, {"network.proxy.http_port", false},
    {"network.proxy.http", true},           {"network.proxy.no_proxies_on", true},
    {"network.proxy.type", false},          {"network.proxy.ssl_port", false},
    {"network.proxy.ssl", true},            {"network.proxy.socks_version", false},
    {"network.proxy.socks_port", false},    {"network.proxy.socks", true},
};
}  // namespace

CRtHttpProxySettingWin32::CNetscapePrefGet::CNetscapePrefGet(CRtHttpProxySettingWin32* aSetting)
    : m_pSetting(aSetting) {
  if (!m_pSetting) RT_ASSERT_LOG_("m_pSetting");
}

CRtHttpProxySettingWin32::CNetscapePrefGet::~CNetscapePrefGet() {
  if (m_pFileChannel) m_pFileChannel->Disconnect(RT_OK);
}

bool CRtHttpProxySettingWin32::CNetscapePrefGet::Start(const std::string& aPathName) {
  if (aPathName.empty()) {
    RT_ASSERT_LOG_("!aPathName.empty()");
    return false;
  }
  CRtAutoPtr<CRtChannelFile> channel(new CRtChannelFile());
  if (!channel->Init(aPathName)) return false;
  bool sync = true;
  if (channel->SetOption(RT_OPT_CHANNEL_FILE_SYNC, &sync) != RT_OK) RT_ASSERT_LOG_("RT_SUCCEEDED(rv)");
  m_pFileChannel = channel;
  // Everything below may end this reader: only locals after the call.
  return channel->AsyncOpen(this) == RT_OK;
}

int CRtHttpProxySettingWin32::CNetscapePrefGet::ParsePrefLine(const char* aLine, std::string& aValue) {
  if (!aLine) {
    RT_ASSERT_LOG_("aLine");
    return -1;
  }
  static const char kHead[] = "user_pref(\"";
  if (strncmp(aLine, kHead, sizeof kHead - 1) != 0) return -1;
  const char* p = aLine + sizeof kHead - 1;
  int index = -1;
  for (int i = 0; i < KEY_COUNT; ++i) {
    const size_t n = strlen(kPrefKeys[i].name);
    if (strncmp(p, kPrefKeys[i].name, n) == 0 && p[n] == '"') {
      index = i;
      p += n + 1;
      break;
    }
  }
  if (index < 0 || *p == '\0') return -1;
  ++p;  // the comma
  if (*p == '\0') return -1;
  while (*p == ' ' || *p == '\t') ++p;
  if (kPrefKeys[index].text) {
    if (*p != '"') return -1;
    const char* end = strchr(p + 1, '"');
    if (!end) return -1;
    aValue.assign(p + 1, end);
  } else {
    const char* end = strchr(p, ')');
    if (!end) return -1;
    aValue.assign(p, end);
  }
  return index;
}

void CRtHttpProxySettingWin32::CNetscapePrefGet::OnConnect(RtResult aReason, IRtChannel* aChannelId) {
  if (m_pFileChannel.Get() != aChannelId) RT_ASSERT_LOG_("m_pFileChannel.Get() == aChannelId");
  if (aReason != RT_OK) OnDisconnect(aReason, aChannelId);
}

void CRtHttpProxySettingWin32::CNetscapePrefGet::OnSend(IRtTransport*) {
  RT_ASSERT_LOG_("CNetscapePrefGet::OnSend");
}

void CRtHttpProxySettingWin32::CNetscapePrefGet::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  if (m_pFileChannel.Get() != aTrptId) RT_ASSERT_LOG_("m_pFileChannel.Get() == aTrptId");
  if (m_pFileChannel) {
    m_pFileChannel->Disconnect(aReason);
    m_pFileChannel = nullptr;
  }
  CRtHttpProxySettingWin32* setting = m_pSetting;
  if (setting && setting->m_pPrefGet == this) {
    setting->m_pPrefGet = nullptr;
    ReleaseReference();  // may end this reader
  }
}

void CRtHttpProxySettingWin32::CNetscapePrefGet::OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) {
  if (m_pFileChannel.Get() != aTrptId) RT_ASSERT_LOG_("m_pFileChannel.Get() == aTrptId");
  if (aData.GetNext()) RT_ASSERT_LOG_("!aData.GetNext()");
  const std::string text = aData.FlattenChainedToString();
  if (text.empty()) {
    OnDisconnect(RT_ERROR_FAILURE, aTrptId);
    return;
  }
  std::string values[KEY_COUNT];
  int type = 0;
  int socksVersion = 5;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::string value;
    const int key = ParsePrefLine(line.c_str(), value);
    if (key < 0) continue;
    values[key] = value;
    if (key == KEY_TYPE) type = atoi(value.c_str());
    if (key == KEY_SOCKS_VERSION) socksVersion = atoi(value.c_str());
  }
  if (m_pSetting) {
    if (type == 1) {
      std::string& manual = m_pSetting->m_strManual;
      auto add = [&manual](const char* aKey, const std::string& aHost, const std::string& aPort) {
        if (aHost.empty()) return;
        manual += aKey + aHost;
        if (!aPort.empty()) manual += ":" + aPort;
        manual += ";";
      };
      add("http=", values[KEY_HTTP], values[KEY_HTTP_PORT]);
      add("https=", values[KEY_SSL], values[KEY_SSL_PORT]);
      add(socksVersion == 5 ? "socks5=" : "socks=", values[KEY_SOCKS], values[KEY_SOCKS_PORT]);
      m_pSetting->m_strByPass = values[KEY_NO_PROXIES_ON];
    } else if (type == 2) {
      m_pSetting->m_strAutoConfigURL = values[KEY_AUTOCONFIG_URL];
    } else if (type == 4) {
      m_pSetting->m_strWpad = "http://wpad/wpad.dat";
    }
  }
  RT_INFO_TRACE("CNetscapePrefGet::OnReceive, nProxytype=" << type);
}
