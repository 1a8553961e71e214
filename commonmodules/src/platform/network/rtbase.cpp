#include "rtbase.h"

#include <windows.h>

#include <netdb.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>

#include "rtlog.h"
#include "rtthreadmanager.h"
#include "rtwinsock.h"

// ---- NetworkStatus ----

NetworkStatus* NetworkStatus::Instance() { return CRtSingletonT<NetworkStatus>::Instance(); }

void NetworkStatus::AddObserver(Observer* aObserver) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Observers.insert(aObserver);
}

void NetworkStatus::RemoveObserver(Observer* aObserver) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Observers.erase(aObserver);
}

void NetworkStatus::OnNetworkChanged() {
  RT_INFO_TRACE_THIS("NetworkStatus::OnNetworkChanged, network status changed");
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (Observer* o : m_Observers) o->OnNetworkChanged();
}

// ---- COM ----

namespace {
thread_local int t_comInitialised = 0;
int32_t StandInCoInitialize(void*) { return t_comInitialised++ == 0 ? S_OK : S_FALSE; }
void StandInCoUninitialize() {
  if (t_comInitialised > 0) --t_comInitialised;
}

struct ComRecord {
  uint32_t m_tid;
  uint16_t m_comInitNum;
};
CRtMutexThread& ComMutex() {
  static CRtMutexThread s_mutex;
  return s_mutex;
}
std::list<ComRecord>& ComRecords() {
  static std::list<ComRecord> s_records;
  return s_records;
}
}  // namespace

RtComApi& RtGetComApi() {
  static RtComApi s_api{&StandInCoInitialize, &StandInCoUninitialize};
  return s_api;
}

RtResult RtCoInitialize() {
  CRtThreadManager::Instance();
  uint32_t tid = CRtThreadManager::GetThreadSelfId();
  CRtMutexGuardT<CRtMutexThread> guard(ComMutex());
  for (ComRecord& r : ComRecords()) {
    if (r.m_tid == tid) {
      RT_ASSERTE(r.m_comInitNum > 0);
      ++r.m_comInitNum;
      return RT_OK;
    }
  }
  int32_t rv = RtGetComApi().CoInitialize(nullptr);
  if (rv != 0) {
    // S_FALSE too: COM was initialised by someone else on this thread, whose balance is not ours.
    RT_WARNING_TRACE("::RtCoInitialize, CoInitialize failed! rv=" << rv << " threadID=" << tid);
    return RT_ERROR_FAILURE;
  }
  ComRecords().push_back(ComRecord{tid, 1});
  return RT_OK;
}

void RtCoUninitialize() {
  CRtThreadManager::Instance();
  uint32_t tid = CRtThreadManager::GetThreadSelfId();
  CRtMutexGuardT<CRtMutexThread> guard(ComMutex());
  for (auto it = ComRecords().begin(); it != ComRecords().end(); ++it) {
    if (it->m_tid != tid) continue;
    RT_ASSERTE(it->m_comInitNum > 0);
    if (it->m_comInitNum-- == 1) {
      RtGetComApi().CoUninitialize();
      ComRecords().erase(it);
    }
    return;
  }
  RT_WARNING_TRACE("::RtCoUninitialize, COM initialization record not found! threadID=" << tid);
}

// ---- clocks ----

uint32_t RtGetTickCountMs() {
  LARGE_INTEGER counter, freq;
  if (!::QueryPerformanceFrequency(&freq) || freq.QuadPart == 0 ||
      !::QueryPerformanceCounter(&counter))
    return ::GetTickCount();
  // Split to keep the product inside 64 bits.
  uint64_t c = static_cast<uint64_t>(counter.QuadPart), f = static_cast<uint64_t>(freq.QuadPart);
  uint64_t ms = (c / f) * 1000 + (c % f) * 1000 / f;
  return static_cast<uint32_t>(ms);
}

int64_t RtGetTickCountUs() {
  LARGE_INTEGER counter, freq;
  if (!::QueryPerformanceFrequency(&freq) || freq.QuadPart == 0 || !::QueryPerformanceCounter(&counter))
    return static_cast<int64_t>(::GetTickCount()) * 1000;
  uint64_t c = static_cast<uint64_t>(counter.QuadPart), f = static_cast<uint64_t>(freq.QuadPart);
  return static_cast<int64_t>((c / f) * 1000000 + (c % f) * 1000000 / f);
}

int64_t RtSteadyClockMs() {
  auto d = std::chrono::steady_clock::now().time_since_epoch();
  auto sec = std::chrono::duration_cast<std::chrono::seconds>(d);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - sec);
  return (static_cast<int64_t>(sec.count()) * 1000000000LL + ns.count()) / 1000000;
}

// ---- MD5 (RFC 1321) ----

namespace {
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void MD5Transform(uint32_t state[4], const unsigned char block[64]) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<uint32_t>(block[i * 4 + 2]) << 16) |
           (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    uint32_t tmp = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + K[i] + x[g], S[i]);
    a = tmp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}
}  // namespace

void MD5Init(MD5_CTX* aContext) {
  aContext->count[0] = aContext->count[1] = 0;
  aContext->state[0] = 0x67452301;
  aContext->state[1] = 0xefcdab89;
  aContext->state[2] = 0x98badcfe;
  aContext->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* aContext, const unsigned char* aInput, uint32_t aLength) {
  uint32_t index = (aContext->count[0] >> 3) & 0x3F;
  uint32_t bitsLow = aLength << 3;
  if ((aContext->count[0] += bitsLow) < bitsLow) ++aContext->count[1];
  aContext->count[1] += aLength >> 29;
  uint32_t partLen = 64 - index;
  uint32_t i = 0;
  if (aLength >= partLen) {
    memcpy(&aContext->buffer[index], aInput, partLen);
    MD5Transform(aContext->state, aContext->buffer);
    for (i = partLen; i + 63 < aLength; i += 64) MD5Transform(aContext->state, &aInput[i]);
    index = 0;
  }
  if (aLength > i) memcpy(&aContext->buffer[index], &aInput[i], aLength - i);
}

void MD5Final(MD5_CTX* aContext) {
  unsigned char bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(aContext->count[0] >> (8 * i));
    bits[i + 4] = static_cast<unsigned char>(aContext->count[1] >> (8 * i));
  }
  static const unsigned char kPadding[64] = {0x80};
  uint32_t index = (aContext->count[0] >> 3) & 0x3f;
  uint32_t padLen = index < 56 ? 56 - index : 120 - index;
  MD5Update(aContext, kPadding, padLen);
  MD5Update(aContext, bits, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      aContext->digest[i * 4 + j] = static_cast<unsigned char>(aContext->state[i] >> (8 * j));
}

unsigned char* MD5Digest(const unsigned char* aInput, int aLength, unsigned char* aOutput) {
  if (!aOutput || aLength < 0) return nullptr;
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, aInput, static_cast<uint32_t>(aLength));
  MD5Final(&ctx);
  memcpy(aOutput, ctx.digest, 16);
  return aOutput;
}

// ---- base64 (RFC 4648) ----

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
struct B64Table {
  signed char v[256];
  B64Table() {
    memset(v, -1, sizeof(v));
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kB64[i])] = static_cast<signed char>(i);
  }
};
const B64Table& DecodeTable() {
  static const B64Table s_table;
  return s_table;
}
// The two characters of every 12-bit group, so that three bytes need two lookups.
struct B64PairTable {
  char v[4096][2];
  B64PairTable() {
    for (int i = 0; i < 4096; ++i) {
      v[i][0] = kB64[i >> 6];
      v[i][1] = kB64[i & 63];
    }
  }
};
const B64PairTable& PairTable() {
  static const B64PairTable s_table;
  return s_table;
}
}  // namespace

// Output is grown a slice at a time: resizing the string fills the new part with zeros, and a
// slice small enough to stay in the cache is filled and then overwritten there, where one resize
// of the whole result would write all of it to memory twice.
constexpr size_t kBase64SliceGroups = 1024;

void Base64EncodeToString(const unsigned char* aData, int aLength, std::string& aTarget) {
  aTarget.clear();
  if (!aData || aLength <= 0) return;
  const size_t n = static_cast<size_t>(aLength);
  aTarget.reserve((n + 2) / 3 * 4);
  const B64PairTable& pairs = PairTable();
  size_t i = 0;
  while (n - i >= 3) {
    const size_t groups = std::min((n - i) / 3, kBase64SliceGroups);
    const size_t base = aTarget.size();
    aTarget.resize(base + groups * 4);
    char* out = &aTarget[base];
    for (size_t g = 0; g < groups; ++g, i += 3, out += 4) {
      uint32_t v = (aData[i] << 16) | (aData[i + 1] << 8) | aData[i + 2];
      memcpy(out, pairs.v[v >> 12], 2);
      memcpy(out + 2, pairs.v[v & 4095], 2);
    }
  }
  if (i < n) {
    uint32_t v = aData[i] << 16;
    if (i + 1 < n) v |= aData[i + 1] << 8;
    const char tail[4] = {kB64[v >> 18], kB64[(v >> 12) & 63], i + 1 < n ? kB64[(v >> 6) & 63] : '=', '='};
    aTarget.append(tail, 4);
  }
}

// Decodes the leading run of alphabet characters (after blanks); the first character outside the
// alphabet ('=', a line end, the terminating zero) ends the text.
void Base64DecodeToString(const char* aText, std::string& aTarget) {
  aTarget.clear();
  if (!aText) return;
  const B64Table& t = DecodeTable();
  while (*aText == ' ' || *aText == '\t') ++aText;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(aText);
  const size_t len = strlen(aText);
  aTarget.reserve(len / 4 * 3 + 2);
  size_t i = 0;
  // Whole groups of four, a slice at a time, until a group holds a character outside the alphabet.
  while (len - i >= 4) {
    const size_t groups = std::min((len - i) / 4, kBase64SliceGroups);
    const size_t base = aTarget.size();
    aTarget.resize(base + groups * 3);
    char* out = &aTarget[base];
    size_t g = 0;
    for (; g < groups; ++g, i += 4, out += 3) {
      const int a = t.v[p[i]], b = t.v[p[i + 1]], c = t.v[p[i + 2]], d = t.v[p[i + 3]];
      if ((a | b | c | d) < 0) break;
      const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
      out[0] = static_cast<char>(v >> 16);
      out[1] = static_cast<char>(v >> 8);
      out[2] = static_cast<char>(v);
    }
    if (g < groups) {
      aTarget.resize(base + g * 3);
      break;
    }
  }
  // The last characters before the end: fewer than four (the zero or another character stops the
  // count within four).
  size_t rest = 0;
  while (t.v[p[i + rest]] >= 0) ++rest;
  if (rest >= 2) {
    uint32_t v = (t.v[p[i]] << 18) | (t.v[p[i + 1]] << 12);
    if (rest == 3) v |= t.v[p[i + 2]] << 6;
    aTarget.push_back(static_cast<char>(v >> 16));
    if (rest == 3) aTarget.push_back(static_cast<char>(v >> 8));
  }
  // A lone trailing character (remainder 1) carries no whole byte and is dropped.
}

// ---- text and host ----

const char* RtStrRFindNoCase(const char* aText, const char* aPattern) {
  if (!aText || !aPattern || !*aText || !*aPattern) return nullptr;
  size_t tl = strlen(aText), pl = strlen(aPattern);
  if (pl > tl) return nullptr;
  for (size_t i = tl - pl + 1; i-- > 0;)
    if (strncasecmp(aText + i, aPattern, pl) == 0) return aText + i;
  return nullptr;
}

uint32_t RtGetLocalHostIp() {
  char name[256];
  if (gethostname(name, sizeof(name)) != 0) return 0;
  name[sizeof(name) - 1] = '\0';
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 0;
  uint32_t ip = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return ip;
}

int RtGetLastSocketError() { return ::WSAGetLastError(); }
