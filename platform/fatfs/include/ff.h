// A FAT12/16/32 file system module with long file names, shaped like the FatFs calls that the
// USB-key library makes. Ten logical volumes "0:" to "9:", each on the physical drive of the same
// number, reached through the five disk functions of diskio.h that the user of the module supplies.
//
// Threading: not reentrant. All calls (on every volume) must be serialised by the caller; the
// module keeps one current drive and one registry of mounted volumes per process.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LBA_t = DWORD;
using FSIZE_t = DWORD;
using TCHAR = char;

constexpr int FF_VOLUMES = 10;
constexpr UINT FF_SS = 512;      // sector size, fixed
constexpr UINT FF_MAX_LFN = 255; // characters of a long name

enum FRESULT {
  FR_OK = 0,                // succeeded
  FR_DISK_ERR = 1,          // a disk function failed
  FR_INT_ERR = 2,           // inconsistent volume structure
  FR_NOT_READY = 3,         // the drive cannot work
  FR_NO_FILE = 4,           // no such file
  FR_NO_PATH = 5,           // no such path
  FR_INVALID_NAME = 6,      // the path name format is invalid
  FR_DENIED = 7,            // access denied or directory full
  FR_EXIST = 8,             // the object exists already
  FR_INVALID_OBJECT = 9,    // file or directory object is invalid
  FR_WRITE_PROTECTED = 10,  // the drive is write protected
  FR_INVALID_DRIVE = 11,    // the drive number is invalid
  FR_NOT_ENABLED = 12,      // the volume has no work area
  FR_NO_FILESYSTEM = 13,    // no valid FAT volume
  FR_MKFS_ABORTED = 14,     // formatting stopped
  FR_TIMEOUT = 15,          // not used
  FR_LOCKED = 16,           // not used
  FR_NOT_ENOUGH_CORE = 17,  // not used
  FR_TOO_MANY_OPEN_FILES = 18,  // not used
  FR_INVALID_PARAMETER = 19,    // a parameter is invalid
};

// File access modes and open methods for f_open.
constexpr BYTE FA_READ = 0x01;
constexpr BYTE FA_WRITE = 0x02;
constexpr BYTE FA_OPEN_EXISTING = 0x00;
constexpr BYTE FA_CREATE_NEW = 0x04;
constexpr BYTE FA_CREATE_ALWAYS = 0x08;
constexpr BYTE FA_OPEN_ALWAYS = 0x10;
constexpr BYTE FA_OPEN_APPEND = 0x30;

// Format options for f_mkfs.
constexpr BYTE FM_FAT = 0x01;
constexpr BYTE FM_FAT32 = 0x02;
constexpr BYTE FM_ANY = 0x07;
constexpr BYTE FM_SFD = 0x08;  // always used: volumes are made without a partition table

// File attributes.
constexpr BYTE AM_RDO = 0x01;
constexpr BYTE AM_HID = 0x02;
constexpr BYTE AM_SYS = 0x04;
constexpr BYTE AM_DIR = 0x10;
constexpr BYTE AM_ARC = 0x20;

constexpr BYTE FS_FAT12 = 1;
constexpr BYTE FS_FAT16 = 2;
constexpr BYTE FS_FAT32 = 3;

// A mounted volume. Owned by the caller; must outlive its registration with f_mount.
struct FATFS {
  BYTE fs_type;   // 0 = not mounted, else FS_FAT12/16/32
  BYTE pdrv;      // physical drive number
  BYTE n_fats;    // number of FAT copies
  BYTE wflag;     // win[] is dirty
  BYTE fsi_flag;  // FSInfo needs writing (FAT32)
  WORD id;        // mount generation, invalidates old file objects
  WORD csize;     // sectors per cluster
  WORD n_rootdir; // root entries (FAT12/16)
  DWORD last_clst;  // last allocated cluster (allocation hint)
  DWORD free_clst;  // free clusters, 0xFFFFFFFF when unknown
  DWORD n_fatent;   // clusters + 2
  DWORD fsize;      // sectors per FAT
  LBA_t volbase;    // first sector of the volume
  LBA_t fatbase;    // first sector of FAT 1
  LBA_t dirbase;    // root directory: first sector (FAT12/16) or cluster (FAT32)
  LBA_t database;   // first sector of cluster 2
  LBA_t winsect;    // sector held in win[]
  BYTE win[FF_SS];  // sector window for directory and FAT access
};

// An open file. The buffer holds one data sector for partial-sector access.
struct FIL {
  FATFS* fs;
  WORD id;
  BYTE flag;       // FA_READ/FA_WRITE plus internal modified/dirty bits
  BYTE err;
  DWORD sclust;    // first cluster, 0 for an empty file
  FSIZE_t objsize; // file size
  FSIZE_t fptr;    // read/write pointer
  DWORD clust;     // cluster that holds byte fptr-1 (or sclust at 0)
  LBA_t bufsect;   // sector held in buf, 0 when none
  LBA_t dir_sect;  // sector of the directory entry
  UINT dir_ofs;    // offset of the entry in that sector
  BYTE buf[FF_SS];
};

// An open directory.
struct DIR {
  FATFS* fs;
  WORD id;
  DWORD sclust;  // 0 = fixed root of FAT12/16
  DWORD clust;
  LBA_t sect;
  DWORD index;
};

struct FILINFO {
  FSIZE_t fsize;
  WORD fdate;
  WORD ftime;
  BYTE fattrib;
  TCHAR altname[13];       // 8.3 name
  TCHAR fname[FF_MAX_LFN * 3 + 1];  // long name in UTF-8
};

struct MKFS_PARM {
  BYTE fmt;     // FM_ANY, FM_FAT or FM_FAT32 (FM_SFD is implied)
  BYTE n_fat;   // 1 or 2, 0 = 2
  UINT align;   // not used
  UINT n_root;  // root entries of FAT12/16, 0 = 512
  DWORD au_size;  // cluster size in bytes, 0 = by volume size
};

FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt);
FRESULT f_mkfs(const TCHAR* path, const MKFS_PARM* opt, void* work, UINT len);
FRESULT f_chdrive(const TCHAR* path);
FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode);
FRESULT f_close(FIL* fp);
FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br);
FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw);
FRESULT f_lseek(FIL* fp, FSIZE_t ofs);
FRESULT f_sync(FIL* fp);
FRESULT f_unlink(const TCHAR* path);
FRESULT f_stat(const TCHAR* path, FILINFO* fno);
FRESULT f_mkdir(const TCHAR* path);
FRESULT f_opendir(DIR* dp, const TCHAR* path);
FRESULT f_readdir(DIR* dp, FILINFO* fno);
FRESULT f_closedir(DIR* dp);

inline FSIZE_t f_size(const FIL* fp) { return fp->objsize; }
inline FSIZE_t f_tell(const FIL* fp) { return fp->fptr; }
inline bool f_eof(const FIL* fp) { return fp->fptr == fp->objsize; }
