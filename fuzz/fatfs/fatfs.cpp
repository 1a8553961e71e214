// The FAT module over an in-memory disk holding the input as its image: mount, list every folder,
// read every file, then write, create, make a folder and delete, as the USB-key library does on a
// key whose volume anyone may have changed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "diskio.h"
#include "ff.h"

namespace {

constexpr size_t kMaxImage = 4u << 20;
std::vector<uint8_t> g_disk;

void Walk(const std::string& dir, int depth, std::vector<std::string>& files, int& budget) {
  if (depth > 4) return;
  DIR d;
  if (f_opendir(&d, dir.c_str()) != FR_OK) return;
  FILINFO fi;
  while (budget-- > 0 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
    const std::string name = fi.fname;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (fi.fattrib & AM_DIR) {
      Walk(path, depth + 1, files, budget);
    } else {
      files.push_back(path);
    }
  }
  f_closedir(&d);
}

void ReadAll(const std::string& path) {
  FIL f;
  if (f_open(&f, path.c_str(), FA_READ) != FR_OK) return;
  uint8_t buf[1536];
  UINT br = 0;
  for (int i = 0; i < 64; ++i) {
    if (f_read(&f, buf, sizeof buf, &br) != FR_OK || br == 0) break;
  }
  f_lseek(&f, f_size(&f) / 2);
  f_read(&f, buf, 100, &br);
  f_close(&f);
}

void AppendTo(const std::string& path) {
  FIL f;
  if (f_open(&f, path.c_str(), FA_OPEN_APPEND | FA_WRITE | FA_READ) != FR_OK) return;
  std::vector<uint8_t> data(2500, 0x5A);
  UINT bw = 0;
  f_write(&f, data.data(), static_cast<UINT>(data.size()), &bw);
  f_lseek(&f, 10);
  f_write(&f, data.data(), 600, &bw);
  f_close(&f);
}

}  // namespace

DSTATUS disk_status(BYTE pdrv) { return pdrv == 0 && !g_disk.empty() ? 0 : STA_NODISK; }
DSTATUS disk_initialize(BYTE pdrv) { return disk_status(pdrv); }
DRESULT disk_read(BYTE pdrv, BYTE* buff, LBA_t sector, UINT count) {
  if (disk_status(pdrv)) return RES_NOTRDY;
  const uint64_t at = uint64_t{sector} * FF_SS, n = uint64_t{count} * FF_SS;
  if (at + n > g_disk.size()) return RES_ERROR;
  std::memcpy(buff, g_disk.data() + at, n);
  return RES_OK;
}
DRESULT disk_write(BYTE pdrv, const BYTE* buff, LBA_t sector, UINT count) {
  if (disk_status(pdrv)) return RES_NOTRDY;
  const uint64_t at = uint64_t{sector} * FF_SS, n = uint64_t{count} * FF_SS;
  if (at + n > g_disk.size()) return RES_ERROR;
  std::memcpy(g_disk.data() + at, buff, n);
  return RES_OK;
}
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff) {
  if (disk_status(pdrv)) return RES_NOTRDY;
  switch (cmd) {
    case CTRL_SYNC:
      return RES_OK;
    case GET_SECTOR_COUNT:
      *static_cast<LBA_t*>(buff) = static_cast<LBA_t>(g_disk.size() / FF_SS);
      return RES_OK;
    case GET_SECTOR_SIZE:
      *static_cast<WORD*>(buff) = FF_SS;
      return RES_OK;
    case GET_BLOCK_SIZE:
      *static_cast<DWORD*>(buff) = 1;
      return RES_OK;
  }
  return RES_PARERR;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < FF_SS || size > kMaxImage) return 0;
  // Whole sectors only; the tail of a partial last sector is dropped.
  g_disk.assign(data, data + size / FF_SS * FF_SS);
  static FATFS vol;
  std::memset(&vol, 0, sizeof vol);
  if (f_mount(&vol, "0:", 1) == FR_OK) {
    std::vector<std::string> files;
    int budget = 200;
    Walk("0:", 0, files, budget);
    FILINFO fi;
    for (const auto& f : files) {
      f_stat(f.c_str(), &fi);
      ReadAll(f);
    }
    if (!files.empty()) {
      AppendTo(files.front());
      ReadAll(files.front());
    }
    FIL f;
    if (f_open(&f, "0:/fuzz new file.txt", FA_CREATE_ALWAYS | FA_WRITE) == FR_OK) {
      std::vector<uint8_t> d(3000, 0x33);
      UINT bw = 0;
      f_write(&f, d.data(), static_cast<UINT>(d.size()), &bw);
      f_close(&f);
    }
    f_mkdir("0:/NEWDIR");
    if (f_open(&f, "0:/NEWDIR/inner.bin", FA_CREATE_NEW | FA_WRITE) == FR_OK) f_close(&f);
    if (files.size() > 1) f_unlink(files.back().c_str());
    f_unlink("0:/fuzz new file.txt");
  }
  f_mount(nullptr, "0:", 0);
  g_disk.clear();
  return 0;
}
