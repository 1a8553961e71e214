// Small key/value items in "DynamicInfo.txt" on the key's volume.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "adaptor.h"
#include "skf_common.h"
#include "ukey_log.h"

using namespace ukey;

namespace {

constexpr const char* kStoreName = "DynamicInfo.txt";
constexpr ULONG kHeadSize = 1024;
constexpr ULONG kKeySlot = 64;
constexpr ULONG kValueSlot = 256;
constexpr int kMaxKeys = 15;

ULONG ValueOffset(int i) { return kHeadSize + kValueSlot * static_cast<ULONG>(i); }

int HeadCount(const BYTE* head) {
  char text[kKeySlot + 1] = {};
  std::memcpy(text, head, kKeySlot);
  return std::atoi(text);
}

// Exact match: the slot holds the key's bytes and nothing more.
bool KeyMatches(const BYTE* slot, const BYTE* key, ULONG len) {
  if (std::memcmp(slot, key, len) != 0) return false;
  for (ULONG i = len; i < kKeySlot; i++) {
    if (slot[i]) return false;
  }
  return true;
}

bool SlotFree(const BYTE* slot) {
  for (ULONG i = 0; i < kKeySlot; i++) {
    if (slot[i]) return false;
  }
  return true;
}

}  // namespace

ULONG readDynamicInfoFile(const char* name, ULONG offset, ULONG size, BYTE* buffer, ULONG* length) {
  ULOGI("[readDynamicInfoFile]name :%s,offset:%d,size:%d", name, static_cast<int>(offset), static_cast<int>(size));
  FIL f;
  FRESULT fr = f_open(&f, name, FA_READ);
  if (fr == FR_NO_FILE) {
    ULOGE("[readDynamicInfoFile]file %s not exist", name);
    return SAR_FILE_NOT_EXIST;
  }
  if (fr != FR_OK) {
    ULOGE("[readDynamicInfoFile]f_open file %s failed:%d", name, fr);
    return SAR_FILEERR;
  }
  if (offset != 0 && (fr = f_lseek(&f, offset)) != FR_OK) {
    ULOGE("[readDynamicInfoFile]file_seek failed:%d", fr);
    f_close(&f);
    return SAR_FILEERR;
  }
  UINT br = 0;
  fr = f_read(&f, buffer, size, &br);
  if (fr != FR_OK) {
    ULOGE("[readDynamicInfoFile]read failed:%d", fr);
    f_close(&f);
    return SAR_FILEERR;
  }
  if (length) *length = br;
  f_close(&f);
  ULOGI("[readDynamicInfoFile]read %s succ,read len:%d", name, static_cast<int>(br));
  return SAR_OK;
}

// A volume that refuses the write is a file error, as for every other file of the key: SAR_FAIL
// tells the caller that its device handle is unknown.
ULONG writeDynamicInfoFile(const char* name, ULONG offset, const BYTE* data, ULONG size) {
  ULOGE("[writeDynamicInfoFile]name:%s, offset:%d,size:%d", name, static_cast<int>(offset), static_cast<int>(size));
  FIL f;
  FRESULT fr = f_open(&f, name, FA_WRITE);
  if (fr == FR_NO_FILE) {
    ULOGE("[writeDynamicInfoFile]file not exist!");
    return SAR_FILE_NOT_EXIST;
  }
  if (fr != FR_OK) {
    ULOGE("[writeDynamicInfoFile]fopen failed:%d", fr);
    return SAR_FILEERR;
  }
  if (offset != 0 && (fr = f_lseek(&f, offset)) != FR_OK) {
    ULOGE("[writeDynamicInfoFile]file_seek failed:%d", fr);
    f_close(&f);
    return SAR_FILEERR;
  }
  UINT bw = 0;
  fr = f_write(&f, data, size, &bw);
  if (fr != FR_OK || bw < size) {
    ULOGE("[writeDynamicInfoFile]write file %s failed:%d", name, fr);
    f_close(&f);
    return SAR_FILEERR;
  }
  ULOGI("[writeDynamicInfoFile]write file %s Succ,write len:%u", name, bw);
  return f_close(&f) == FR_OK ? SAR_OK : SAR_FILEERR;
}

ULONG createDynamicInfoFile(const char* name) {
  FIL f;
  FRESULT fr = f_open(&f, name, FA_CREATE_ALWAYS | FA_READ | FA_WRITE);
  if (fr != FR_OK) {
    ULOGE("Create dynamic info file failed:%d", fr);
    return SAR_FILEERR;
  }
  f_close(&f);
  ULOGI("Create dynamic info file succ!");
  return SAR_OK;
}

ULONG SKF_SaveDynamicInfo(DEVHANDLE hDev, BYTE* pbKey, ULONG ulKeyLen, BYTE* pbValue, ULONG ulValueLen) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!pbKey || !pbValue) return SAR_INVALIDPARAMERR;
  // The full lengths count: a long value is refused, not cut to its low byte.
  if (ulKeyLen == 0 || ulKeyLen >= kKeySlot || ulValueLen > kValueSlot - 1) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> guard(apiLock);
  DevNode* node = findNodeByhDev(&devList, hDev);
  if (!node) {
    ULOGI("SKF_SaveDynamicInfo:do not find dev node hDev:%#X,node count:%d", H(hDev), devList.count);
    return SAR_FAIL;
  }
  VolumeHold hold(node->drvNum);
  if (!hold.held()) return SAR_FILEERR;
  SelectDrive(node);
  // Sizes only: keys and values are secrets of the caller.
  ULOGI("[SKF_SaveDynamicInfo]save dynamic info keylen:%d,valuelen:%d, device:%s,drv:%s ", static_cast<int>(ulKeyLen),
        static_cast<int>(ulValueLen), node->devName, DriveText(node).c_str());
  BYTE head[kHeadSize] = {};
  ULONG got = 0;
  ULONG rv = readDynamicInfoFile(kStoreName, 0, kHeadSize, head, &got);
  if (rv == SAR_FILE_NOT_EXIST) {
    ULOGW("[SKF_SaveDynamicInfo]Dynamic info file does not exist,now create it!");
    rv = createDynamicInfoFile(kStoreName);
    if (rv != SAR_OK) {
      ULOGE("[SKF_SaveDynamicInfo] create Dynamic info file failed!");
      return rv;
    }
    std::memset(head, 0, sizeof head);
  } else if (rv != SAR_OK) {
    ULOGE("[SKF_SaveDynamicInfo] read dynamic info file failed");
    return rv;
  }
  int count = HeadCount(head);
  if (count < 0) count = 0;
  int limit = count < kMaxKeys ? count : kMaxKeys;
  BYTE value[kValueSlot] = {};
  std::memcpy(value, pbValue, ulValueLen);
  // An existing key is updated even in a full store.
  for (int i = 0; i < limit; i++) {
    if (KeyMatches(head + kKeySlot * (i + 1), pbKey, ulKeyLen)) {
      rv = writeDynamicInfoFile(kStoreName, ValueOffset(i), value, kValueSlot);
      if (rv == SAR_OK) ULOGI("[SKF_SaveDynamicInfo]update dynamic info succ, keylen:%u,valuelen:%u", ulKeyLen, ulValueLen);
      ULOGI("[SKF_SaveDynamicInfo] update dynamic info end ,rv:%#X", rv);
      return rv;
    }
  }
  if (count >= kMaxKeys) {
    ULOGE("[SKF_SaveDynamicInfo] key num over limit:%d", count);
    return SAR_NO_ROOM;
  }
  int slot = -1;
  for (int j = 0; j <= count && j < kMaxKeys; j++) {
    if (SlotFree(head + kKeySlot * (j + 1))) {
      slot = j;
      break;
    }
  }
  if (slot < 0) {
    ULOGE("[SKF_SaveDynamicInfo] no free key slot, count:%d", count);
    return SAR_NO_ROOM;
  }
  std::memset(head, 0, kKeySlot);
  std::snprintf(reinterpret_cast<char*>(head), kKeySlot, "%d", count + 1);
  std::memset(head + kKeySlot * (slot + 1), 0, kKeySlot);
  std::memcpy(head + kKeySlot * (slot + 1), pbKey, ulKeyLen);
  rv = writeDynamicInfoFile(kStoreName, 0, head, kHeadSize);
  ULOGI("[SKF_SaveDynamicInfo]Save dynamic key info end,rv:%#X, KeyLen:%u ", rv, ulKeyLen);
  if (rv != SAR_OK) return rv;
  rv = writeDynamicInfoFile(kStoreName, ValueOffset(slot), value, kValueSlot);
  ULOGI("[SKF_SaveDynamicInfo]SSave dynamic value info end,rv:%#X,Valuelen:%u, i:%d", rv, ulValueLen, slot);
  return rv;
}

ULONG SKF_GetDynamicInfo(DEVHANDLE hDev, BYTE* pbKey, ULONG ulKeyLen, BYTE* pbValue) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!pbKey || !pbValue) return SAR_INVALIDPARAMERR;
  if (ulKeyLen == 0 || ulKeyLen >= kKeySlot) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> guard(apiLock);
  DevNode* node = findNodeByhDev(&devList, hDev);
  if (!node) {
    ULOGI("SKF_GetDynamicInfo:do not find dev node hDev:%#X,node count:%d", H(hDev), devList.count);
    return SAR_FAIL;
  }
  VolumeHold hold(node->drvNum);
  if (!hold.held()) return SAR_FILEERR;
  SelectDrive(node);
  ULOGD("SKF_GetDynamicInfo:keylen:%d", static_cast<int>(ulKeyLen));
  BYTE head[kHeadSize] = {};
  ULONG got = 0;
  ULONG rv = readDynamicInfoFile(kStoreName, 0, kHeadSize, head, &got);
  if (rv != SAR_OK) {
    ULOGE("[SKF_GetDynamicInfo]read head info failed");
    return rv;
  }
  int count = HeadCount(head);
  if (count > kMaxKeys) {
    ULOGE("[SKF_GetDynamicInfo]key num[%d] over limit!", count);
    return SAR_FAIL;
  }
  for (int i = 0; i < count; i++) {
    if (KeyMatches(head + kKeySlot * (i + 1), pbKey, ulKeyLen)) {
      ULONG len = 0;
      rv = readDynamicInfoFile(kStoreName, ValueOffset(i), kValueSlot, pbValue, &len);
      ULOGI("[SKF_GetDynamicInfo]Get key value,rv:%#X", rv);
      return rv;
    }
  }
  ULOGE("[SKF_GetDynamicInfo]Do not find key");
  return SAR_FAIL;
}
