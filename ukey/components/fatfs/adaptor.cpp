#include "adaptor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sk_device.h"
#include "ukey_config.h"
#include "ukey_log.h"

namespace ukey {

NodeList drvList;
std::mutex drvListLock;

namespace {

bool g_halReady = false;
std::atomic<bool> g_changed[10];  // per drive number: read the volume again

// Sectors read or written while a drive's device lock is held for a whole operation: no other
// program writes the key meanwhile, so the FAT module's repeated reads of a directory or FAT sector
// within one operation are answered from memory. Emptied when the lock goes. Under apiLock.
struct HeldSectors {
  int holds = 0;
  std::unordered_map<uint32_t, std::array<uint8_t, 512>> sectors;
};
constexpr size_t kMaxHeldSectors = 512;
HeldSectors g_held[10];

HeldSectors* Held(int drv) { return drv >= 0 && drv < 10 && g_held[drv].holds > 0 ? &g_held[drv] : nullptr; }
std::set<std::string> g_loginFailed;  // under apiLock (callers of hal_device_open hold it)

bool SameName(const DrvNode* n, const char* name) { return std::strncmp(n->devName, name, 32) == 0 && std::strlen(name) <= 32; }

DrvNode* FindByName(const char* name) {
  for (Node* n = lstNext(&drvList); n; n = lstNext(n)) {
    auto* d = reinterpret_cast<DrvNode*>(n);
    if (SameName(d, name)) return d;
  }
  return nullptr;
}

DrvNode* FindByDrv(int drv) {
  for (Node* n = lstNext(&drvList); n; n = lstNext(n)) {
    auto* d = reinterpret_cast<DrvNode*>(n);
    if (d->drvNum == drv) return d;
  }
  return nullptr;
}

}  // namespace

int hal_device_init() {
  if (g_halReady) return 0;
  ULOGI("Ukey drv list init start!");
  std::lock_guard<std::mutex> lock(drvListLock);
  lstInit(&drvList);
  g_halReady = true;
  return 0;
}

void hal_forget_login_failures() { g_loginFailed.clear(); }

bool hal_device_known(const char* devName) {
  std::lock_guard<std::mutex> lock(drvListLock);
  return FindByName(devName) != nullptr;
}

// Ends the handle's session; the key is logged out only when no other session of any process
// is left on it, so one program's disconnect does not cut another's.
void EndSession(SK_HANDLE h) {
  bool loggedOut = false;
  uint32_t rv = SK_EndSession(h, &loggedOut);
  if (rv != 0) ULOGE("SK_Logout err:%d", static_cast<int>(rv));
  else if (!loggedOut) ULOGI("key stays logged in for its other sessions,hDev:%#X", H(h));
}

uint32_t hal_device_open(const char* devName) {
  SK_HANDLE h = nullptr;
  uint32_t rv = SK_Open(devName, &h);
  if (rv != 0) {
    ULOGE("SK_Open device %s failed:%d", devName, static_cast<int>(rv));
    return rv;
  }
  // A wrong PIN costs a try on the key: try once per process, and only while enough tries are
  // left that a failure cannot block the key.
  uint32_t tries = 0;
  if (g_loginFailed.count(devName)) {
    rv = SK_ERR_PIN;
  } else {
    rv = SK_GetPinTries(h, &tries);
    if (rv == 0 && tries < Settings().minPinTries) rv = SK_ERR_PIN;
    if (rv == 0) {
      rv = SK_Login(h, Settings().pin.c_str(), &tries);
      if (rv == SK_ERR_PIN) g_loginFailed.insert(devName);
    }
  }
  if (rv != 0) {
    ULOGW("SK_Login  fail:%d,retry times:%d", static_cast<int>(rv), static_cast<int>(tries));
    SK_Close(h);
    return rv;
  }
  ULOGD("SK_Open device %s succ,handle:%#X", devName, H(h));
  uint32_t capacity = 0;
  rv = SK_GetCapacity(h, &capacity);
  if (rv != 0) {
    ULOGE("sd_GetCapcity failed:%d,hDev:%#X", static_cast<int>(rv), H(h));
    SK_Close(h);
    return rv;
  }
  ULOGI("hal_device_open:GetCapcity succ:hDev:%#X,Capcity: %u MB", H(h), capacity / 2048);
  SK_BeginSession(h);
  if (addDrvNodeToList(&drvList, devName, h, capacity) != 0) {
    ULOGE("addDrvNodeToList failed,device:%s ", devName);
    EndSession(h);
    SK_Close(h);
    return static_cast<uint32_t>(-1);
  }
  return 0;
}

int addDrvNodeToList(NodeList* list, const char* devName, SK_HANDLE skHandle, uint32_t capacity) {
  std::lock_guard<std::mutex> lock(drvListLock);
  for (Node* n = lstNext(list); n; n = lstNext(n)) {
    auto* d = reinterpret_cast<DrvNode*>(n);
    if (SameName(d, devName)) {
      ULOGW("Warning: device %s already exist,old hdev:%#X,current hdev:%#X,update dev handle!", devName,
            H(d->skHandle), H(skHandle));
      // The replaced handle is closed so that its device and lock handles do not leak.
      if (d->skHandle && d->skHandle != skHandle) SK_Close(d->skHandle);
      d->skHandle = skHandle;
      d->capacity = capacity;
      return 0;
    }
  }
  auto* d = new (std::nothrow) DrvNode;
  if (!d) {
    ULOGE("addDrvNodeToList failed:%d,device:%s,hDev:%#X ", 0, devName, H(skHandle));
    return -1;
  }
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  std::memcpy(d->devName, devName, strnlen(devName, sizeof d->devName));
  d->skHandle = skHandle;
  d->capacity = capacity;
  lstAdd(list, &d->links);
  ULOGI("addDrvNodeToList succ,device:%s,hDev:%#X,node count: %d", devName, H(skHandle), list->count);
  return 0;
}

int hal_bindDrvByDevName(const char* devName, int drvNum) {
  std::lock_guard<std::mutex> lock(drvListLock);
  if (drvList.count > kMaxDevices) {
    ULOGE("bindDrvByDevName:current dev num %d over limit", drvList.count);
    return -1;
  }
  DrvNode* d = FindByName(devName);
  if (!d) {
    ULOGE("bindDrvByDevName:do not find device %s,node count:%d,drvnum:%d", devName, drvList.count, drvNum);
    return -1;
  }
  d->drvNum = static_cast<uint8_t>(drvNum);
  ULOGI("bindDrvByDevName:device %s ,drvnum:%d", devName, drvNum);
  return 0;
}

int delDrvNodeFromList(const char* devName, SK_HANDLE* skHandle) {
  std::lock_guard<std::mutex> lock(drvListLock);
  DrvNode* d = FindByName(devName);
  if (!d) {
    ULOGE("delete drv node now,but not find dev %s in drv list!,node count:%d", devName, drvList.count);
    return -1;
  }
  ULOGI("delete drv node now,device:%s,hdev:%#X,node count:%d", devName, H(d->skHandle), drvList.count);
  lstDelete(&drvList, &d->links);
  ULOGI("delete drv node succ,device:%s,node count:%d", devName, drvList.count);
  if (skHandle) *skHandle = d->skHandle;
  delete d;
  ULOGI("delDrvNodeFromList succ,device:%s,drv node count:%d\n", devName, drvList.count);
  return 0;
}

uint32_t hal_device_close(const char* devName) {
  SK_HANDLE h = nullptr;
  if (delDrvNodeFromList(devName, &h) != 0) {
    ULOGE("delDrvNodeFromList failed,device:%s ,node count:%d", devName, drvList.count);
    return static_cast<uint32_t>(-1);
  }
  EndSession(h);
  uint32_t rv = SK_Close(h);
  if (rv != 0) {
    ULOGE("SK_Close err:%d", static_cast<int>(rv));
    return rv;
  }
  ULOGI("SK_Close %s succ,hDEv:%#X,node count:%d", devName, H(h), drvList.count);
  return 0;
}

SK_HANDLE getHdevByDrv(int drvNum) {
  std::lock_guard<std::mutex> lock(drvListLock);
  DrvNode* d = FindByDrv(drvNum);
  if (!d) {
    ULOGE("getHdevByDrv: Do not find hDev by pdrv %d ", drvNum);
    return nullptr;
  }
  return d->skHandle;
}

uint32_t hal_get_capacity(int drvNum) {
  std::lock_guard<std::mutex> lock(drvListLock);
  DrvNode* d = FindByDrv(drvNum);
  if (!d) {
    ULOGE("getHdevByDrv: Do not find hDev by pdrv %d ", drvNum);
    ULOGE("sd_GetCapcity:getHdevByDrv failed,,drv:%d,node count:%d", drvNum, drvList.count);
    return 0;
  }
  ULOGI("sd_GetCapcity succ:pdrv:%d,hDev:%#X,Capcity:%u sectors", drvNum, H(d->skHandle), d->capacity);
  return d->capacity;
}

// Sector contents never reach the log: they hold the key's files.
int adaptor_device_read(int drv, uint8_t* buffer, uint32_t sector, uint32_t count) {
  HeldSectors* held = Held(drv);
  if (held && count == 1) {
    auto it = held->sectors.find(sector);
    if (it != held->sectors.end()) {
      std::memcpy(buffer, it->second.data(), 512);
      return 0;
    }
  }
  SK_HANDLE h = getHdevByDrv(drv);
  if (!h) {
    ULOGE("read: getHdevByDrv failed,drv:%d,node count:%d", drv, drvList.count);
    return -1;
  }
  uint32_t rv = SK_Read(h, sector, buffer, count);
  if (rv != 0) {
    ULOGE("read:pdrv:%d sd_ReadData err:%d,lba:%u,count:%u,node count:%d", drv, static_cast<int>(rv), sector, count,
          drvList.count);
  } else {
    if (held && count == 1 && held->sectors.size() < kMaxHeldSectors) std::memcpy(held->sectors[sector].data(), buffer, 512);
    ULOGD("read:pdrv:%d lba:%u,count:%u,node count:%d", drv, sector, count, drvList.count);
  }
  return static_cast<int>(rv);
}

int adaptor_device_write(int drv, const uint8_t* buffer, uint32_t sector, uint32_t count) {
  SK_HANDLE h = getHdevByDrv(drv);
  if (!h) {
    ULOGE("write:getHdevByDrv failed,drv:%d,node count:%d,capacity:%u", drv, drvList.count, 0u);
    return -1;
  }
  uint32_t rv = SK_Write(h, sector, buffer, count);
  // Kept sectors follow what was written; after a failure their contents on the key are unknown.
  if (HeldSectors* held = Held(drv)) {
    for (uint32_t i = 0; i < count; i++) {
      auto it = held->sectors.find(sector + i);
      if (it == held->sectors.end()) continue;
      if (rv == 0) std::memcpy(it->second.data(), buffer + 512 * static_cast<size_t>(i), 512);
      else held->sectors.erase(it);
    }
  }
  if (rv != 0) {
    ULOGE("write:pdrv:%d, sd_WriteData err:%d,lba:%u,count:%u", drv, static_cast<int>(rv), sector, count);
  } else {
    ULOGD("write:pdrv:%d lba:%u,count:%u,node count:%d", drv, sector, count, drvList.count);
  }
  return static_cast<int>(rv);
}

VolumeHold::VolumeHold(int drv) {
  SK_HANDLE h = getHdevByDrv(drv);
  if (!h) return;
  bool changed = false;
  uint32_t rv = SK_Hold(h, &changed);
  if (rv != 0) {
    ULOGE("device lock of drv %d not held:%d", drv, static_cast<int>(rv));
    ok_ = false;
    return;
  }
  handle_ = h;
  drv_ = drv;
  if (drv >= 0 && drv < 10) {
    if (changed) g_changed[drv] = true;
    g_held[drv].holds++;
  }
}

VolumeHold::~VolumeHold() {
  if (!handle_) return;
  if (drv_ >= 0 && drv_ < 10 && --g_held[drv_].holds == 0) g_held[drv_].sectors.clear();
  SK_Release(handle_);
}

bool adaptor_volume_changed(int drv) { return drv >= 0 && drv < 10 && g_changed[drv].load(); }
void adaptor_volume_was_read(int drv) {
  if (drv >= 0 && drv < 10) g_changed[drv] = false;
}

namespace {

// The FAT entry of a cluster from the first FAT's bytes.
uint32_t FatEntry(const std::vector<uint8_t>& fat, BYTE type, uint32_t clst) {
  if (type == FS_FAT12) {
    const size_t at = clst + clst / 2;
    const uint32_t v = fat[at] | (static_cast<uint32_t>(fat[at + 1]) << 8);
    return clst & 1 ? v >> 4 : v & 0xFFF;
  }
  if (type == FS_FAT16) return fat[2 * clst] | (static_cast<uint32_t>(fat[2 * clst + 1]) << 8);
  uint32_t v;
  std::memcpy(&v, &fat[4 * static_cast<size_t>(clst)], 4);
  return v & 0x0FFFFFFF;
}

// The end of a cluster's FAT entry in bytes from the start of the FAT.
uint64_t EntryEnd(BYTE type, uint32_t clst) {
  if (type == FS_FAT12) return clst + clst / 2 + 2;
  return type == FS_FAT16 ? 2ull * clst + 2 : 4ull * clst + 4;
}

}  // namespace

bool adaptor_volume_can_hold(const FIL* file, uint64_t end) {
  const FATFS* fs = file->fs;
  if (!fs || !fs->fs_type || fs->csize == 0) return false;
  if (end > 0xFFFFFFFFull) return false;
  const uint64_t clusterBytes = static_cast<uint64_t>(fs->csize) * FF_SS;
  const uint64_t have = (static_cast<uint64_t>(file->objsize) + clusterBytes - 1) / clusterBytes;
  const uint64_t need = (end + clusterBytes - 1) / clusterBytes;
  if (need <= have) return true;
  uint64_t missing = need - have;
  const uint32_t clusters = fs->n_fatent - 2;
  if (missing > clusters) return false;
  // Counts free entries of the first FAT, read a piece at a time, until enough are found.
  std::vector<uint8_t> fat;
  uint32_t next = 2;
  for (uint32_t s = 0; s < fs->fsize; s += kMaxTransferSectors) {
    const uint32_t n = std::min<uint32_t>(kMaxTransferSectors, fs->fsize - s);
    fat.resize(static_cast<size_t>(s + n) * FF_SS);
    if (adaptor_device_read(fs->pdrv, fat.data() + static_cast<size_t>(s) * FF_SS, fs->fatbase + s, n) != 0)
      return false;
    const uint64_t read = static_cast<uint64_t>(s + n) * FF_SS;
    for (; next < fs->n_fatent && EntryEnd(fs->fs_type, next) <= read; next++) {
      if (FatEntry(fat, fs->fs_type, next) == 0 && --missing == 0) return true;
    }
  }
  return false;
}

}  // namespace ukey
