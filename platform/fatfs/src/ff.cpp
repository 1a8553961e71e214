// FAT12/16/32 with long file names over the user's disk functions.
#include "ff.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "diskio.h"

namespace {

FATFS* g_vols[FF_VOLUMES];
int g_curdrv = 0;
WORD g_mount_id = 0;

constexpr BYTE FA_CHECKED = 0x20;  // the file's cluster chain was found sound
constexpr BYTE FA_MODIFIED = 0x40;
constexpr BYTE FA_DIRTY = 0x80;
constexpr DWORD kBadClst = 0xFFFFFFFF;  // disk error marker from FAT access
constexpr UINT kDirEnt = 32;
constexpr DWORD kMaxDirEntries = 65536;  // a directory never holds more: longer chains are broken
constexpr BYTE kDelMark = 0xE5;
constexpr BYTE kAttrLfn = 0x0F;
constexpr BYTE kAttrVol = 0x08;

inline WORD ld16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD ld32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
inline void st16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void st32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

DWORD fattime() {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) year = 1980;
  return (static_cast<DWORD>(year - 1980) << 25) | (static_cast<DWORD>(tm.tm_mon + 1) << 21) |
         (static_cast<DWORD>(tm.tm_mday) << 16) | (static_cast<DWORD>(tm.tm_hour) << 11) |
         (static_cast<DWORD>(tm.tm_min) << 5) | (static_cast<DWORD>(tm.tm_sec / 2));
}

// ---- sector window ----

FRESULT sync_window(FATFS* fs) {
  if (!fs->wflag) return FR_OK;
  if (disk_write(fs->pdrv, fs->win, fs->winsect, 1) != RES_OK) return FR_DISK_ERR;
  // Mirror FAT sectors to the second copy.
  if (fs->winsect >= fs->fatbase && fs->winsect < fs->fatbase + fs->fsize && fs->n_fats == 2) {
    if (disk_write(fs->pdrv, fs->win, fs->winsect + fs->fsize, 1) != RES_OK) return FR_DISK_ERR;
  }
  fs->wflag = 0;
  return FR_OK;
}

FRESULT move_window(FATFS* fs, LBA_t sect) {
  if (sect == fs->winsect) return FR_OK;
  FRESULT res = sync_window(fs);
  if (res != FR_OK) return res;
  if (disk_read(fs->pdrv, fs->win, sect, 1) != RES_OK) {
    fs->winsect = 0xFFFFFFFF;
    return FR_DISK_ERR;
  }
  fs->winsect = sect;
  return FR_OK;
}

FRESULT sync_fs(FATFS* fs) {
  FRESULT res = sync_window(fs);
  if (res != FR_OK) return res;
  if (fs->fs_type == FS_FAT32 && fs->fsi_flag) {
    res = move_window(fs, fs->volbase + 1);
    if (res != FR_OK) return res;
    BYTE* w = fs->win;
    if (ld32(w) == 0x41615252 && ld32(w + 484) == 0x61417272) {
      st32(w + 488, fs->free_clst);
      st32(w + 492, fs->last_clst);
      fs->wflag = 1;
      res = sync_window(fs);
      if (res != FR_OK) return res;
    }
    fs->fsi_flag = 0;
  }
  return disk_ioctl(fs->pdrv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

LBA_t clst2sect(const FATFS* fs, DWORD clst) { return fs->database + (clst - 2) * fs->csize; }

// ---- FAT access ----

DWORD eoc_min(const FATFS* fs) {
  return fs->fs_type == FS_FAT12 ? 0xFF8 : fs->fs_type == FS_FAT16 ? 0xFFF8 : 0x0FFFFFF8;
}

// Returns the entry, kBadClst on a disk error, 1 on an invalid cluster number.
DWORD get_fat(FATFS* fs, DWORD clst) {
  if (clst < 2 || clst >= fs->n_fatent) return 1;
  switch (fs->fs_type) {
    case FS_FAT12: {
      UINT bc = clst + clst / 2;
      if (move_window(fs, fs->fatbase + bc / FF_SS) != FR_OK) return kBadClst;
      UINT w = fs->win[bc % FF_SS];
      bc++;
      if (move_window(fs, fs->fatbase + bc / FF_SS) != FR_OK) return kBadClst;
      w |= static_cast<UINT>(fs->win[bc % FF_SS]) << 8;
      return (clst & 1) ? (w >> 4) : (w & 0xFFF);
    }
    case FS_FAT16:
      if (move_window(fs, fs->fatbase + clst / (FF_SS / 2)) != FR_OK) return kBadClst;
      return ld16(fs->win + clst * 2 % FF_SS);
    default:
      if (move_window(fs, fs->fatbase + clst / (FF_SS / 4)) != FR_OK) return kBadClst;
      return ld32(fs->win + clst * 4 % FF_SS) & 0x0FFFFFFF;
  }
}

FRESULT put_fat(FATFS* fs, DWORD clst, DWORD val) {
  if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
  FRESULT res;
  switch (fs->fs_type) {
    case FS_FAT12: {
      UINT bc = clst + clst / 2;
      res = move_window(fs, fs->fatbase + bc / FF_SS);
      if (res != FR_OK) return res;
      BYTE* p = fs->win + bc % FF_SS;
      *p = (clst & 1) ? static_cast<BYTE>((*p & 0x0F) | ((val << 4) & 0xF0)) : static_cast<BYTE>(val);
      fs->wflag = 1;
      bc++;
      res = move_window(fs, fs->fatbase + bc / FF_SS);
      if (res != FR_OK) return res;
      p = fs->win + bc % FF_SS;
      *p = (clst & 1) ? static_cast<BYTE>(val >> 4) : static_cast<BYTE>((*p & 0xF0) | ((val >> 8) & 0x0F));
      fs->wflag = 1;
      return FR_OK;
    }
    case FS_FAT16:
      res = move_window(fs, fs->fatbase + clst / (FF_SS / 2));
      if (res != FR_OK) return res;
      st16(fs->win + clst * 2 % FF_SS, static_cast<WORD>(val));
      fs->wflag = 1;
      return FR_OK;
    default: {
      res = move_window(fs, fs->fatbase + clst / (FF_SS / 4));
      if (res != FR_OK) return res;
      BYTE* p = fs->win + clst * 4 % FF_SS;
      st32(p, (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000));
      fs->wflag = 1;
      return FR_OK;
    }
  }
}

FRESULT remove_chain(FATFS* fs, DWORD clst) {
  for (DWORD steps = 0; clst >= 2 && clst < fs->n_fatent; steps++) {
    if (steps > fs->n_fatent) return FR_INT_ERR;  // a chain that loops
    DWORD nxt = get_fat(fs, clst);
    if (nxt == kBadClst) return FR_DISK_ERR;
    if (nxt == 1) return FR_INT_ERR;
    FRESULT res = put_fat(fs, clst, 0);
    if (res != FR_OK) return res;
    if (fs->free_clst < fs->n_fatent - 2) {
      fs->free_clst++;
      fs->fsi_flag = 1;
    }
    if (nxt >= eoc_min(fs)) break;
    if (nxt < 2) return FR_INT_ERR;
    clst = nxt;
  }
  return FR_OK;
}

// Follows or stretches a chain: with clst 0 a new chain is made; else the cluster after clst is
// returned, allocated when clst is the last. Returns 0 when the disk is full, kBadClst on a disk
// error, 1 on a broken chain.
DWORD create_chain(FATFS* fs, DWORD clst) {
  if (clst != 0) {
    DWORD cs = get_fat(fs, clst);
    if (cs == kBadClst || cs < 2) return cs < 2 ? 1 : cs;
    if (cs < fs->n_fatent) return cs;
  }
  DWORD scl = (clst != 0) ? clst : fs->last_clst;
  if (scl < 2 || scl >= fs->n_fatent) scl = 1;
  DWORD ncl = scl;
  for (;;) {
    ncl++;
    if (ncl >= fs->n_fatent) {
      ncl = 2;
      if (ncl > scl) return 0;
    }
    DWORD cs = get_fat(fs, ncl);
    if (cs == 0) break;
    if (cs == kBadClst || cs == 1) return cs;
    if (ncl == scl) return 0;
  }
  if (put_fat(fs, ncl, 0x0FFFFFFF) != FR_OK) return kBadClst;
  if (clst != 0 && put_fat(fs, clst, ncl) != FR_OK) return kBadClst;
  fs->last_clst = ncl;
  if (fs->free_clst != 0xFFFFFFFF && fs->free_clst > 0) fs->free_clst--;
  fs->fsi_flag = 1;
  return ncl;
}

FRESULT zero_cluster(FATFS* fs, DWORD clst) {
  FRESULT res = sync_window(fs);
  if (res != FR_OK) return res;
  std::memset(fs->win, 0, FF_SS);
  LBA_t s = clst2sect(fs, clst);
  for (UINT i = 0; i < fs->csize; i++) {
    if (disk_write(fs->pdrv, fs->win, s + i, 1) != RES_OK) return FR_DISK_ERR;
  }
  fs->winsect = s;  // the window now holds a zero sector of the new cluster
  return FR_OK;
}

// ---- directories ----

FRESULT dir_sdi(DIR* dp, DWORD idx) {
  FATFS* fs = dp->fs;
  dp->index = idx;
  DWORD clst = dp->sclust;
  if (clst == 0) {
    if (idx >= fs->n_rootdir) return FR_INT_ERR;
    dp->clust = 0;
    dp->sect = fs->dirbase + idx / (FF_SS / kDirEnt);
    return FR_OK;
  }
  DWORD per_clst = fs->csize * (FF_SS / kDirEnt);
  DWORD n = idx / per_clst;
  while (n--) {
    clst = get_fat(fs, clst);
    if (clst == kBadClst) return FR_DISK_ERR;
    if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
  }
  dp->clust = clst;
  dp->sect = clst2sect(fs, clst) + (idx % per_clst) / (FF_SS / kDirEnt);
  return FR_OK;
}

// Moves to the next entry; FR_NO_FILE at the end unless stretch allows growing the directory.
FRESULT dir_next(DIR* dp, bool stretch) {
  FATFS* fs = dp->fs;
  DWORD idx = dp->index + 1;
  if (idx >= kMaxDirEntries) return stretch ? FR_DENIED : FR_INT_ERR;
  if (idx % (FF_SS / kDirEnt) == 0) {
    if (dp->clust == 0) {
      if (idx >= fs->n_rootdir) return stretch ? FR_DENIED : FR_NO_FILE;
      dp->sect++;
    } else if ((idx / (FF_SS / kDirEnt)) % fs->csize == 0) {
      DWORD clst = get_fat(fs, dp->clust);
      if (clst == kBadClst) return FR_DISK_ERR;
      if (clst < 2) return FR_INT_ERR;
      if (clst >= eoc_min(fs)) {
        if (!stretch) return FR_NO_FILE;
        clst = create_chain(fs, dp->clust);
        if (clst == 0) return FR_DENIED;
        if (clst == kBadClst) return FR_DISK_ERR;
        if (clst == 1) return FR_INT_ERR;
        FRESULT res = zero_cluster(fs, clst);
        if (res != FR_OK) return res;
      } else if (clst >= fs->n_fatent) {
        return FR_INT_ERR;  // a link past the last cluster: no sector of the volume
      }
      dp->clust = clst;
      dp->sect = clst2sect(fs, clst);
    } else {
      dp->sect++;
    }
  }
  dp->index = idx;
  return FR_OK;
}

BYTE* dir_ent(DIR* dp) { return dp->fs->win + (dp->index % (FF_SS / kDirEnt)) * kDirEnt; }

DWORD ld_clust(const FATFS* fs, const BYTE* e) {
  DWORD c = ld16(e + 26);
  if (fs->fs_type == FS_FAT32) c |= static_cast<DWORD>(ld16(e + 20)) << 16;
  return c;
}

void st_clust(const FATFS* fs, BYTE* e, DWORD c) {
  st16(e + 26, static_cast<WORD>(c));
  if (fs->fs_type == FS_FAT32) st16(e + 20, static_cast<WORD>(c >> 16));
}

BYTE sfn_sum(const BYTE* name) {
  BYTE sum = 0;
  for (int i = 0; i < 11; i++) sum = static_cast<BYTE>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

// Offsets of the 13 UTF-16 characters in a long-name entry.
constexpr int kLfnOfs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

std::u16string utf8_to_u16(const std::string& s, bool* ok) {
  std::u16string out;
  *ok = true;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else { *ok = false; return out; }
    if (i + n > s.size()) { *ok = false; return out; }
    for (int k = 1; k < n; k++) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { *ok = false; return out; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string u16_to_utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      i++;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

char16_t fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool same_name(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The 8.3 name as text ("NAME.EXT"), with the lower-case flags of byte 12 applied.
std::u16string sfn_text(const BYTE* e) {
  std::u16string s;
  bool lbody = e[12] & 0x08, lext = e[12] & 0x10;
  for (int i = 0; i < 8 && e[i] != ' '; i++) {
    BYTE c = (i == 0 && e[0] == 0x05) ? 0xE5 : e[i];
    s.push_back(static_cast<char16_t>(lbody && c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  if (e[8] != ' ') {
    s.push_back(u'.');
    for (int i = 8; i < 11 && e[i] != ' '; i++) {
      BYTE c = e[i];
      s.push_back(static_cast<char16_t>(lext && c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
  }
  return s;
}

struct Found {
  DWORD index;      // SFN entry index
  DWORD first;      // first entry of the set (LFN or SFN)
  BYTE ent[kDirEnt];
  std::u16string lname;  // long name, or the 8.3 text
};

// Reads entries from dp's current position; calls fn(found) for each live object until it
// returns true. Returns FR_NO_FILE at the end.
template <typename Fn>
FRESULT dir_scan(DIR* dp, Fn fn) {
  FATFS* fs = dp->fs;
  std::u16string lfn;
  BYTE ord = 0xFF, sum = 0;
  DWORD first = 0;
  for (;;) {
    FRESULT res = move_window(fs, dp->sect);
    if (res != FR_OK) return res;
    BYTE* e = dir_ent(dp);
    BYTE c = e[0];
    if (c == 0) return FR_NO_FILE;
    BYTE attr = e[11] & 0x3F;
    if (c == kDelMark || (attr != kAttrLfn && (attr & kAttrVol))) {
      ord = 0xFF;
    } else if (attr == kAttrLfn) {
      BYTE o = c & 0x3F;
      if (c & 0x40) {
        if (o == 0 || o > 20) {
          ord = 0xFF;
        } else {
          ord = o;
          sum = e[13];
          first = dp->index;
          lfn.assign(static_cast<size_t>(o) * 13, u'\0');
        }
      }
      if (ord != 0xFF && o == ord && e[13] == sum) {
        for (int k = 0; k < 13; k++) lfn[(o - 1) * 13 + k] = static_cast<char16_t>(ld16(e + kLfnOfs[k]));
        ord = static_cast<BYTE>(o - 1);
      } else {
        ord = 0xFF;
      }
    } else {
      Found f;
      f.index = dp->index;
      std::memcpy(f.ent, e, kDirEnt);
      if (ord == 0 && sfn_sum(e) == sum) {
        size_t n = lfn.find(u'\0');
        f.lname = lfn.substr(0, n);
        f.first = first;
      } else {
        f.lname = sfn_text(e);
        f.first = dp->index;
      }
      ord = 0xFF;
      if (fn(f)) return FR_OK;
    }
    res = dir_next(dp, false);
    if (res != FR_OK) return res;
  }
}

FRESULT dir_find(DIR* dp, const std::u16string& name, Found* out) {
  FRESULT res = dir_sdi(dp, 0);
  if (res != FR_OK) return res;
  return dir_scan(dp, [&](const Found& f) {
    if (same_name(f.lname, name) || same_name(sfn_text(f.ent), name)) {
      *out = f;
      return true;
    }
    return false;
  });
}

bool sfn_char_ok(char16_t c) {
  if (c >= 0x80 || c < 0x20) return false;
  return std::strchr("+,;=[]\"*/:<>?\\| .", static_cast<int>(c)) == nullptr;
}

// Builds the 8.3 entry name; returns true when the long name is not needed.
bool make_sfn(const std::u16string& name, BYTE sfn[11]) {
  std::memset(sfn, ' ', 11);
  bool lossless = true;
  size_t dot = name.rfind(u'.');
  if (dot == 0) dot = std::u16string::npos;
  std::u16string body = dot == std::u16string::npos ? name : name.substr(0, dot);
  std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot + 1);
  auto put = [&](const std::u16string& src, int at, int max) {
    int n = 0;
    for (char16_t c : src) {
      if (c == u' ' || c == u'.') {
        lossless = false;
        continue;
      }
      char16_t u = fold(c);
      if (u != c) lossless = false;
      if (!sfn_char_ok(u)) {
        u = u'_';
        lossless = false;
      }
      if (n >= max) {
        lossless = false;
        break;
      }
      sfn[at + n++] = static_cast<BYTE>(u);
    }
    return n;
  };
  int nb = put(body, 0, 8);
  put(ext, 8, 3);
  if (nb == 0) {
    sfn[0] = '_';
    lossless = false;
  }
  if (sfn[0] == kDelMark) sfn[0] = 0x05;
  return lossless;
}

FRESULT sfn_exists(DIR* dp, const BYTE sfn[11], bool* exists) {
  *exists = false;
  FRESULT res = dir_sdi(dp, 0);
  if (res != FR_OK) return res;
  res = dir_scan(dp, [&](const Found& f) {
    if (std::memcmp(f.ent, sfn, 11) == 0) {
      *exists = true;
      return true;
    }
    return false;
  });
  return res == FR_NO_FILE ? FR_OK : res;
}

// Adds the entries for a new object; on success dp points at the new 8.3 entry in the window.
FRESULT dir_register(DIR* dp, const std::u16string& name, BYTE sfn[11]) {
  FATFS* fs = dp->fs;
  bool lossless = make_sfn(name, sfn);
  UINT n_lfn = 0;
  if (!lossless) {
    n_lfn = static_cast<UINT>((name.size() + 12) / 13);
    // Numeric tail: keep the first 6 (or fewer) characters of the body.
    BYTE base[11];
    std::memcpy(base, sfn, 11);
    for (DWORD seq = 1; seq < 1000000; seq++) {
      char tail[8];
      int tl = std::snprintf(tail, sizeof tail, "~%u", static_cast<unsigned>(seq));
      int bl = 0;
      while (bl < 8 && base[bl] != ' ') bl++;
      if (bl > 8 - tl) bl = 8 - tl;
      std::memcpy(sfn, base, 11);
      std::memset(sfn, ' ', 8);
      std::memcpy(sfn, base, static_cast<size_t>(bl));
      std::memcpy(sfn + bl, tail, static_cast<size_t>(tl));
      bool exists;
      FRESULT res = sfn_exists(dp, sfn, &exists);
      if (res != FR_OK) return res;
      if (!exists) break;
      if (seq == 999999) return FR_DENIED;
    }
  } else {
    bool exists;
    FRESULT res = sfn_exists(dp, sfn, &exists);
    if (res != FR_OK) return res;
    if (exists) return FR_EXIST;
  }
  UINT need = n_lfn + 1;
  // Find a run of free entries.
  FRESULT res = dir_sdi(dp, 0);
  if (res != FR_OK) return res;
  DWORD start = 0;
  UINT run = 0;
  for (;;) {
    res = move_window(fs, dp->sect);
    if (res != FR_OK) return res;
    BYTE c = dir_ent(dp)[0];
    if (c == 0 || c == kDelMark) {
      if (run == 0) start = dp->index;
      if (++run == need) break;
    } else {
      run = 0;
    }
    res = dir_next(dp, true);
    if (res != FR_OK) return res;
  }
  BYTE sum = sfn_sum(sfn);
  res = dir_sdi(dp, start);
  if (res != FR_OK) return res;
  for (UINT k = n_lfn; k >= 1; k--) {
    res = move_window(fs, dp->sect);
    if (res != FR_OK) return res;
    BYTE* e = dir_ent(dp);
    std::memset(e, 0, kDirEnt);
    e[0] = static_cast<BYTE>(k | (k == n_lfn ? 0x40 : 0));
    e[11] = kAttrLfn;
    e[13] = sum;
    for (int j = 0; j < 13; j++) {
      size_t pos = (k - 1) * 13 + static_cast<size_t>(j);
      WORD ch = pos < name.size() ? name[pos] : (pos == name.size() ? 0x0000 : 0xFFFF);
      st16(e + kLfnOfs[j], ch);
    }
    fs->wflag = 1;
    res = dir_next(dp, false);
    if (res != FR_OK) return res;
  }
  res = move_window(fs, dp->sect);
  if (res != FR_OK) return res;
  BYTE* e = dir_ent(dp);
  std::memset(e, 0, kDirEnt);
  std::memcpy(e, sfn, 11);
  DWORD tm = fattime();
  st32(e + 14, tm);  // creation time and date
  st16(e + 18, static_cast<WORD>(tm >> 16));
  st32(e + 22, tm);  // modification time and date
  fs->wflag = 1;
  return FR_OK;
}

FRESULT dir_remove(DIR* dp, const Found& f) {
  FRESULT res = dir_sdi(dp, f.first);
  if (res != FR_OK) return res;
  for (;;) {
    res = move_window(dp->fs, dp->sect);
    if (res != FR_OK) return res;
    dir_ent(dp)[0] = kDelMark;
    dp->fs->wflag = 1;
    if (dp->index >= f.index) return FR_OK;
    res = dir_next(dp, false);
    if (res != FR_OK) return res;
  }
}

// ---- volumes and paths ----

// Reads "N:" at the head of the path; advances past it.
int get_ldnumber(const TCHAR** path) {
  const TCHAR* p = *path;
  if (!p) return -1;
  if (p[0] >= '0' && p[0] <= '9' && p[1] == ':') {
    *path = p + 2;
    return p[0] - '0';
  }
  for (const TCHAR* q = p; *q && *q != '/' && *q != '\\'; q++) {
    if (*q == ':') return -1;  // some other drive id
  }
  return g_curdrv;
}

bool check_vbr(const BYTE* b) {
  if (ld16(b + 510) != 0xAA55) return false;
  if (b[0] != 0xEB && b[0] != 0xE9 && b[0] != 0xE8) return false;
  if (ld16(b + 11) != FF_SS) return false;
  BYTE spc = b[13];
  if (spc == 0 || (spc & (spc - 1))) return false;
  if (ld16(b + 14) == 0) return false;
  if (b[16] < 1 || b[16] > 2) return false;
  return true;
}

FRESULT mount_volume(const TCHAR** path, FATFS** rfs, bool writing) {
  (void)writing;
  int vol = get_ldnumber(path);
  if (vol < 0) return FR_INVALID_DRIVE;
  FATFS* fs = g_vols[vol];
  if (!fs) return FR_NOT_ENABLED;
  *rfs = fs;
  if (fs->fs_type) {
    DSTATUS st = disk_status(fs->pdrv);
    if (!(st & STA_NOINIT)) return FR_OK;
  }
  fs->fs_type = 0;
  fs->pdrv = static_cast<BYTE>(vol);
  DSTATUS st = disk_initialize(fs->pdrv);
  if (st & STA_NOINIT || st & STA_NODISK) return FR_NOT_READY;
  fs->winsect = 0xFFFFFFFF;
  fs->wflag = 0;
  LBA_t bsect = 0;
  if (move_window(fs, 0) != FR_OK) return FR_DISK_ERR;
  if (!check_vbr(fs->win)) {
    // A partition table: take the first partition.
    if (ld16(fs->win + 510) != 0xAA55 || fs->win[446 + 4] == 0) return FR_NO_FILESYSTEM;
    bsect = ld32(fs->win + 446 + 8);
    if (move_window(fs, bsect) != FR_OK) return FR_DISK_ERR;
    if (!check_vbr(fs->win)) return FR_NO_FILESYSTEM;
  }
  const BYTE* b = fs->win;
  DWORD fasize = ld16(b + 22);
  if (fasize == 0) fasize = ld32(b + 36);
  fs->fsize = fasize;
  fs->n_fats = b[16];
  fs->csize = b[13];
  fs->n_rootdir = ld16(b + 17);
  if (fs->n_rootdir % (FF_SS / kDirEnt)) return FR_NO_FILESYSTEM;
  DWORD tsect = ld16(b + 19);
  if (tsect == 0) tsect = ld32(b + 32);
  WORD nrsv = ld16(b + 14);
  DWORD sysect = nrsv + fasize * fs->n_fats + fs->n_rootdir / (FF_SS / kDirEnt);
  if (tsect < sysect || fasize == 0) return FR_NO_FILESYSTEM;
  DWORD nclst = (tsect - sysect) / fs->csize;
  if (nclst == 0) return FR_NO_FILESYSTEM;
  BYTE fmt = nclst <= 4084 ? FS_FAT12 : nclst <= 65524 ? FS_FAT16 : FS_FAT32;
  fs->n_fatent = nclst + 2;
  fs->volbase = bsect;
  fs->fatbase = bsect + nrsv;
  fs->database = bsect + sysect;
  if (fmt == FS_FAT32) {
    if (fs->n_rootdir != 0) return FR_NO_FILESYSTEM;
    fs->dirbase = ld32(b + 44);
    if (fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) return FR_NO_FILESYSTEM;
    if (static_cast<uint64_t>(fs->n_fatent) * 4 > static_cast<uint64_t>(fasize) * FF_SS)
      return FR_NO_FILESYSTEM;
  } else {
    if (fs->n_rootdir == 0) return FR_NO_FILESYSTEM;
    fs->dirbase = fs->fatbase + fasize * fs->n_fats;
    DWORD need = fmt == FS_FAT16 ? fs->n_fatent * 2 : fs->n_fatent * 3 / 2 + (fs->n_fatent & 1);
    if (need > fasize * FF_SS) return FR_NO_FILESYSTEM;
  }
  fs->last_clst = fs->free_clst = 0xFFFFFFFF;
  fs->fsi_flag = 0;
  if (fmt == FS_FAT32 && ld16(b + 48) == 1) {
    if (move_window(fs, bsect + 1) == FR_OK && ld32(fs->win) == 0x41615252 &&
        ld32(fs->win + 484) == 0x61417272 && ld32(fs->win + 508) == 0xAA550000) {
      fs->free_clst = ld32(fs->win + 488);
      fs->last_clst = ld32(fs->win + 492);
      if (fs->free_clst > nclst) fs->free_clst = 0xFFFFFFFF;
    }
  }
  fs->fs_type = fmt;
  fs->id = ++g_mount_id;
  return FR_OK;
}

// Splits the path into components, follows directories, and leaves dp on the directory that
// holds the last component.
struct Walk {
  DIR dir;
  std::u16string last;  // empty for the root itself
  bool found = false;
  Found f;
};

FRESULT follow_path(FATFS* fs, const TCHAR* path, Walk* w) {
  w->dir = DIR{};
  w->dir.fs = fs;
  w->dir.id = fs->id;
  w->dir.sclust = fs->fs_type == FS_FAT32 ? fs->dirbase : 0;
  std::vector<std::string> parts;
  std::string cur;
  for (const TCHAR* p = path; *p; p++) {
    if (*p == '/' || *p == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(*p);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.empty()) return FR_OK;
  for (size_t i = 0; i < parts.size(); i++) {
    std::string comp = parts[i];
    if (comp != "." && comp != "..") {
      while (!comp.empty() && (comp.back() == ' ' || comp.back() == '.')) comp.pop_back();
    }
    bool ok;
    std::u16string name = utf8_to_u16(comp, &ok);
    if (!ok || name.empty() || name.size() > FF_MAX_LFN) return FR_INVALID_NAME;
    for (char16_t c : name) {
      if (c < 0x20 || (c < 0x80 && std::strchr("\"*:<>?|\x7F", static_cast<int>(c)))) return FR_INVALID_NAME;
    }
    bool last = i + 1 == parts.size();
    Found f;
    FRESULT res = dir_find(&w->dir, name, &f);
    if (res == FR_NO_FILE) {
      if (last) {
        w->last = name;
        w->found = false;
        return FR_OK;
      }
      return FR_NO_PATH;
    }
    if (res != FR_OK) return res;
    if (last) {
      w->last = name;
      w->found = true;
      w->f = f;
      return FR_OK;
    }
    if (!(f.ent[11] & AM_DIR)) return FR_NO_PATH;
    DWORD cl = ld_clust(fs, f.ent);
    if (cl == 0) cl = fs->fs_type == FS_FAT32 ? fs->dirbase : 0;  // ".." to the root
    w->dir.sclust = cl;
  }
  return FR_OK;
}

FRESULT validate(FIL* fp) {
  if (!fp || !fp->fs || !fp->fs->fs_type || fp->id != fp->fs->id) return FR_INVALID_OBJECT;
  return FR_OK;
}

FRESULT flush_buf(FIL* fp) {
  if (fp->flag & FA_DIRTY) {
    if (disk_write(fp->fs->pdrv, fp->buf, fp->bufsect, 1) != RES_OK) return FR_DISK_ERR;
    fp->flag &= static_cast<BYTE>(~FA_DIRTY);
  }
  return FR_OK;
}

FRESULT load_buf(FIL* fp, LBA_t sect, bool need_read) {
  if (fp->bufsect == sect) return FR_OK;
  FRESULT res = flush_buf(fp);
  if (res != FR_OK) return res;
  if (need_read) {
    if (disk_read(fp->fs->pdrv, fp->buf, sect, 1) != RES_OK) {
      fp->bufsect = 0;
      return FR_DISK_ERR;
    }
  } else {
    std::memset(fp->buf, 0, FF_SS);
  }
  fp->bufsect = sect;
  return FR_OK;
}

void fill_info(const FATFS* fs, const Found& f, FILINFO* fno) {
  (void)fs;
  fno->fsize = ld32(f.ent + 28);
  fno->fattrib = f.ent[11];
  fno->ftime = ld16(f.ent + 22);
  fno->fdate = ld16(f.ent + 24);
  std::string alt = u16_to_utf8(sfn_text(f.ent));
  std::snprintf(fno->altname, sizeof fno->altname, "%s", alt.c_str());
  std::string ln = u16_to_utf8(f.lname);
  std::snprintf(fno->fname, sizeof fno->fname, "%s", ln.c_str());
}

// ---- chain checks ----
// A damaged volume can hold a chain that loops back into itself or two objects sharing a cluster.
// Following such a chain reads the same clusters again, and writing along it overwrites the file's
// own start or another file, so a file's chain is checked before its first read or write.

// Walks the chain from clst for at most `limit` clusters (0: up to its end), marking each in
// `seen`; a cluster seen before, a cluster out of range or an end before `limit` is FR_INT_ERR.
FRESULT walk_chain(FATFS* fs, DWORD clst, DWORD limit, std::vector<bool>& seen) {
  const DWORD max = fs->n_fatent - 2;
  for (DWORD n = 0;; n++) {
    if (clst < 2 || clst >= fs->n_fatent || n >= max || seen[clst]) return FR_INT_ERR;
    seen[clst] = true;
    if (limit && n + 1 == limit) return FR_OK;
    DWORD nxt = get_fat(fs, clst);
    if (nxt == kBadClst) return FR_DISK_ERR;
    if (nxt >= eoc_min(fs)) return limit ? FR_INT_ERR : FR_OK;
    clst = nxt;
  }
}

// Marks in `other` every cluster that an object of the volume other than the entry at
// (own_sect, own_ofs) uses, folders included. Every folder is visited once; "." and ".." entries
// are skipped. A folder that cannot be read to its end is an error: what it lists is not known.
FRESULT mark_others(FATFS* fs, LBA_t own_sect, UINT own_ofs, std::vector<bool>& other) {
  // Marks the chain from cl. *fresh is false when its first cluster was reached before (a folder
  // already listed).
  auto claim = [&](DWORD cl, bool* fresh) -> FRESULT {
    *fresh = true;
    for (DWORD n = 0; cl >= 2 && cl < fs->n_fatent && n < fs->n_fatent; n++) {
      if (other[cl]) {
        if (n == 0) *fresh = false;
        return FR_OK;  // joins a chain walked before
      }
      other[cl] = true;
      DWORD nxt = get_fat(fs, cl);
      if (nxt == kBadClst) return FR_DISK_ERR;
      if (nxt >= eoc_min(fs)) break;
      cl = nxt;
    }
    return FR_OK;
  };
  std::vector<DWORD> folders{fs->fs_type == FS_FAT32 ? fs->dirbase : 0};
  bool fresh;
  if (folders[0]) {
    FRESULT res = claim(folders[0], &fresh);
    if (res != FR_OK) return res;
  }
  while (!folders.empty()) {
    DIR d{};
    d.fs = fs;
    d.id = fs->id;
    d.sclust = folders.back();
    folders.pop_back();
    FRESULT res = dir_sdi(&d, 0);
    for (; res == FR_OK; res = dir_next(&d, false)) {
      res = move_window(fs, d.sect);
      if (res != FR_OK) return res;
      const BYTE* e = dir_ent(&d);
      if (e[0] == 0) break;
      BYTE attr = e[11] & 0x3F;
      if (e[0] == kDelMark || e[0] == '.' || attr == kAttrLfn || (attr & kAttrVol)) continue;
      if (d.sect == own_sect && (d.index % (FF_SS / kDirEnt)) * kDirEnt == own_ofs) continue;
      DWORD cl = ld_clust(fs, e);
      bool folder = (e[11] & AM_DIR) != 0;
      res = claim(cl, &fresh);
      if (res != FR_OK) return res;
      if (folder && fresh && cl >= 2 && cl < fs->n_fatent) folders.push_back(cl);
    }
    if (res != FR_OK && res != FR_NO_FILE) return res;
  }
  return FR_OK;
}

// FR_INT_ERR when any object of the volume other than the entry at (own_sect, own_ofs) uses a
// cluster marked in `mine`.
FRESULT check_shared(FATFS* fs, const std::vector<bool>& mine, LBA_t own_sect, UINT own_ofs) {
  std::vector<bool> other(fs->n_fatent, false);
  FRESULT res = mark_others(fs, own_sect, own_ofs, other);
  if (res != FR_OK) return res;
  for (DWORD c = 2; c < fs->n_fatent; c++) {
    if (mine[c] && other[c]) return FR_INT_ERR;
  }
  return FR_OK;
}

// The clusters of the chain from clst that no other object uses (`other` from mark_others), in
// chain order. A sound chain gives all of them. A damaged one gives those up to the first cluster
// it reached before (a loop), a cluster out of range or free, or one that another object uses (a
// chain that runs into another's, or two entries on one chain): the rest is not this object's to
// give back.
FRESULT own_clusters(FATFS* fs, DWORD clst, const std::vector<bool>& other, std::vector<DWORD>* out) {
  std::vector<bool> seen(fs->n_fatent, false);
  while (clst >= 2 && clst < fs->n_fatent && !seen[clst] && !other[clst]) {
    seen[clst] = true;
    out->push_back(clst);
    DWORD nxt = get_fat(fs, clst);
    if (nxt == kBadClst) return FR_DISK_ERR;
    if (nxt >= eoc_min(fs)) break;
    clst = nxt;
  }
  return FR_OK;
}

// A file may be read when the clusters its size needs form a chain without repeats; it may be
// written when its whole chain ends without repeats and no other object shares any of it.
FRESULT check_file(FATFS* fs, DWORD sclust, FSIZE_t size, bool writing, LBA_t dir_sect, UINT dir_ofs) {
  if (sclust == 0) return FR_OK;
  std::vector<bool> mine(fs->n_fatent, false);
  DWORD bcs = static_cast<DWORD>(fs->csize) * FF_SS;
  DWORD need = static_cast<DWORD>((static_cast<uint64_t>(size) + bcs - 1) / bcs);
  FRESULT res;
  if (writing) {
    res = walk_chain(fs, sclust, 0, mine);
  } else {
    res = need ? walk_chain(fs, sclust, need, mine) : FR_OK;
  }
  if (res != FR_OK || !writing) return res;
  return check_shared(fs, mine, dir_sect, dir_ofs);
}

FRESULT check_fp(FIL* fp) {
  if (fp->flag & FA_CHECKED) return FR_OK;
  FRESULT res = check_file(fp->fs, fp->sclust, fp->objsize, fp->flag & FA_WRITE, fp->dir_sect, fp->dir_ofs);
  if (res != FR_OK) {
    fp->err = static_cast<BYTE>(res);
    return res;
  }
  fp->flag |= FA_CHECKED;
  return FR_OK;
}

}  // namespace

// ---- public calls ----

FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt) {
  const TCHAR* p = path ? path : "";
  int vol = get_ldnumber(&p);
  if (vol < 0) return FR_INVALID_DRIVE;
  if (g_vols[vol]) g_vols[vol]->fs_type = 0;
  g_vols[vol] = fs;
  if (!fs) return FR_OK;
  fs->fs_type = 0;
  fs->pdrv = static_cast<BYTE>(vol);
  if (opt != 1) return FR_OK;
  const TCHAR* p2 = path ? path : "";
  FATFS* rfs;
  return mount_volume(&p2, &rfs, false);
}

FRESULT f_chdrive(const TCHAR* path) {
  const TCHAR* p = path;
  int vol = get_ldnumber(&p);
  if (vol < 0) return FR_INVALID_DRIVE;
  g_curdrv = vol;
  return FR_OK;
}

FRESULT f_mkfs(const TCHAR* path, const MKFS_PARM* opt, void* work, UINT len) {
  const TCHAR* p = path ? path : "";
  int vol = get_ldnumber(&p);
  if (vol < 0) return FR_INVALID_DRIVE;
  if (!work || len < FF_SS) return FR_NOT_ENOUGH_CORE;
  if (g_vols[vol]) g_vols[vol]->fs_type = 0;
  BYTE pdrv = static_cast<BYTE>(vol);
  DSTATUS st = disk_initialize(pdrv);
  if (st & (STA_NOINIT | STA_NODISK)) return FR_NOT_READY;
  if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
  LBA_t sz_vol = 0;
  if (disk_ioctl(pdrv, GET_SECTOR_COUNT, &sz_vol) != RES_OK || sz_vol < 128) return FR_MKFS_ABORTED;
  BYTE fmt_opt = opt && opt->fmt ? opt->fmt : FM_ANY;
  UINT n_fats = opt && opt->n_fat ? opt->n_fat : 2;
  if (n_fats > 2) n_fats = 2;
  UINT n_root = opt && opt->n_root ? opt->n_root : 512;
  n_root = (n_root + 15) / 16 * 16;
  BYTE* buf = static_cast<BYTE*>(work);
  UINT buf_sects = len / FF_SS;

  bool fat32 = (fmt_opt & FM_FAT32) && (!(fmt_opt & FM_FAT) || sz_vol >= 0x100000);
  BYTE fmt = 0;
  DWORD au = opt && opt->au_size ? opt->au_size / FF_SS : 0;
  DWORD fsz = 0, nrsv = 0, n_dirsect = 0, n_clst = 0;
  for (int attempt = 0; attempt < 2; attempt++) {
    DWORD pau = au;
    if (fat32) {
      if (pau == 0) pau = sz_vol <= 0x1000000 ? 8 : sz_vol <= 0x2000000 ? 16 : sz_vol <= 0x4000000 ? 32 : 64;
      nrsv = 32;
      n_dirsect = 0;
    } else {
      if (pau == 0) {
        pau = 1;
        while (pau < 64 && (sz_vol / pau) > 65000) pau *= 2;
      }
      nrsv = 1;
      n_dirsect = n_root * kDirEnt / FF_SS;
    }
    // Iterate the FAT size until it covers the clusters that remain.
    fsz = 1;
    for (int i = 0; i < 64; i++) {
      if (sz_vol <= nrsv + fsz * n_fats + n_dirsect) return FR_MKFS_ABORTED;
      n_clst = (sz_vol - nrsv - fsz * n_fats - n_dirsect) / pau;
      DWORD bytes = fat32 ? (n_clst + 2) * 4 : (n_clst <= 4084 ? (n_clst + 2) * 3 / 2 + 1 : (n_clst + 2) * 2);
      DWORD nf = (bytes + FF_SS - 1) / FF_SS;
      if (nf <= fsz) break;
      fsz = nf;
    }
    if (fat32) {
      if (n_clst <= 65524) {
        if (fmt_opt & FM_FAT) {
          fat32 = false;
          continue;
        }
        return FR_MKFS_ABORTED;
      }
      fmt = FS_FAT32;
    } else {
      if (n_clst > 65524) {
        if (fmt_opt & FM_FAT32) {
          fat32 = true;
          continue;
        }
        return FR_MKFS_ABORTED;
      }
      fmt = n_clst <= 4084 ? FS_FAT12 : FS_FAT16;
    }
    au = pau;
    break;
  }
  if (fmt == 0 || n_clst == 0) return FR_MKFS_ABORTED;

  // Boot sector.
  std::memset(buf, 0, FF_SS);
  static const BYTE jmp16[3] = {0xEB, 0x3C, 0x90};
  static const BYTE jmp32[3] = {0xEB, 0x58, 0x90};
  std::memcpy(buf, fmt == FS_FAT32 ? jmp32 : jmp16, 3);
  std::memcpy(buf + 3, "QEVFAT  ", 8);
  st16(buf + 11, FF_SS);
  buf[13] = static_cast<BYTE>(au);
  st16(buf + 14, static_cast<WORD>(nrsv));
  buf[16] = static_cast<BYTE>(n_fats);
  st16(buf + 17, static_cast<WORD>(fmt == FS_FAT32 ? 0 : n_root));
  if (sz_vol < 0x10000 && fmt != FS_FAT32) {
    st16(buf + 19, static_cast<WORD>(sz_vol));
  } else {
    st32(buf + 32, sz_vol);
  }
  buf[21] = 0xF8;
  st16(buf + 24, 63);
  st16(buf + 26, 255);
  DWORD vsn = fattime() ^ static_cast<DWORD>(sz_vol);
  if (fmt == FS_FAT32) {
    st32(buf + 36, fsz);
    st32(buf + 44, 2);   // root directory cluster
    st16(buf + 48, 1);   // FSInfo sector
    st16(buf + 50, 6);   // backup boot sector
    buf[64] = 0x80;
    buf[66] = 0x29;
    st32(buf + 67, vsn);
    std::memcpy(buf + 71, "NO NAME    FAT32   ", 19);
  } else {
    st16(buf + 22, static_cast<WORD>(fsz));
    buf[36] = 0x80;
    buf[38] = 0x29;
    st32(buf + 39, vsn);
    std::memcpy(buf + 43, fmt == FS_FAT12 ? "NO NAME    FAT12   " : "NO NAME    FAT16   ", 19);
  }
  st16(buf + 510, 0xAA55);
  if (disk_write(pdrv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
  if (fmt == FS_FAT32) {
    if (disk_write(pdrv, buf, 6, 1) != RES_OK) return FR_DISK_ERR;
    std::memset(buf, 0, FF_SS);
    st32(buf, 0x41615252);
    st32(buf + 484, 0x61417272);
    st32(buf + 488, n_clst - 1);  // cluster 2 holds the root
    st32(buf + 492, 2);
    st32(buf + 508, 0xAA550000);
    if (disk_write(pdrv, buf, 1, 1) != RES_OK) return FR_DISK_ERR;
    if (disk_write(pdrv, buf, 7, 1) != RES_OK) return FR_DISK_ERR;
    std::memset(buf, 0, FF_SS);
    for (DWORD s = 2; s < nrsv; s++) {
      if (s == 6 || s == 7) continue;
      if (disk_write(pdrv, buf, s, 1) != RES_OK) return FR_DISK_ERR;
    }
  }
  // FATs and the root directory.
  LBA_t sect = nrsv;
  for (UINT i = 0; i < n_fats; i++) {
    std::memset(buf, 0, FF_SS * buf_sects);
    if (fmt == FS_FAT32) {
      st32(buf, 0x0FFFFFF8);
      st32(buf + 4, 0x0FFFFFFF);
      st32(buf + 8, 0x0FFFFFFF);
    } else if (fmt == FS_FAT16) {
      st32(buf, 0xFFFFFFF8);
    } else {
      st32(buf, 0x00FFFFF8);
    }
    DWORD n = fsz;
    while (n) {
      UINT c = n > buf_sects ? buf_sects : n;
      if (disk_write(pdrv, buf, sect, c) != RES_OK) return FR_DISK_ERR;
      std::memset(buf, 0, FF_SS);
      sect += c;
      n -= c;
    }
  }
  DWORD n = fmt == FS_FAT32 ? au : n_dirsect;
  std::memset(buf, 0, FF_SS * buf_sects);
  while (n) {
    UINT c = n > buf_sects ? buf_sects : n;
    if (disk_write(pdrv, buf, sect, c) != RES_OK) return FR_DISK_ERR;
    sect += c;
    n -= c;
  }
  if (disk_ioctl(pdrv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
  return FR_OK;
}

FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode) {
  if (!fp) return FR_INVALID_OBJECT;
  fp->fs = nullptr;
  FATFS* fs;
  const TCHAR* p = path;
  FRESULT res = mount_volume(&p, &fs, mode & (FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS));
  if (res != FR_OK) return res;
  Walk w;
  res = follow_path(fs, p, &w);
  if (res != FR_OK) return res;
  if (w.last.empty()) return FR_INVALID_NAME;
  bool writes = mode & (FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS);
  DWORD dw = fattime();
  if (w.found) {
    if (w.f.ent[11] & AM_DIR) return FR_NO_FILE;
    if (mode & FA_CREATE_NEW) return FR_EXIST;
    if ((mode & FA_WRITE || writes) && (w.f.ent[11] & AM_RDO)) return FR_DENIED;
  } else if (!writes) {
    return FR_NO_FILE;
  }
  LBA_t dsect;
  UINT dofs;
  if (!w.found) {
    BYTE sfn[11];
    res = dir_register(&w.dir, w.last, sfn);
    if (res != FR_OK) return res;
    st32(dir_ent(&w.dir) + 14, dw);
    dir_ent(&w.dir)[11] = AM_ARC;
    fs->wflag = 1;
    dsect = w.dir.sect;
    dofs = (w.dir.index % (FF_SS / kDirEnt)) * kDirEnt;
    fp->sclust = 0;
    fp->objsize = 0;
  } else {
    res = dir_sdi(&w.dir, w.f.index);
    if (res != FR_OK) return res;
    dsect = w.dir.sect;
    dofs = (w.f.index % (FF_SS / kDirEnt)) * kDirEnt;
    fp->sclust = ld_clust(fs, w.f.ent);
    fp->objsize = ld32(w.f.ent + 28);
    if (mode & FA_CREATE_ALWAYS) {
      // Emptying gives the chain back: a looped or shared chain is left for a disk check.
      res = check_file(fs, fp->sclust, fp->objsize, true, dsect, dofs);
      if (res != FR_OK) return res;
      res = move_window(fs, dsect);
      if (res != FR_OK) return res;
      BYTE* e = fs->win + dofs;
      st_clust(fs, e, 0);
      st32(e + 28, 0);
      st32(e + 22, dw);
      e[11] = AM_ARC;
      fs->wflag = 1;
      if (fp->sclust) {
        DWORD cl = fp->sclust;
        res = remove_chain(fs, cl);
        if (res != FR_OK) return res;
        fs->last_clst = cl - 1;
      }
      fp->sclust = 0;
      fp->objsize = 0;
    }
  }
  if (writes) {
    res = sync_fs(fs);
    if (res != FR_OK) return res;
  }
  fp->fs = fs;
  fp->id = fs->id;
  fp->flag = mode & (FA_READ | FA_WRITE);
  if (mode & FA_CREATE_ALWAYS) fp->flag |= FA_MODIFIED;
  fp->err = 0;
  fp->fptr = 0;
  fp->clust = fp->sclust;
  fp->bufsect = 0;
  fp->dir_sect = dsect;
  fp->dir_ofs = dofs;
  if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->objsize > 0) {
    res = f_lseek(fp, fp->objsize);
    if (res != FR_OK) {
      fp->fs = nullptr;
      return res;
    }
  }
  return FR_OK;
}

namespace {

// Steps to the cluster for fptr when fptr sits on a cluster boundary.
FRESULT step_cluster(FIL* fp, bool allocate) {
  FATFS* fs = fp->fs;
  DWORD clst;
  if (fp->fptr == 0) {
    clst = fp->sclust;
    if (clst == 0) {
      if (!allocate) return FR_INT_ERR;
      clst = create_chain(fs, 0);
    }
  } else {
    clst = allocate ? create_chain(fs, fp->clust) : get_fat(fs, fp->clust);
  }
  if (clst == 0) return FR_DENIED;
  if (clst == kBadClst) return FR_DISK_ERR;
  if (clst == 1 || clst >= fs->n_fatent) return FR_INT_ERR;
  if (fp->sclust == 0) fp->sclust = clst;
  fp->clust = clst;
  return FR_OK;
}

}  // namespace

FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br) {
  if (br) *br = 0;
  FRESULT res = validate(fp);
  if (res != FR_OK) return res;
  if (fp->err) return static_cast<FRESULT>(fp->err);
  if (!(fp->flag & FA_READ)) return FR_DENIED;
  res = check_fp(fp);
  if (res != FR_OK) return res;
  FATFS* fs = fp->fs;
  BYTE* out = static_cast<BYTE*>(buff);
  FSIZE_t remain = fp->objsize - fp->fptr;
  if (btr > remain) btr = static_cast<UINT>(remain);
  DWORD bcs = static_cast<DWORD>(fs->csize) * FF_SS;
  while (btr > 0) {
    if (fp->fptr % bcs == 0) {
      res = step_cluster(fp, false);
      if (res != FR_OK) return fp->err = static_cast<BYTE>(res), res;
    }
    UINT csect = (fp->fptr / FF_SS) & (fs->csize - 1);
    LBA_t sect = clst2sect(fs, fp->clust) + csect;
    UINT n;
    if (fp->fptr % FF_SS == 0 && btr >= FF_SS) {
      UINT cc = btr / FF_SS;
      if (csect + cc > fs->csize) cc = fs->csize - csect;
      res = flush_buf(fp);
      if (res != FR_OK) return res;
      if (disk_read(fs->pdrv, out, sect, cc) != RES_OK) return fp->err = FR_DISK_ERR, FR_DISK_ERR;
      n = cc * FF_SS;
    } else {
      res = load_buf(fp, sect, true);
      if (res != FR_OK) return res;
      UINT ofs = fp->fptr % FF_SS;
      n = FF_SS - ofs;
      if (n > btr) n = btr;
      std::memcpy(out, fp->buf + ofs, n);
    }
    out += n;
    fp->fptr += n;
    btr -= n;
    if (br) *br += n;
  }
  return FR_OK;
}

FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw) {
  if (bw) *bw = 0;
  FRESULT res = validate(fp);
  if (res != FR_OK) return res;
  if (fp->err) return static_cast<FRESULT>(fp->err);
  if (!(fp->flag & FA_WRITE)) return FR_DENIED;
  res = check_fp(fp);
  if (res != FR_OK) return res;
  FATFS* fs = fp->fs;
  const BYTE* in = static_cast<const BYTE*>(buff);
  if (static_cast<uint64_t>(fp->fptr) + btw > 0xFFFFFFFFull) btw = 0xFFFFFFFFu - fp->fptr;
  DWORD bcs = static_cast<DWORD>(fs->csize) * FF_SS;
  while (btw > 0) {
    if (fp->fptr % bcs == 0) {
      res = step_cluster(fp, true);
      if (res == FR_DENIED) break;  // disk full: a short write
      if (res != FR_OK) return fp->err = static_cast<BYTE>(res), res;
    }
    UINT csect = (fp->fptr / FF_SS) & (fs->csize - 1);
    LBA_t sect = clst2sect(fs, fp->clust) + csect;
    UINT n;
    if (fp->fptr % FF_SS == 0 && btw >= FF_SS) {
      UINT cc = btw / FF_SS;
      if (csect + cc > fs->csize) cc = fs->csize - csect;
      res = flush_buf(fp);
      if (res != FR_OK) return res;
      if (disk_write(fs->pdrv, in, sect, cc) != RES_OK) return fp->err = FR_DISK_ERR, FR_DISK_ERR;
      if (fp->bufsect >= sect && fp->bufsect < sect + cc) fp->bufsect = 0;
      n = cc * FF_SS;
    } else {
      bool need_read = fp->fptr % FF_SS != 0 || fp->fptr < fp->objsize;
      res = load_buf(fp, sect, need_read);
      if (res != FR_OK) return fp->err = static_cast<BYTE>(res), res;
      UINT ofs = fp->fptr % FF_SS;
      n = FF_SS - ofs;
      if (n > btw) n = btw;
      std::memcpy(fp->buf + ofs, in, n);
      fp->flag |= FA_DIRTY;
    }
    in += n;
    fp->fptr += n;
    btw -= n;
    if (bw) *bw += n;
    if (fp->fptr > fp->objsize) fp->objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
  }
  return FR_OK;
}

FRESULT f_lseek(FIL* fp, FSIZE_t ofs) {
  FRESULT res = validate(fp);
  if (res != FR_OK) return res;
  if (fp->err) return static_cast<FRESULT>(fp->err);
  res = check_fp(fp);
  if (res != FR_OK) return res;
  if (ofs > fp->objsize) {
    if (!(fp->flag & FA_WRITE)) {
      ofs = fp->objsize;
    } else {
      // Extend with zeros so that no old disk contents show through.
      res = f_lseek(fp, fp->objsize);
      if (res != FR_OK) return res;
      static const BYTE zeros[FF_SS] = {};
      while (fp->fptr < ofs) {
        UINT chunk = ofs - fp->fptr > FF_SS ? FF_SS : ofs - fp->fptr;
        UINT bw;
        res = f_write(fp, zeros, chunk, &bw);
        if (res != FR_OK) return res;
        if (bw < chunk) return FR_DENIED;
      }
      return FR_OK;
    }
  }
  FATFS* fs = fp->fs;
  DWORD bcs = static_cast<DWORD>(fs->csize) * FF_SS;
  fp->fptr = ofs;
  fp->clust = fp->sclust;
  if (ofs > 0 && fp->sclust != 0) {
    DWORD steps = (ofs - 1) / bcs;
    DWORD cl = fp->sclust;
    while (steps--) {
      cl = get_fat(fs, cl);
      if (cl == kBadClst) return fp->err = FR_DISK_ERR, FR_DISK_ERR;
      if (cl < 2 || cl >= fs->n_fatent) return fp->err = FR_INT_ERR, FR_INT_ERR;
    }
    fp->clust = cl;
  }
  return FR_OK;
}

FRESULT f_sync(FIL* fp) {
  FRESULT res = validate(fp);
  if (res != FR_OK) return res;
  if (!(fp->flag & FA_MODIFIED)) return flush_buf(fp);
  res = flush_buf(fp);
  if (res != FR_OK) return res;
  FATFS* fs = fp->fs;
  res = move_window(fs, fp->dir_sect);
  if (res != FR_OK) return res;
  BYTE* e = fs->win + fp->dir_ofs;
  e[11] |= AM_ARC;
  st_clust(fs, e, fp->sclust);
  st32(e + 28, fp->objsize);
  st32(e + 22, fattime());
  st16(e + 18, static_cast<WORD>(fattime() >> 16));
  fs->wflag = 1;
  fp->flag &= static_cast<BYTE>(~FA_MODIFIED);
  return sync_fs(fs);
}

FRESULT f_close(FIL* fp) {
  FRESULT res = f_sync(fp);
  if (res == FR_OK) fp->fs = nullptr;
  return res;
}

FRESULT f_unlink(const TCHAR* path) {
  FATFS* fs;
  const TCHAR* p = path;
  FRESULT res = mount_volume(&p, &fs, true);
  if (res != FR_OK) return res;
  Walk w;
  res = follow_path(fs, p, &w);
  if (res != FR_OK) return res;
  if (w.last.empty()) return FR_INVALID_NAME;
  if (!w.found) return FR_NO_FILE;
  if (w.f.ent[11] & AM_RDO) return FR_DENIED;
  DWORD cl = ld_clust(fs, w.f.ent);
  if (w.f.ent[11] & AM_DIR) {
    if (cl == 0) return FR_INT_ERR;
    DIR sub{};
    sub.fs = fs;
    sub.id = fs->id;
    sub.sclust = cl;
    res = dir_sdi(&sub, 0);
    if (res != FR_OK) return res;
    bool empty = true;
    res = dir_scan(&sub, [&](const Found& f) {
      if (f.ent[0] == '.') return false;
      empty = false;
      return true;
    });
    if (res != FR_OK && res != FR_NO_FILE) return res;
    if (!empty) return FR_DENIED;
  }
  // Everything is read before the entry goes: a damaged chain gives back only the clusters that
  // no other object uses, and a volume that cannot be read far enough to tell keeps the entry.
  std::vector<DWORD> own;
  if (cl) {
    res = dir_sdi(&w.dir, w.f.index);
    if (res != FR_OK) return res;
    std::vector<bool> other(fs->n_fatent, false);
    res = mark_others(fs, w.dir.sect, (w.f.index % (FF_SS / kDirEnt)) * kDirEnt, other);
    if (res != FR_OK) return res;
    res = own_clusters(fs, cl, other, &own);
    if (res != FR_OK) return res;
  }
  res = dir_remove(&w.dir, w.f);
  if (res != FR_OK) return res;
  for (DWORD c : own) {
    res = put_fat(fs, c, 0);
    if (res != FR_OK) return res;
    if (fs->free_clst < fs->n_fatent - 2) fs->free_clst++;
    fs->fsi_flag = 1;
  }
  return sync_fs(fs);
}

FRESULT f_stat(const TCHAR* path, FILINFO* fno) {
  FATFS* fs;
  const TCHAR* p = path;
  FRESULT res = mount_volume(&p, &fs, false);
  if (res != FR_OK) return res;
  Walk w;
  res = follow_path(fs, p, &w);
  if (res != FR_OK) return res;
  if (w.last.empty()) return FR_INVALID_NAME;
  if (!w.found) return FR_NO_FILE;
  if (fno) fill_info(fs, w.f, fno);
  return FR_OK;
}

FRESULT f_mkdir(const TCHAR* path) {
  FATFS* fs;
  const TCHAR* p = path;
  FRESULT res = mount_volume(&p, &fs, true);
  if (res != FR_OK) return res;
  Walk w;
  res = follow_path(fs, p, &w);
  if (res != FR_OK) return res;
  if (w.last.empty()) return FR_INVALID_NAME;
  if (w.found) return FR_EXIST;
  DWORD cl = create_chain(fs, 0);
  if (cl == 0) return FR_DENIED;
  if (cl == kBadClst) return FR_DISK_ERR;
  if (cl == 1) return FR_INT_ERR;
  res = zero_cluster(fs, cl);
  if (res != FR_OK) return res;
  DWORD tm = fattime();
  BYTE* e = fs->win;  // zero_cluster left the cluster's first sector in the window
  std::memset(e, ' ', 11);
  e[0] = '.';
  e[11] = AM_DIR;
  st32(e + 22, tm);
  st_clust(fs, e, cl);
  std::memcpy(e + 32, e, kDirEnt);
  e[33] = '.';
  DWORD parent = w.dir.sclust;
  if (fs->fs_type == FS_FAT32 && parent == fs->dirbase) parent = 0;
  st_clust(fs, e + 32, parent);
  fs->wflag = 1;
  BYTE sfn[11];
  res = dir_register(&w.dir, w.last, sfn);
  if (res != FR_OK) {
    remove_chain(fs, cl);
    return res;
  }
  BYTE* d = dir_ent(&w.dir);
  d[11] = AM_DIR;
  st_clust(fs, d, cl);
  fs->wflag = 1;
  return sync_fs(fs);
}

FRESULT f_opendir(DIR* dp, const TCHAR* path) {
  if (!dp) return FR_INVALID_OBJECT;
  FATFS* fs;
  const TCHAR* p = path;
  FRESULT res = mount_volume(&p, &fs, false);
  if (res != FR_OK) return res;
  Walk w;
  res = follow_path(fs, p, &w);
  if (res != FR_OK) return res;
  *dp = w.dir;
  if (!w.last.empty()) {
    if (!w.found) return FR_NO_PATH;
    if (!(w.f.ent[11] & AM_DIR)) return FR_NO_PATH;
    DWORD cl = ld_clust(fs, w.f.ent);
    dp->sclust = cl ? cl : (fs->fs_type == FS_FAT32 ? fs->dirbase : 0);
  }
  return dir_sdi(dp, 0);
}

FRESULT f_readdir(DIR* dp, FILINFO* fno) {
  if (!dp || !dp->fs || dp->id != dp->fs->id || !dp->fs->fs_type) return FR_INVALID_OBJECT;
  if (!fno) return dir_sdi(dp, 0);
  fno->fname[0] = 0;
  if (dp->sect == 0) return FR_OK;  // end reached before
  bool got = false;
  FRESULT res = dir_scan(dp, [&](const Found& f) {
    fill_info(dp->fs, f, fno);
    got = true;
    return true;
  });
  if (res == FR_NO_FILE) {
    dp->sect = 0;
    return FR_OK;
  }
  if (res != FR_OK) return res;
  if (got) {
    res = dir_next(dp, false);
    if (res == FR_NO_FILE) {
      dp->sect = 0;
      res = FR_OK;
    }
  }
  return res;
}

FRESULT f_closedir(DIR* dp) {
  if (!dp) return FR_INVALID_OBJECT;
  dp->fs = nullptr;
  return FR_OK;
}
