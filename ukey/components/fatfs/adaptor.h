// Binds the FAT module's disk functions to the SK device functions: a list of open, logged-in
// keys by device name, each bound to a FAT drive number 0-9.
//
// Threading: drvListLock guards the list; the SK calls of a transfer run outside it, under the
// key's own device lock. Callers of open, bind and close hold apiLock.
#pragma once

#include <cstdint>
#include <mutex>

#include "PlovkSkfUkey.h"
#include "devlist.h"

namespace ukey {

struct DrvNode {
  Node links;
  SK_HANDLE skHandle;
  uint8_t drvNum;
  char devName[32];  // a 32-character name fills it without a zero
  uint32_t capacity;
};

extern NodeList drvList;
extern std::mutex drvListLock;

int hal_device_init();
uint32_t hal_device_open(const char* devName);
int hal_bindDrvByDevName(const char* devName, int drvNum);
uint32_t hal_device_close(const char* devName);
int addDrvNodeToList(NodeList* list, const char* devName, SK_HANDLE skHandle, uint32_t capacity);
int delDrvNodeFromList(const char* devName, SK_HANDLE* skHandle);
SK_HANDLE getHdevByDrv(int drvNum);
uint32_t hal_get_capacity(int drvNum);
int adaptor_device_read(int drv, uint8_t* buffer, uint32_t sector, uint32_t count);
int adaptor_device_write(int drv, const uint8_t* buffer, uint32_t sector, uint32_t count);
// Device names whose login failed in this process; such keys are not tried again.
void hal_forget_login_failures();

}  // namespace ukey
