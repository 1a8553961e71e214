// The FAT module's disk functions over the key volume glue.
#include "diskio.h"

#include "adaptor.h"
#include "ukey_log.h"

using namespace ukey;

// "Not initialised" when another handle may have written the key since this process last read it:
// the FAT module then reads the volume again instead of trusting its copy.
DSTATUS disk_status(BYTE pdrv) {
  if (pdrv > 9) return STA_NODISK;
  return adaptor_volume_changed(pdrv) ? STA_NOINIT : 0;
}

DSTATUS disk_initialize(BYTE pdrv) {
  ULOGD("disk_initialize pdrv:%d", pdrv);
  if (pdrv > 9) return STA_NODISK;
  BYTE sector[512];
  if (adaptor_device_read(pdrv, sector, 0, 1) != 0) return STA_NODISK;
  adaptor_volume_was_read(pdrv);
  ULOGI("disk_initialize: the last two byte is :byte[0]:%0x,byte[1]:%0x", sector[510], sector[511]);
  return 0;
}

DRESULT disk_read(BYTE pdrv, BYTE* buff, LBA_t sector, UINT count) {
  if (pdrv > 9) {
    ULOGE("disk_read default err");
    return RES_PARERR;
  }
  int res = adaptor_device_read(pdrv, buff, sector, count);
  if (res != 0) {
    ULOGE("adaptor_device_read err: res:%d,sector:%u,count:%u", res, sector, count);
    return RES_ERROR;
  }
  return RES_OK;
}

DRESULT disk_write(BYTE pdrv, const BYTE* buff, LBA_t sector, UINT count) {
  if (pdrv > 9) return RES_PARERR;
  int ret = adaptor_device_write(pdrv, buff, sector, count);
  if (ret != 0) {
    ULOGE("adaptor_device_write err: ret:%d,sector:%u,count:%u", ret, sector, count);
    return RES_ERROR;
  }
  return RES_OK;
}

DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff) {
  ULOGV("disk_ioctl: pdrv:%d ,cmd:%d\n", pdrv, cmd);
  if (pdrv > 9) return RES_ERROR;
  switch (cmd) {
    case CTRL_SYNC:
      return RES_OK;
    case GET_SECTOR_COUNT: {
      uint32_t cap = hal_get_capacity(pdrv);
      if (cap == 0) return RES_ERROR;
      *static_cast<LBA_t*>(buff) = cap;
      ULOGI("hal_get_capacity:%u \n", cap);
      return RES_OK;
    }
    case GET_SECTOR_SIZE:
      *static_cast<WORD*>(buff) = 512;
      ULOGI("GET_SECTOR_SIZE:%d", 512);
      return RES_OK;
    case GET_BLOCK_SIZE:
      *static_cast<DWORD*>(buff) = 1;
      ULOGI("GET_BLOCK_SIZE:%d", 1);
      return RES_OK;
    default:
      return RES_ERROR;
  }
}
