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
// Whether a drive node of the name is open.
bool hal_device_known(const char* devName);

// Holds the key's device lock of a drive for the whole of one volume operation, so that no other
// process's transfers come between its reads and writes. When another handle may have written
// the key since this process last held it, the drive counts as changed (disk_status answers "not
// initialised") and the FAT module reads the volume again on its next call. While it is held, a
// sector read again comes from memory (no other program can change it). Without a drive node
// nothing is held and the operation fails at its first transfer; held() is false only when the
// lock could not be had in time.
class VolumeHold {
 public:
  explicit VolumeHold(int drv);
  ~VolumeHold();
  VolumeHold(const VolumeHold&) = delete;
  VolumeHold& operator=(const VolumeHold&) = delete;
  bool held() const { return ok_; }

 private:
  SK_HANDLE handle_ = nullptr;
  int drv_ = -1;
  bool ok_ = true;
};
// Whether the drive's volume must be read again before it is used; cleared by disk_initialize.
bool adaptor_volume_changed(int drv);
void adaptor_volume_was_read(int drv);

// Whether the volume has room for the file to reach `end` bytes: the clusters it lacks are free.
// A file cannot pass 4 GiB - 1 on FAT. Reads the FAT from the key, so the FAT module must hold no
// unwritten FAT sector (call it before the file is changed).
bool adaptor_volume_can_hold(const FIL* file, uint64_t end);

}  // namespace ukey
