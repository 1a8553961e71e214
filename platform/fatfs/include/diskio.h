// The disk functions that the FAT module calls; the module's user supplies them.
#pragma once

#include "ff.h"

using DSTATUS = BYTE;

constexpr DSTATUS STA_NOINIT = 0x01;  // drive not initialised
constexpr DSTATUS STA_NODISK = 0x02;  // no medium
constexpr DSTATUS STA_PROTECT = 0x04; // write protected

enum DRESULT {
  RES_OK = 0,     // succeeded
  RES_ERROR = 1,  // read/write error
  RES_WRPRT = 2,  // write protected
  RES_NOTRDY = 3, // not ready
  RES_PARERR = 4, // invalid parameter
};

// disk_ioctl commands.
constexpr BYTE CTRL_SYNC = 0;
constexpr BYTE GET_SECTOR_COUNT = 1;  // LBA_t
constexpr BYTE GET_SECTOR_SIZE = 2;   // WORD
constexpr BYTE GET_BLOCK_SIZE = 3;    // DWORD, erase block in sectors

DSTATUS disk_status(BYTE pdrv);
DSTATUS disk_initialize(BYTE pdrv);
DRESULT disk_read(BYTE pdrv, BYTE* buff, LBA_t sector, UINT count);
DRESULT disk_write(BYTE pdrv, const BYTE* buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff);
