// Application files kept on the key's FAT volume.
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "adaptor.h"
#include "skf_common.h"
#include "ukey_log.h"

using namespace ukey;

namespace {

constexpr BYTE kMarker[2] = {0x01, 0x00};

constexpr const char* kKeyFileSuffix = "_fillkey.bin";

struct Target {
  DevNode* node = nullptr;
  int slot = -1;
  std::string name;  // volume file name
  std::string drv;
  std::optional<VolumeHold> hold;  // the key's device lock, for the whole call
  // Each application keeps the mode its opening found: another application opened later on the
  // same key does not move its files.
  bool multi() const { return node->apps[slot].multi == 1; }
  const char* app() const { return node->apps[slot].name; }
};

// Finds the device and application of the handle, composes the volume name, takes the key's
// device lock and selects the drive. SAR_FAIL without a node; SAR_INVALIDPARAMERR for a name the
// volume would not keep as given (a path, a refused character, a trailing dot or space);
// SAR_NAMELENERR for a composed name beyond 63 characters (cutting would make two files one);
// SAR_FILEERR when the key's lock cannot be had.
ULONG Start(HAPPLICATION hApp, const char* fileName, Target* t) {
  t->node = findNodeByhApp(&devList, hApp, &t->slot);
  if (!t->node) return SAR_FAIL;
  if (!PlainFileName(fileName)) return SAR_INVALIDPARAMERR;
  t->name = t->multi() ? std::string(t->app()) + "_" + fileName : std::string(fileName);
  if (t->name.size() > kMaxVolumeName) return SAR_NAMELENERR;
  if (!PlainFileName(t->name.c_str())) return SAR_INVALIDPARAMERR;  // the application's name
  t->drv = DriveText(t->node);
  t->hold.emplace(t->node->drvNum);
  if (!t->hold->held()) return SAR_FILEERR;
  SelectDrive(t->node);
  return SAR_OK;
}

// Whether the volume file of the composed name is another's, as the volume compares names (case
// folded, 8.3 aliases): a file it finds under another spelling ("CFG" for "cfg", "B_cfg" for
// application "b"), or a name inside the prefix of another multi-application application, whose
// key file shows it ("A_B_x" is application "A_B"'s file "x", never application "A"'s "B_x").
bool OthersFile(const Target& t) {
  const size_t own = t.multi() ? std::strlen(t.app()) + 1 : 0;
  FILINFO info;
  for (size_t i = t.name.find('_', own); i != std::string::npos; i = t.name.find('_', i + 1)) {
    if (i == 0) continue;
    const std::string keyFile = t.name.substr(0, i) + kKeyFileSuffix;
    if (f_stat(keyFile.c_str(), &info) == FR_OK) {
      ULOGW("file %s lies in the name space of application %s", t.name.c_str(), t.name.substr(0, i).c_str());
      return true;
    }
  }
  if (f_stat(t.name.c_str(), &info) != FR_OK) return false;
  if (std::strcmp(info.fname, t.name.c_str()) == 0) return false;
  ULOGW("file %s is on the volume as %s", t.name.c_str(), info.fname);
  return true;
}

// Names that can only be a path, never a file of the volume's root.
bool PathLike(const char* name) {
  return !*name || std::strcmp(name, ".") == 0 || std::strstr(name, "..") || std::strpbrk(name, ":/\\");
}

}  // namespace

ULONG SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize, ULONG ulReadRights,
                     ULONG ulWriteRights) {
  (void)ulFileSize;
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hApplication || !szFileName) return SAR_INVALIDPARAMERR;
  ULONG rv;
  {
    std::lock_guard<std::mutex> guard(apiLock);
    ULOGI("[SKF_CreateFile]file %s,hApp:%#X", szFileName, H(hApplication));
    Target t;
    rv = Start(hApplication, szFileName, &t);
    if (rv == SAR_FAIL) ULOGE("[SKF_CreateFile]do not find node by hApp,node count:%d", devList.count);
    while (rv == SAR_OK) {
      // Nothing is made for a name whose volume file is another's: neither the marker nor the file.
      // In multi mode a volume file without this application's marker is not its own either.
      bool taken = OthersFile(t);
      if (!taken && t.multi() && f_stat(t.name.c_str(), nullptr) == FR_OK) {
        FILEATTRIBUTE info{};
        taken = VENDOR(SKF_GetFileInfo, hApplication, szFileName, &info) != SAR_OK;
      }
      if (taken) {
        ULOGE("[SKF_CreateFile]volume file %s is not the application's, drv:%s", t.name.c_str(), t.drv.c_str());
        rv = SAR_FILE_ALREADY_EXIST;
        break;
      }
      if (t.multi()) {
        rv = VENDOR(SKF_CreateFile, hApplication, szFileName, 10, ulReadRights, ulWriteRights);
        if (rv != SAR_OK && rv != SAR_FILE_ALREADY_EXIST) {
          ULOGE("SKF_CreateFile %s failed,,rv:%#X", szFileName, rv);
          break;
        }
        rv = SAR_OK;
      }
      FIL f;
      FRESULT fr = f_open(&f, t.name.c_str(), FA_CREATE_ALWAYS | FA_READ | FA_WRITE);
      if (fr != FR_OK) {
        ULOGE("[SKF_CreateFile]f_open failed:%d,file:%s drv:%s ,device:%s", fr, t.name.c_str(), t.drv.c_str(),
              t.node->devName);
      } else {
        fr = f_close(&f);
        if (fr != FR_OK) {
          ULOGI("[SKF_CreateFile] file close failed:%d,file:%s drv:%s ,device:%s", fr, t.name.c_str(), t.drv.c_str(),
                t.node->devName);
        }
      }
      if (fr != FR_OK) {
        // Undone as SKF_DeleteFile deletes: the volume file first, the marker only once the file is
        // gone, so a file the volume keeps is still named by the marker and a retry can finish.
        const FRESULT ur = f_unlink(t.name.c_str());
        if (ur != FR_OK && ur != FR_NO_FILE)
          ULOGE("[SKF_CreateFile]f_unlink failed:%d,file:%s drv:%s ,marker kept", ur, t.name.c_str(), t.drv.c_str());
        else if (t.multi())
          VENDOR(SKF_DeleteFile, hApplication, szFileName);
        rv = SAR_FILEERR;
        break;
      }
      ULOGI("create file %s success,drv:%s ,device:%s", t.name.c_str(), t.drv.c_str(), t.node->devName);
      break;
    }
  }
  ULOGI("[SKF_CreateFile] %s res:%#X", szFileName, rv);
  return rv;
}

ULONG SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hApplication || !szFileName) return SAR_INVALIDPARAMERR;
  ULOGE("[SKF_DeleteFile]file:%s,hApp:%#X", szFileName, H(hApplication));
  ULONG rv;
  {
    std::lock_guard<std::mutex> guard(apiLock);
    Target t;
    rv = Start(hApplication, szFileName, &t);
    if (rv == SAR_FAIL) ULOGE("[SKF_DeleteFile]do not find node by hApp %#X", H(hApplication));
    // A marker whose name the volume cannot hold (left by an older release) names no volume file:
    // the marker alone goes, so that the name is not stuck for good.
    const bool markerOnly = rv == SAR_INVALIDPARAMERR && !PathLike(szFileName) && t.multi();
    if (markerOnly) {
      FILEATTRIBUTE info{};
      rv = VENDOR(SKF_GetFileInfo, hApplication, szFileName, &info);
      if (rv == SAR_OK) rv = VENDOR(SKF_DeleteFile, hApplication, szFileName);
      ULOGI("[SKF_DeleteFile]marker only, the volume has no file of the name, rv:%#X", rv);
    }
    while (rv == SAR_OK && !markerOnly) {
      // Multi mode: the volume file goes first and the vendor marker last, so that whatever step
      // fails, the marker still names the file and a retry finishes the delete. A name without a
      // marker is not this application's file: the volume is left alone.
      if (t.multi()) {
        FILEATTRIBUTE info{};
        rv = VENDOR(SKF_GetFileInfo, hApplication, szFileName, &info);
        if (rv != SAR_OK) {
          ULOGE("[SKF_DeleteFile]no file of the application,hApp:%#X,rv:%#X ", H(hApplication), rv);
          break;
        }
        ULOGI("[SKF_DeleteFile]application:%s,try to delete file1:%s, drv:%s ", t.app(), t.name.c_str(), t.drv.c_str());
      } else {
        ULOGI("[SKF_DeleteFile]application:%s,try to delete sigle file:%s, drv:%s ", t.app(), t.name.c_str(),
              t.drv.c_str());
      }
      // Another's volume file is left alone: this name's marker is all there is to delete.
      const bool others = OthersFile(t);
      // A file already gone from the volume (an earlier try whose marker delete failed) counts as
      // deleted; one that stays there is not reported as deleted.
      FRESULT fr = others ? FR_NO_FILE : f_unlink(t.name.c_str());
      if (fr != FR_OK && fr != FR_NO_FILE) {
        ULOGE("[SKF_DeleteFile]f_unlink  file %s failed:%d,drv:%s ", t.name.c_str(), fr, t.drv.c_str());
        rv = SAR_FILEERR;
        break;
      }
      ULOGI("[SKF_DeleteFile]application:%s,try to delete file2:%s, drv:%s", t.app(), t.name.c_str(), t.drv.c_str());
      if (t.multi()) {
        rv = VENDOR(SKF_DeleteFile, hApplication, szFileName);
        if (rv != SAR_OK) ULOGE("[SKF_DeleteFile]delete file failed,hApp:%#X,rv:%#X ", H(hApplication), rv);
      }
      break;
    }
  }
  ULOGI("[SKF_DeleteFile]file:%s res:%#X", szFileName, rv);
  return rv;
}

ULONG SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize, BYTE* pbOutData,
                   ULONG* pulOutLen) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hApplication || !szFileName || !pbOutData) return SAR_INVALIDPARAMERR;
  ULONG rv;
  {
    std::lock_guard<std::mutex> guard(apiLock);
    ULOGI("[SKF_ReadFile]file:%s,hApp %#X,offset:%u,size:%u", szFileName, H(hApplication), ulOffset, ulSize);
    Target t;
    rv = Start(hApplication, szFileName, &t);
    if (rv == SAR_FAIL) ULOGE("[SKF_ReadFile]do not find node by hApp %#X,node count:%d", H(hApplication), devList.count);
    while (rv == SAR_OK) {
      ULOGI("[SKF_ReadFile]change drv succ! ");
      if (OthersFile(t)) {
        rv = SAR_FILE_NOT_EXIST;
        break;
      }
      if (t.multi()) {
        BYTE assist[4] = {};
        ULONG len = 2;
        rv = VENDOR(SKF_ReadFile, hApplication, szFileName, 0, 1, assist, &len);
        if (rv != SAR_OK) {
          ULOGE("[SKF_ReadFile]read assist file failed,rv:%#X ,hApp %#X", rv, H(hApplication));
          break;
        }
        ULOGI("[SKF_ReadFile]app name:%s, drv:%s, device:%s ", t.app(), t.drv.c_str(), t.node->devName);
      } else {
        ULOGI("[SKF_ReadFile]drv:%s ,device:%s ", t.drv.c_str(), t.node->devName);
      }
      ULOGI("[SKF_ReadFile]fopen start,name:%s,offset:%u,size:%u ", t.name.c_str(), ulOffset, ulSize);
      FIL f;
      FRESULT fr = f_open(&f, t.name.c_str(), FA_READ);
      if (fr != FR_OK) {
        ULOGE("[SKF_ReadFile]:f_open failed:%d,drv:%d,device:%s", fr, t.node->drvNum, t.node->devName);
        if (fr == FR_NO_FILE) {
          ULOGE("[SKF_ReadFile]fopen failed,file not exist!");
          rv = SAR_FILE_NOT_EXIST;
        } else {
          rv = SAR_FILEERR;
        }
        break;
      }
      if (ulOffset != 0) {
        fr = f_lseek(&f, ulOffset);
        if (fr != FR_OK) {
          ULOGE("[SKF_ReadFile]:file_seek failed:%d", fr);
          f_close(&f);
          rv = SAR_FILEERR;
          break;
        }
      }
      UINT br = 0;
      fr = f_read(&f, pbOutData, ulSize, &br);
      if (fr != FR_OK) {
        ULOGE("[SKF_ReadFile]read %s failed:%d", t.name.c_str(), fr);
        f_close(&f);
        rv = SAR_FILEERR;
        break;
      }
      if (pulOutLen) *pulOutLen = br;
      fr = f_close(&f);
      if (fr != FR_OK) {
        ULOGE("[SKF_ReadFile]f_close failed:%d", fr);
        rv = SAR_FILEERR;
        break;
      }
      // Only the size: file contents are key material.
      ULOGI("[SKF_ReadFile]file %s succ:len:%d", t.name.c_str(), static_cast<int>(br));
      rv = SAR_OK;
      break;
    }
  }
  ULOGI("[SKF_ReadFile]%s res:%#X", szFileName, rv);
  return rv;
}

ULONG SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, BYTE* pbData, ULONG ulSize) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hApplication || !szFileName || !pbData) return SAR_INVALIDPARAMERR;
  ULONG rv;
  {
    std::lock_guard<std::mutex> guard(apiLock);
    ULOGI("[SKF_WriteFile]file %s,hApp %#X,size:%u", szFileName, H(hApplication), ulSize);
    Target t;
    rv = Start(hApplication, szFileName, &t);
    if (rv == SAR_FAIL)
      ULOGE("[SKF_WriteFile]do not find node by hApp %#X,node count:%d", H(hApplication), devList.count);
    while (rv == SAR_OK) {
      if (OthersFile(t)) {
        rv = SAR_FILE_NOT_EXIST;
        break;
      }
      if (t.multi()) {
        BYTE marker[2] = {kMarker[0], kMarker[1]};
        rv = VENDOR(SKF_WriteFile, hApplication, szFileName, 0, marker, 2);
        if (rv != SAR_OK) {
          ULOGE("[SKF_WriteFile]write assist file failed ,hApp %#X", H(hApplication));
          break;
        }
      }
      ULOGI("[SKF_WriteFile]file:%s, drv:%s,device:%s", t.name.c_str(), t.drv.c_str(), t.node->devName);
      FIL f;
      FRESULT fr = f_open(&f, t.name.c_str(), FA_WRITE);
      if (fr != FR_OK) {
        ULOGE("[SKF_WriteFile]f_open failed:%d,device:%s ,drv:%d", fr, t.node->devName, t.node->drvNum);
        if (fr == FR_NO_FILE) {
          ULOGE("[SKF_WriteFile]file %s do not exist", t.name.c_str());
          rv = SAR_FILE_NOT_EXIST;
        } else {
          rv = SAR_FILEERR;
        }
        break;
      }
      // A write the volume has no room for is refused before the file grows: a seek far past the
      // end would otherwise fill the key and keep it full after the write failed.
      if (!adaptor_volume_can_hold(&f, static_cast<uint64_t>(ulOffset) + ulSize)) {
        ULOGE("[SKF_WriteFile]no room for %u bytes at offset %u,device:%s ,drv:%d", ulSize, ulOffset,
              t.node->devName, t.node->drvNum);
        f_close(&f);
        rv = SAR_FILEERR;
        break;
      }
      if (ulOffset != 0) {
        ULOGI("[SKF_WriteFile]start file_seek, offset:%u,device:%s ,drv:%d", ulOffset, t.node->devName,
              t.node->drvNum);
        fr = f_lseek(&f, ulOffset);
        if (fr != FR_OK) {
          ULOGE("write file :file_seek failed:%d", fr);
          f_close(&f);
          rv = SAR_FILEERR;
          break;
        }
      }
      UINT bw = 0;
      fr = f_write(&f, pbData, ulSize, &bw);
      if (fr != FR_OK || bw < ulSize) {
        ULOGE("[SKF_WriteFile]f_write failed:%d,device:%s ,drv:%d", fr, t.node->devName, t.node->drvNum);
        f_close(&f);
        rv = SAR_FILEERR;
        break;
      }
      ULOGI("[SKF_WriteFile]real write file len:%d,device:%s ,drv:%d", static_cast<int>(bw), t.node->devName,
            t.node->drvNum);
      fr = f_close(&f);
      if (fr != FR_OK) {
        ULOGE("[SKF_WriteFile]:f_close failed:%d!", fr);
        rv = SAR_FILEERR;
        break;
      }
      rv = SAR_OK;
      break;
    }
  }
  ULOGI("[SKF_WriteFile]file :%s,happ:%#x,rv:%#x", szFileName, H(hApplication), rv);
  return rv;
}

ULONG SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName, FILEATTRIBUTE* pFileInfo) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hApplication || !szFileName || !pFileInfo) return SAR_INVALIDPARAMERR;
  ULOGI("[SKF_GetFileInfo]hApp %#X,file:%s", H(hApplication), szFileName);
  ULONG rv;
  {
    std::lock_guard<std::mutex> guard(apiLock);
    Target t;
    rv = Start(hApplication, szFileName, &t);
    if (rv == SAR_FAIL)
      ULOGE("[SKF_GetFileInfo]do not find node by hApp %#X,node count:%d", H(hApplication), devList.count);
    while (rv == SAR_OK) {
      if (OthersFile(t)) {
        rv = SAR_FILE_NOT_EXIST;
        break;
      }
      if (t.multi()) {
        rv = VENDOR(SKF_GetFileInfo, hApplication, szFileName, pFileInfo);
        if (rv != SAR_OK) {
          ULOGE("[SKF_GetFileInfo] failed,rv %#X", rv);
          break;
        }
        ULOGI("[SKF_GetFileInfo] app  name:%s, drv:%s device:%s", t.app(), t.drv.c_str(), t.node->devName);
      }
      FIL f;
      FRESULT fr = f_open(&f, t.name.c_str(), FA_READ);
      if (fr != FR_OK) {
        if (fr == FR_NO_FILE) {
          ULOGE("[SKF_GetFileInfo]f_open failed file not exist");
          rv = SAR_FILE_NOT_EXIST;
        } else {
          ULOGE("[SKF_GetFileInfo]f_open failed:%d", fr);
          rv = SAR_FILEERR;
        }
        break;
      }
      pFileInfo->FileSize = f_size(&f);
      ULOGI("[SKF_GetFileInfo]:file_size:%u,device:%s ,drv:%d", pFileInfo->FileSize, t.node->devName, t.node->drvNum);
      fr = f_close(&f);
      if (fr != FR_OK) {
        ULOGE("[SKF_GetFileInfo]file close err:%d", fr);
        rv = SAR_FILEERR;
        break;
      }
      rv = SAR_OK;
      break;
    }
  }
  ULOGI("[SKF_GetFileInfo] %s rv:%#X", szFileName, rv);
  return rv;
}

ULONG SKF_DeleteDynamicFile(DEVHANDLE hDev, LPSTR szFileName) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!szFileName) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> guard(apiLock);
  DevNode* node = findNodeByhDev(&devList, hDev);
  if (!node) {
    ULOGI("SKF_DeleteDynamicFile:do not find dev node hDev:%#X,node count:%d", H(hDev), devList.count);
    return SAR_FAIL;
  }
  if (!PlainFileName(szFileName)) return SAR_INVALIDPARAMERR;
  VolumeHold hold(node->drvNum);
  if (!hold.held()) return SAR_FILEERR;
  SelectDrive(node);
  FRESULT fr = f_unlink(szFileName);
  if (fr != FR_OK) {
    ULOGE("[SKF_DeleteDynamicFile] f_unlink file %s failed:%d, drv:%d, device:%s", szFileName, fr, node->drvNum,
          node->devName);
    return SAR_FILEERR;
  }
  ULOGE("delete file %s succ,drv:%d,device:%s", szFileName, node->drvNum, node->devName);
  return SAR_OK;
}
