// Device enumeration, connection and applications.
#include <cstring>
#include <mutex>
#include <vector>

#include "adaptor.h"
#include "skf_common.h"
#include "ukey_log.h"

using namespace ukey;

namespace {

constexpr uint32_t kBlankCheckSectors = 64;

// A key counts as blank only when its first sectors hold nothing: a damaged file system on a
// used key is never formatted away.
bool DataAreaBlank(int drv) {
  std::vector<uint8_t> buf(kBlankCheckSectors * 512);
  if (adaptor_device_read(drv, buf.data(), 0, kBlankCheckSectors) != 0) return false;
  for (uint8_t b : buf) {
    if (b) return false;
  }
  return true;
}

void FreeNode(DevNode* node, bool linked) {
  if (!node) return;
  if (linked) lstDelete(&devList, &node->links);
  delete node;
}

}  // namespace

ULONG SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  std::lock_guard<std::mutex> guard(apiLock);
  ULOGI("UKEY SDK Version:%s,subVersion:%s ,tag:%s, compile data:%s,time:%s ", "1.9.8", "B5",
        "sigle-multi-application", __DATE__, __TIME__);
  if (skfReady.load() != 1) {
    SKF_Interface* skf = SKF_Interface::Instance();
    if (!skf->LoadLib()) {
      ULOGE("load skf library failed!");
      return SAR_FAIL;
    }
    ULOGI("get skf instance succ:%p", static_cast<void*>(skf));
    lstInit(&devList);
    skfReady.store(1);
  }
  if (pulSize) ULOGI("SKF_EnumDev:input buffer len:%u", *pulSize);
  ULONG rv = VENDOR(SKF_EnumDev, bPresent, szNameList, pulSize);
  if (rv != SAR_OK) {
    ULOGE(" SKF_EnumDev failed:%#x", rv);
    return rv;
  }
  ULOGI("SKF_EnumDev succ,len:%d", pulSize ? static_cast<int>(*pulSize) : 0);
  if (pulSize && *pulSize > 2 && szNameList) {
    std::vector<std::string> names;
    for (ULONG i = 0; i < *pulSize && szNameList[i];) {
      size_t n = strnlen(szNameList + i, *pulSize - i);
      names.emplace_back(szNameList + i, n);
      i += static_cast<ULONG>(n) + 1;
    }
    ULOGI("[SKF_EnumDev]device count :%d", static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size() && i < 10; i++) ULOGI("device(%d):%s", static_cast<int>(i), names[i].c_str());
  }
  return rv;
}

ULONG SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!szName || !szName[0]) return SAR_INVALIDPARAMERR;
  if (!phDev) return SAR_INVALIDPARAMERR;  // the handle is the connection's only result
  // The registry keeps 31 characters: a longer name would never be found again.
  if (std::strlen(szName) >= kNameSize) return SAR_NAMELENERR;
  std::lock_guard<std::mutex> guard(apiLock);
  ULOGI("device(%s) now is connecting..., dev node count:%d", szName, devList.count);
  // A drive that is open already belongs to a live connection: a refused connect leaves it open.
  const bool driveWasOpen = hal_device_known(szName);
  uint32_t halRv = hal_device_open(szName);
  ULONG rv = SAR_OK;
  DevNode* node = nullptr;
  bool linked = false;
  char drv[8] = {};
  do {
    rv = VENDOR(SKF_ConnectDev, szName, phDev);
    if (rv != SAR_OK) {
      ULOGE("SKF_ConnectDev failed,rv:%#X", rv);
      break;
    }
    DEVINFO info{};
    rv = VENDOR(SKF_GetDevInfo, *phDev, &info);
    if (rv != SAR_OK) {
      ULOGE("SKF_GetDevInfo failed,rv:%#X", rv);
      VENDOR(SKF_DisConnectDev, *phDev);
      break;
    }
    ULOGI("SKF_ConnectDev,device SN: %.32s ", info.SerialNumber);
    node = findNodeByDevName(&devList, szName);
    if (node) {
      linked = true;
      ULOGW("device(%s) node already exist,it was not correctly disconnected after the last use,list count:%d,drv:%d",
            szName, devList.count, node->drvNum);
      std::memset(node->apps, 0, sizeof node->apps);
      node->hDev = *phDev;
      std::snprintf(drv, sizeof drv, "%d:", node->drvNum);
      std::memset(&node->fs, 0, sizeof node->fs);
      std::memset(node->mkfsWork, 0, sizeof node->mkfsWork);
    } else {
      int num = findAvaliableDrvNum(&devList, drv);
      bool ok = num >= 0;
      if (ok) {
        ULOGI("findAvaliableDrvNum succ,drv:%d,now bind drvby devname %s", num, szName);
        if (hal_bindDrvByDevName(szName, num) != 0) {
          ULOGI("bindDrvByDevName failed ,drv:%s", drv);
          ok = false;
        }
      }
      if (ok) {
        ULOGI("findAvaliableDrvNum succ,drv:%d,now add dev node", num);
        node = devListAddNode(&devList);
        if (!node) {
          ULOGI("devListAddNode failed ,drv:%s", drv);
          ok = false;
        } else {
          linked = true;
          ULOGI("devListAddNode succ ,drv:%s,node count:%d", drv, devList.count);
          std::snprintf(node->devName, sizeof node->devName, "%s", szName);
          node->drvNum = static_cast<int8_t>(num);
          node->hDev = *phDev;
        }
      }
      if (!ok) {
        ULOGE("list node add failed!");
        VENDOR(SKF_DisConnectDev, *phDev);
        rv = SAR_FAIL;
        break;
      }
    }
    // Mounting, the blank check and formatting as one operation on the key.
    VolumeHold hold(node->drvNum);
    FRESULT fr = f_mount(&node->fs, drv, 1);
    ULOGI("f_mount res:%d ,drv:%s,device:%s ", fr, drv, szName);
    if (fr == FR_OK) {
      rv = SAR_OK;
      break;
    }
    ULOGE("f_mount failed,res:%d,drv:%s,device:%s", fr, drv, szName);
    bool failed = true;
    if (fr == FR_NO_FILESYSTEM) {
      ULOGE("drv %s do not find file system in device %s", drv, szName);
      char apps[256] = {};
      ULONG size = sizeof apps;
      ULONG erv = VENDOR(SKF_EnumApplication, *phDev, apps, &size);
      if (erv != SAR_OK) {
        ULOGE("[connectdev]EnumApplication failed,rv:%#X,drv:%s,device:%s", erv, drv, szName);
        VENDOR(SKF_DisConnectDev, *phDev);
        f_mount(nullptr, drv, 0);
        rv = erv;
        break;
      }
      int count = 1;
      for (size_t i = 0; i + 1 < sizeof apps && !(apps[i] == 0 && apps[i + 1] == 0); i++) {
        if (apps[i] == 0 && apps[i + 1] != 0) count++;
      }
      ULOGI("EnumApplication succ,appCount:%d ", count);
      if (count >= 2) {
        ULOGE("this is an old SE card,but f_mount failed,please check SE card! ");
      } else if (!DataAreaBlank(node->drvNum)) {
        ULOGE("drv %s of device %s holds data but no file system: not formatted", drv, szName);
      } else {
        ULOGI("this is a new SE card,now start mkfs,drv:%s,device:%s", drv, szName);
        fr = f_mkfs(drv, nullptr, node->mkfsWork, sizeof node->mkfsWork);
        if (fr != FR_OK) {
          ULOGW("f_mkfs failed:%d,drv:%s,device:%s", fr, drv, szName);
        } else {
          fr = f_mount(&node->fs, drv, 1);
          ULOGI("f_mount after f_mkfs, res:%d ,drv:%s", fr, drv);
          failed = fr != FR_OK;
        }
      }
    }
    if (failed) {
      VENDOR(SKF_DisConnectDev, *phDev);
      f_mount(nullptr, drv, 0);
      rv = SAR_FAIL;
    } else {
      rv = SAR_OK;
    }
  } while (false);
  ULOGI("SKF_ConnectDev: %#x", rv);
  if (rv != SAR_OK) {
    FreeNode(node, linked);
    if (halRv == 0 && !driveWasOpen) hal_device_close(szName);
  }
  ULOGI("SKF_ConnectDev %s end!", szName);
  return rv;
}

ULONG SKF_DisConnectDev(DEVHANDLE hDev) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hDev) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> guard(apiLock);
  ULOGI("disconnect device,hdev:%#x, list count:%d ", H(hDev), devList.count);
  ULONG rv;
  DevNode* node = findNodeByhDev(&devList, hDev);
  if (!node) {
    ULOGW("[SKF_DisConnectDev]do not find device with input devhandle:%p", hDev);
    rv = SAR_FAIL;
  } else {
    rv = VENDOR(SKF_DisConnectDev, hDev);
    std::string drv = DriveText(node);
    ULOGI("start f_umount drv:%s", drv.c_str());
    FRESULT fr = f_mount(nullptr, drv.c_str(), 0);
    if (fr != FR_OK) ULOGW("f_umount err:%d ,drv:%s ", fr, drv.c_str());
    hal_device_close(node->devName);
    ULOGI("[SKF_DisConnectDev]Close devive:%s succ", node->devName);
    FreeNode(node, true);
    ULOGI("DisConnectDev succ !");
  }
  ULOGI("SKF_DisConnectDev res:%#x,devnode count:%d ", rv, devList.count);
  return rv;
}

ULONG SKF_CreateApplication(DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin, DWORD dwAdminPinRetryCount,
                            LPSTR szUserPin, DWORD dwUserPinRetryCount, DWORD dwCreateFileRights,
                            HAPPLICATION* phApplication) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hDev || !szAppName || !szAdminPin || !szUserPin) return SAR_INVALIDPARAMERR;
  // Longer names would share a slot, and so the volume files, with another application.
  if (std::strlen(szAppName) >= kNameSize) return SAR_NAMELENERR;
  std::lock_guard<std::mutex> guard(apiLock);
  ULOGI("SKF_CreateApplication: %s ,input retry times:%u", szAppName, dwUserPinRetryCount);
  HAPPLICATION created = nullptr;
  HAPPLICATION* out = phApplication ? phApplication : &created;
  ULONG rv = VENDOR(SKF_CreateApplication, hDev, szAppName, szAdminPin, dwAdminPinRetryCount, szUserPin,
                    dwUserPinRetryCount, dwCreateFileRights, out);
  if (rv == SAR_OK) {
    DevNode* node = findNodeByhDev(&devList, hDev);
    if (node && addAppInfoToNode(node, *out, szAppName) != 0) {
      ULOGE("addAppInfoToNode failed,application %s,hDev:%#X", szAppName, H(hDev));
      VENDOR(SKF_CloseApplication, *out);
      VENDOR(SKF_DeleteApplication, hDev, szAppName);
      rv = SAR_FAIL;
    } else if (node) {
      // A new application has no assist file yet: it names its files as the key does now (so
      // that a multi-application key's applications are set up through these exports).
      node->apps[getAppIndexByAppName(node, szAppName)].multi = node->multiAppMode;
    }
  } else if (rv == SAR_APPLICATION_EXISTS) {
    ULOGE("CreateApplication %s failed,application already exist!", szAppName);
  }
  ULOGI("SKF_CreateApplication:%s ,rv:%#X,happ:%#x", szAppName, rv, phApplication ? H(*phApplication) : 0u);
  return rv;
}

ULONG SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION* phApplication) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hDev || !szAppName) return SAR_INVALIDPARAMERR;
  if (std::strlen(szAppName) >= kNameSize) return SAR_NAMELENERR;
  ULOGE("[SKF_OpenApplication]hDev %#X,szAppName:%s ", H(hDev), szAppName);
  std::lock_guard<std::mutex> guard(apiLock);
  HAPPLICATION opened = nullptr;
  HAPPLICATION* out = phApplication ? phApplication : &opened;
  ULONG rv = VENDOR(SKF_OpenApplication, hDev, szAppName, out);
  do {
    if (rv != SAR_OK) {
      ULOGE("[SKF_OpenApplication] %s failed,hDev:%#X ", szAppName, H(hDev));
      break;
    }
    DevNode* node = findNodeByhDev(&devList, hDev);
    if (!node) {
      ULOGE("[SKF_OpenApplication]do not find node by hdev %#X in list,node count:%d", H(hDev), devList.count);
      VENDOR(SKF_CloseApplication, *out);
      rv = SAR_FAIL;
      break;
    }
    if (addAppInfoToNode(node, *out, szAppName) != 0) {
      ULOGE("SKF_OpenApplication:Add app %s info to list failed,application num over limited,node count:%d",
            szAppName, devList.count);
      VENDOR(SKF_CloseApplication, *out);
      rv = SAR_FAIL;
      break;
    }
    ULOGI("SKF_OpenApplication:Add app %s info to list succ,hApp:%#X,node count:%d", szAppName, H(*out),
          devList.count);
    AppSlot& slot = node->apps[getAppIndexByAppName(node, szAppName)];
    BYTE assist[4] = {};
    ULONG len = 4;
    char assistName[] = "fillkey.bin";
    ULONG arv = VENDOR(SKF_ReadFile, *out, assistName, 0, 1, assist, &len);
    if (arv != SAR_OK) {
      ULOGE("[SKF_OpenApplication]read assist file %s failed:%#X!", assistName, arv);
      node->multiAppMode = 0;
      slot.multi = 0;
      rv = SAR_OK;
      break;
    }
    ULOGI("[SKF_OpenApplication]read assit file succ");
    VolumeHold hold(node->drvNum);
    SelectDrive(node);
    char keyFile[80];
    std::snprintf(keyFile, sizeof keyFile, "%s_%s", szAppName, assistName);
    FIL f;
    FRESULT fr = hold.held() ? f_open(&f, keyFile, FA_READ) : FR_NOT_READY;
    if (fr != FR_OK) {
      VENDOR(SKF_CloseApplication, *out);
      ULOGE("[SKF_OpenApplication]read key file %s failed,ret:%d", keyFile, fr);
      // The closed handle must not stay in the slot, where a reused value would find it.
      int idx = getAppIndexByAppName(node, szAppName);
      if (idx >= 0) std::memset(&node->apps[idx], 0, sizeof node->apps[idx]);
      rv = SAR_FAIL;
      break;
    }
    f_close(&f);
    ULOGI("[SKF_OpenApplication]read key file %s succ", keyFile);
    node->multiAppMode = 1;
    slot.multi = 1;
    rv = SAR_OK;
  } while (false);
  ULOGI("[SKF_OpenApplication]application:%s,rv:%#x,app handle:%#x", szAppName, rv, H(*out));
  return rv;
}

ULONG SKF_CloseApplication(HAPPLICATION hApplication) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hApplication) return SAR_INVALIDPARAMERR;
  ULONG rv;
  {
    std::lock_guard<std::mutex> guard(apiLock);
    rv = VENDOR(SKF_CloseApplication, hApplication);
    if (rv != SAR_OK) {
      ULOGE("SKF_CloseApplication failed,rv: %#x", rv);
    } else {
      int slot = -1;
      DevNode* node = findNodeByhApp(&devList, hApplication, &slot);
      if (node) {
        ULOGE("SKF_CloseApplication find node succ");
        std::memset(&node->apps[slot], 0, sizeof node->apps[slot]);
      }
    }
  }
  ULOGI("[SKF_CloseApplication]rv:%#x", rv);
  return rv;
}

ULONG SKF_DeleteApplication(DEVHANDLE hDev, LPSTR szAppName) {
  if (!Ready()) return SAR_NOTINITIALIZEERR;
  if (!hDev || !szAppName) return SAR_INVALIDPARAMERR;
  ULOGI("SKF_DeleteApplication: input hDev:%#X,app name:%s,devlist count:%d", H(hDev), szAppName, devList.count);
  std::lock_guard<std::mutex> guard(apiLock);
  DevNode* node = findNodeByhDev(&devList, hDev);
  if (!node) {
    ULOGE("SKF_DeleteApplication: do not find hDev %#X in list,node count:%d", H(hDev), devList.count);
  } else {
    int idx = getAppIndexByAppName(node, szAppName);
    if (idx < 0) {
      ULOGW("SKF_DeleteApplication: do not find app %s in list,node count:%d", szAppName, devList.count);
    } else {
      std::memset(&node->apps[idx], 0, sizeof node->apps[idx]);
      ULOGI("SKF_DeleteApplication: delete %s,index:%d ", szAppName, idx);
    }
  }
  ULONG rv = VENDOR(SKF_DeleteApplication, hDev, szAppName);
  ULOGI("SKF_DeleteApplication: hDev %#X ,app name: %s,rv:%#X ", H(hDev), szAppName, rv);
  return rv;
}
