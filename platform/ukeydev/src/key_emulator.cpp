// Emulated key firmware answering the vendor commands over a file-backed data area.
#include "key_emulator.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ukeydev {
namespace {

constexpr char kMagic[8] = {'Q', 'E', 'V', 'U', 'K', 'E', 'Y', '1'};
constexpr int kChallengeRing = 8;
constexpr uint8_t kCheckCondition = 2;
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorNotReady = 21;

#pragma pack(push, 1)
struct KeyState {
  char magic[8];
  uint8_t areaCount;
  uint8_t areaTypes[8];
  uint32_t areaCaps[8];
  char version[32];
  uint8_t pinDigest[32];
  uint8_t pinTries;
  uint8_t pinMax;
  uint8_t answerDigest[32];
  uint8_t answerTries;
  uint8_t answerMax;
  uint8_t question[508];
  uint8_t loggedIn;
  uint8_t checkPassed;
  int16_t selected;
  uint8_t challenge[kChallengeRing][32];
  uint8_t nChallenges;
  uint8_t faultOpcode;
  uint8_t faultStatus;
  uint32_t faultIoctl;
  KeyCounters counters;
};
#pragma pack(pop)

void Sm3(const void* data, size_t len, uint8_t out[32]) {
  unsigned int n = 32;
  EVP_Digest(data, len, out, &n, EVP_sm3(), nullptr);
}

std::string StatePath(const std::string& image) { return image + ".key"; }

// Holds the state file locked for one command.
class StateLock {
 public:
  explicit StateLock(const std::string& image) {
    fd_ = open(StatePath(image).c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    if (flock(fd_, LOCK_EX) != 0 || pread(fd_, &st_, sizeof st_, 0) != static_cast<ssize_t>(sizeof st_) ||
        std::memcmp(st_.magic, kMagic, sizeof kMagic) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~StateLock() {
    if (fd_ >= 0) {
      if (dirty_) (void)!pwrite(fd_, &st_, sizeof st_, 0);
      close(fd_);
    }
  }
  bool ok() const { return fd_ >= 0; }
  KeyState& st() {
    dirty_ = true;
    return st_;
  }

 private:
  int fd_ = -1;
  bool dirty_ = false;
  KeyState st_{};
};

int DataArea(const KeyState& st) {
  for (int i = 0; i < st.areaCount && i < 8; i++) {
    if (st.areaTypes[i] == 1) return i;
  }
  return -1;
}

uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Finds the recent challenge under which proof XOR challenge equals the digest.
int MatchProof(const KeyState& st, const uint8_t* proof, const uint8_t* digest) {
  for (int c = 0; c < st.nChallenges && c < kChallengeRing; c++) {
    bool ok = true;
    for (int i = 0; i < 32 && ok; i++) ok = (proof[i] ^ st.challenge[c][i]) == digest[i];
    if (ok) return c;
  }
  return -1;
}

bool UseVendorOpcodes(const KeyState& st) {
  std::string v(st.version, strnlen(st.version, sizeof st.version));
  return v.find("USBFirmware 1.0.") != std::string::npos && static_cast<unsigned char>(st.version[17]) >= '3';
}

class EmulatedKey final : public VolumeDevice {
 public:
  explicit EmulatedKey(std::string image) : image_(std::move(image)) {}

  uint32_t PassThrough(uint8_t* buf, uint32_t inLength, uint32_t outLength, uint32_t* returned) override {
    StateLock lock(image_);
    if (!lock.ok()) return kErrorNotReady;
    KeyState& st = lock.st();
    st.counters.commands++;
    if (st.faultIoctl) return st.faultIoctl;
    if (inLength < 80 || buf[spt::kLength] != spt::kHeaderSize) return kErrorInvalidParameter;
    uint32_t len;
    std::memcpy(&len, buf + spt::kDataTransferLength, 4);
    uint32_t dataOfs;
    std::memcpy(&dataOfs, buf + spt::kDataBufferOffset, 4);
    if (dataOfs != 80 || len > 65536 || inLength < 80 + len || outLength < 80 + len) return kErrorInvalidParameter;
    uint8_t dir = buf[spt::kDataIn];
    const uint8_t* cdb = buf + spt::kCdb;
    uint8_t* data = buf + dataOfs;
    uint8_t op = cdb[0] == 0xC2 ? cdb[13] : cdb[0];
    uint8_t status = 0;
    if (st.faultOpcode && st.faultOpcode == op) {
      status = st.faultStatus;
    } else {
      status = Execute(st, cdb, dir, len, data);
    }
    buf[spt::kScsiStatus] = status;
    if (returned) *returned = 80 + len;
    return 0;
  }

 private:
  uint8_t Execute(KeyState& st, const uint8_t* cdb, uint8_t dir, uint32_t len, uint8_t* data) {
    auto expect = [&](uint8_t d, uint32_t l) { return dir == d && len == l; };
    if (cdb[0] == 0xC2) {
      switch (cdb[13]) {
        case 0xA1: {  // area table
          if (!expect(spt::kDataInDir, 512)) return kCheckCondition;
          std::memset(data, 0, 512);
          data[0] = st.areaCount;
          for (int i = 0; i < st.areaCount && i < 8; i++) {
            if (i < 3) data[1 + i] = st.areaTypes[i];
            if (4 + 8 * i + 4 <= 32) PutBe32(data + 4 + 8 * i, st.areaCaps[i]);
          }
          return 0;
        }
        case 0xA2:  // status word
          if (!expect(spt::kDataInDir, 512)) return kCheckCondition;
          std::memset(data, 0, 512);
          data[0] = static_cast<uint8_t>((st.loggedIn ? 0x80 : 0) | (st.checkPassed ? 0x40 : 0));
          data[1] = st.pinTries;
          data[2] = st.answerTries;
          return 0;
        case 0xA3:
          if (cdb[14] == 1) {  // logout
            if (!expect(spt::kNoData, 0)) return kCheckCondition;
            st.loggedIn = 0;
            return 0;
          }
          if (!expect(spt::kDataOut, 512)) return kCheckCondition;
          st.counters.logins++;
          if (st.pinTries == 0 || MatchProof(st, data, st.pinDigest) < 0) {
            if (st.pinTries) st.pinTries--;
            st.checkPassed = 0;
            st.loggedIn = 0;
          } else {
            st.pinTries = st.pinMax;
            st.checkPassed = 1;
            st.loggedIn = 1;
          }
          return 0;
        case 0xA4: {  // change PIN
          if (!expect(spt::kDataOut, 512)) return kCheckCondition;
          int c = st.pinTries ? MatchProof(st, data, st.pinDigest) : -1;
          if (c < 0) {
            if (st.pinTries) st.pinTries--;
            st.checkPassed = 0;
          } else {
            for (int i = 0; i < 32; i++) st.pinDigest[i] = data[32 + i] ^ st.challenge[c][i];
            st.pinTries = st.pinMax;
            st.checkPassed = 1;
          }
          return 0;
        }
        case 0xA5: {  // set question
          if (!expect(spt::kDataOut, 512)) return kCheckCondition;
          int c = st.pinTries ? MatchProof(st, data, st.pinDigest) : -1;
          if (c < 0) {
            if (st.pinTries) st.pinTries--;
            st.checkPassed = 0;
            return 0;
          }
          for (int i = 0; i < 32; i++) st.answerDigest[i] = data[32 + i] ^ st.challenge[c][i];
          uint32_t qlen;
          std::memcpy(&qlen, data + 64, 4);
          if (qlen > 512 - 68) qlen = 512 - 68;
          std::memset(st.question, 0, sizeof st.question);
          std::memcpy(st.question, data + 68, qlen);
          st.question[sizeof st.question - 1] = 0;
          st.answerTries = st.answerMax;
          st.checkPassed = 1;
          return 0;
        }
        case 0xA6: {  // unlock: first text is the answer, second the new PIN
          if (!expect(spt::kDataOut, 512)) return kCheckCondition;
          int c = st.answerTries ? MatchProof(st, data, st.answerDigest) : -1;
          if (c < 0) {
            if (st.answerTries) st.answerTries--;
            st.checkPassed = 0;
          } else {
            for (int i = 0; i < 32; i++) st.pinDigest[i] = data[32 + i] ^ st.challenge[c][i];
            st.pinTries = st.pinMax;
            st.answerTries = st.answerMax;
            st.checkPassed = 1;
          }
          return 0;
        }
        case 0xA7:  // question
          if (!expect(spt::kDataInDir, 512)) return kCheckCondition;
          std::memset(data, 0, 512);
          std::memcpy(data + 4, st.question, sizeof st.question);
          return 0;
        case 0xA8: {  // challenge
          if (!expect(spt::kDataInDir, 512)) return kCheckCondition;
          uint8_t n = cdb[8];
          if (n < 1 || n > 31) return kCheckCondition;
          std::memset(data, 0, 512);
          if (RAND_bytes(data, n) != 1) return kCheckCondition;
          // Newest first; a few older challenges stay valid for other open handles.
          std::memmove(st.challenge[1], st.challenge[0], sizeof st.challenge[0] * (kChallengeRing - 1));
          Sm3(data, n, st.challenge[0]);
          if (st.nChallenges < kChallengeRing) st.nChallenges++;
          st.counters.challenges++;
          return 0;
        }
        case 0xBB:  // version
          if (!expect(spt::kDataInDir, 512)) return kCheckCondition;
          std::memset(data, 0, 512);
          std::memcpy(data, st.version, 32);
          return 0;
        default:
          return kCheckCondition;
      }
    }
    if (cdb[0] == 0xD1 && cdb[1] == 0x06) {  // select area
      if (!expect(spt::kNoData, 0)) return kCheckCondition;
      if (cdb[3] == 0xFF) {
        if (cdb[2] != 1) return kCheckCondition;
        st.selected = -1;
        return 0;
      }
      if (cdb[2] != 0 || cdb[3] >= st.areaCount) return kCheckCondition;
      st.selected = cdb[3];
      return 0;
    }
    bool vendor = UseVendorOpcodes(st);
    uint8_t rd = vendor ? 0xE3 : 0xD3, wr = vendor ? 0xE4 : 0xD4;
    if (cdb[0] == rd || cdb[0] == wr) {
      bool write = cdb[0] == wr;
      uint32_t lba = Be32(cdb + 2);
      uint32_t count = (static_cast<uint32_t>(cdb[7]) << 8) | cdb[8];
      if (!expect(write ? spt::kDataOut : spt::kDataInDir, count * 512)) return kCheckCondition;
      int area = DataArea(st);
      if (area < 0 || st.selected != area || !st.loggedIn) return kCheckCondition;
      if (static_cast<uint64_t>(lba) + count > st.areaCaps[area]) return kCheckCondition;
      int fd = open(image_.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
      if (fd < 0) return kCheckCondition;
      ssize_t n = write ? pwrite(fd, data, count * 512ul, static_cast<off_t>(lba) * 512)
                        : pread(fd, data, count * 512ul, static_cast<off_t>(lba) * 512);
      close(fd);
      if (n != static_cast<ssize_t>(count * 512ul)) return kCheckCondition;
      if (write) st.counters.sectorsWritten += count;
      else st.counters.sectorsRead += count;
      return 0;
    }
    return kCheckCondition;
  }

  std::string image_;
};

class PlainDrive final : public VolumeDevice {
 public:
  uint32_t PassThrough(uint8_t* buf, uint32_t inLength, uint32_t, uint32_t* returned) override {
    if (inLength < spt::kHeaderSize) return kErrorInvalidFunction;
    buf[spt::kScsiStatus] = kCheckCondition;
    if (returned) *returned = 80;
    return 0;
  }
};

template <typename Fn>
bool WithState(const std::string& image, Fn fn) {
  StateLock lock(image);
  if (!lock.ok()) return false;
  fn(lock.st());
  return true;
}

}  // namespace

bool KeyImage::Create(const std::string& image, const KeyConfig& config) {
  int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, static_cast<off_t>(config.capacitySectors) * 512) == 0;
  close(fd);
  if (!ok) return false;
  KeyState st{};
  std::memcpy(st.magic, kMagic, sizeof kMagic);
  st.areaCount = config.areaCount;
  st.areaTypes[0] = 2;
  st.areaCaps[0] = 2048;
  for (int i = 1; i < 8; i++) {
    st.areaTypes[i] = 3;
    st.areaCaps[i] = 64;
  }
  if (config.dataAreaPresent) {
    st.areaTypes[1] = 1;
    st.areaCaps[1] = config.capacitySectors;
  }
  std::memcpy(st.version, config.version.data(), std::min(config.version.size(), sizeof st.version));
  Sm3(config.pin.data(), config.pin.size(), st.pinDigest);
  st.pinTries = st.pinMax = config.pinTries;
  Sm3(config.answer.data(), config.answer.size(), st.answerDigest);
  st.answerTries = st.answerMax = config.answerTries;
  std::strncpy(reinterpret_cast<char*>(st.question), config.question.c_str(), 31);
  st.selected = -1;
  fd = open(StatePath(image).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ok = write(fd, &st, sizeof st) == static_cast<ssize_t>(sizeof st);
  close(fd);
  return ok;
}

bool KeyImage::SetPinTries(const std::string& image, uint8_t tries) {
  return WithState(image, [&](KeyState& st) { st.pinTries = tries; });
}
bool KeyImage::SetFault(const std::string& image, const KeyFault& fault) {
  return WithState(image, [&](KeyState& st) {
    st.faultOpcode = fault.opcode;
    st.faultStatus = fault.scsiStatus;
    st.faultIoctl = fault.ioctlError;
  });
}
bool KeyImage::SetAreaCount(const std::string& image, uint8_t count) {
  return WithState(image, [&](KeyState& st) { st.areaCount = count; });
}
bool KeyImage::SetRawQuestion(const std::string& image, const std::string& bytes) {
  return WithState(image, [&](KeyState& st) {
    std::memset(st.question, 0, sizeof st.question);
    std::memcpy(st.question, bytes.data(), bytes.size() < sizeof st.question ? bytes.size() : sizeof st.question);
  });
}
bool KeyImage::SetLoggedIn(const std::string& image, bool loggedIn) {
  return WithState(image, [&](KeyState& st) { st.loggedIn = loggedIn ? 1 : 0; });
}
bool KeyImage::GetPinTries(const std::string& image, uint8_t* tries) {
  return WithState(image, [&](KeyState& st) { *tries = st.pinTries; });
}
bool KeyImage::GetCounters(const std::string& image, KeyCounters* out) {
  return WithState(image, [&](KeyState& st) { std::memcpy(out, &st.counters, sizeof *out); });
}
bool KeyImage::GetLoggedIn(const std::string& image, bool* loggedIn) {
  return WithState(image, [&](KeyState& st) { *loggedIn = st.loggedIn != 0; });
}

std::unique_ptr<VolumeDevice> OpenEmulatedKey(const std::string& image) {
  return std::make_unique<EmulatedKey>(image);
}

std::unique_ptr<VolumeDevice> OpenPlainDrive() { return std::make_unique<PlainDrive>(); }

}  // namespace ukeydev
