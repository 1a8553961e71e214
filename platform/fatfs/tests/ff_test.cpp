// The FAT module over image files, checked against dosfstools and mtools (tools/packages.txt
// installs both: a test that needs one fails, naming it, where it is missing).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "diskio.h"
#include "ff.h"
#include "qev/testsupport/tools.h"

namespace fs = std::filesystem;

// Image-backed disks for the ten drives.
namespace {
std::array<int, FF_VOLUMES> g_fd = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
}

DSTATUS disk_status(BYTE pdrv) { return pdrv < FF_VOLUMES && g_fd[pdrv] >= 0 ? 0 : STA_NODISK; }
DSTATUS disk_initialize(BYTE pdrv) { return disk_status(pdrv); }
DRESULT disk_read(BYTE pdrv, BYTE* buff, LBA_t sector, UINT count) {
  if (disk_status(pdrv)) return RES_PARERR;
  ssize_t n = pread(g_fd[pdrv], buff, count * 512ul, static_cast<off_t>(sector) * 512);
  return n == static_cast<ssize_t>(count * 512ul) ? RES_OK : RES_ERROR;
}
DRESULT disk_write(BYTE pdrv, const BYTE* buff, LBA_t sector, UINT count) {
  if (disk_status(pdrv)) return RES_PARERR;
  ssize_t n = pwrite(g_fd[pdrv], buff, count * 512ul, static_cast<off_t>(sector) * 512);
  return n == static_cast<ssize_t>(count * 512ul) ? RES_OK : RES_ERROR;
}
DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff) {
  if (disk_status(pdrv)) return RES_PARERR;
  switch (cmd) {
    case CTRL_SYNC:
      return RES_OK;
    case GET_SECTOR_COUNT:
      *static_cast<LBA_t*>(buff) = static_cast<LBA_t>(lseek(g_fd[pdrv], 0, SEEK_END) / 512);
      return RES_OK;
    case GET_SECTOR_SIZE:
      *static_cast<WORD*>(buff) = 512;
      return RES_OK;
    case GET_BLOCK_SIZE:
      *static_cast<DWORD*>(buff) = 1;
      return RES_OK;
  }
  return RES_PARERR;
}

namespace {

struct RunResult {
  int status;
  std::string out;
};

// Runs a shell command; its tools are found in the system folders too (fsck.fat is in /usr/sbin).
RunResult RunCmd(const std::string& cmd) {
  std::string full = "PATH=" + qev::testsupport::shellWord(qev::testsupport::toolPath()) +
                     " MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

class FatImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised case is named "Case/Param": one folder per case, not a folder in a folder
    // that the removal below would leave behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("fatfs_test_" + std::to_string(getpid()) + "_" + name);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (int i = 0; i < FF_VOLUMES; i++) {
      f_mount(nullptr, (std::to_string(i) + ":").c_str(), 0);
      if (g_fd[i] >= 0) close(g_fd[i]);
      g_fd[i] = -1;
    }
    f_chdrive("0:");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Attach(int drv, uint64_t bytes) {
    std::string path = (dir_ / ("vol" + std::to_string(drv) + ".img")).string();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    g_fd[drv] = fd;
    return path;
  }
  void Reattach(int drv, const std::string& path) {
    if (g_fd[drv] >= 0) close(g_fd[drv]);
    g_fd[drv] = open(path.c_str(), O_RDWR);
  }
  static void WriteFile(const std::string& path, const std::string& data) {
    FIL f;
    ASSERT_EQ(f_open(&f, path.c_str(), FA_CREATE_ALWAYS | FA_WRITE), FR_OK) << path;
    UINT bw = 0;
    ASSERT_EQ(f_write(&f, data.data(), static_cast<UINT>(data.size()), &bw), FR_OK);
    ASSERT_EQ(bw, data.size());
    ASSERT_EQ(f_close(&f), FR_OK);
  }
  static std::string ReadFile(const std::string& path) {
    FIL f;
    FRESULT r = f_open(&f, path.c_str(), FA_READ);
    if (r != FR_OK) return "<open " + std::to_string(r) + ">";
    std::string out(f_size(&f), '\0');
    UINT br = 0;
    r = f_read(&f, out.data(), static_cast<UINT>(out.size()), &br);
    f_close(&f);
    if (r != FR_OK || br != out.size()) return "<read " + std::to_string(r) + ">";
    return out;
  }
  static std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
  }
  fs::path dir_;
  BYTE work_[4096];
  FATFS vol_[FF_VOLUMES];
};

struct SizeCase {
  uint64_t bytes;
  const char* fat_type;  // FAT width as fsck.fat reports it in verbose mode
};

class FatFormat : public FatImage, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FatFormat, NewVolumeWithFilesPassesFsck) {
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  std::string img = Attach(0, GetParam().bytes);
  ASSERT_EQ(f_mkfs("0:", nullptr, work_, 512), FR_OK);
  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  WriteFile("0:/short.txt", "hello");
  WriteFile("0:/A rather long file name with spaces.data", Pattern(70000, 1));
  ASSERT_EQ(f_mkdir("0:/sub"), FR_OK);
  WriteFile("0:/sub/nested file.bin", Pattern(3000, 2));
  ASSERT_EQ(f_unlink("0:/short.txt"), FR_OK);
  RunResult r = RunCmd("fsck.fat -n -v " + img);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(GetParam().fat_type), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile("0:/sub/nested file.bin"), Pattern(3000, 2));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FatFormat,
                         ::testing::Values(SizeCase{1u << 20, "12 bit entries"}, SizeCase{64u << 20, "16 bit entries"},
                                           SizeCase{2048ull << 20, "32 bit entries"}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return std::to_string(info.param.bytes >> 20) + "MiB";
                         });

TEST_F(FatImage, LongNamesWrittenHereAreReadByMtoolsAndTheOtherWay) {
  for (const char* tool : {"mtype", "mdir", "mcopy"}) QEV_REQUIRE_TOOL(tool, "mtools");
  std::string img = Attach(0, 64u << 20);
  ASSERT_EQ(f_mkfs("0:", nullptr, work_, 512), FR_OK);
  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  WriteFile("0:/Application_fillkey.bin", "key-file-content");
  WriteFile("0:/mixedCase.Txt", "second");
  RunResult t = RunCmd("mtype -i " + img + " ::Application_fillkey.bin");
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(t.out, "key-file-content");
  RunResult d = RunCmd("mdir -i " + img + " ::");
  EXPECT_NE(d.out.find("mixedCase.Txt"), std::string::npos) << d.out;

  std::string src = (dir_ / "from_mtools.bin").string();
  std::string payload = Pattern(100000, 3);
  std::ofstream(src, std::ios::binary) << payload;
  f_mount(nullptr, "0:", 0);
  RunResult c = RunCmd("mcopy -i " + img + " " + src + " '::Put there by mcopy.bin'");
  ASSERT_EQ(c.status, 0) << c.out;
  Reattach(0, img);
  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  EXPECT_EQ(ReadFile("0:/Put there by mcopy.bin"), payload);
  EXPECT_EQ(ReadFile("0:/put THERE by MCOPY.BIN"), payload);  // names match without case
}

TEST_F(FatImage, SeekPastEndExtendsWithZerosAndReadStopsAtEnd) {
  Attach(0, 8u << 20);
  ASSERT_EQ(f_mkfs("0:", nullptr, work_, 512), FR_OK);
  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  WriteFile("0:/f", "12345");
  FIL f;
  ASSERT_EQ(f_open(&f, "0:/f", FA_WRITE), FR_OK);
  ASSERT_EQ(f_lseek(&f, 10), FR_OK);
  UINT bw;
  ASSERT_EQ(f_write(&f, "abc", 3, &bw), FR_OK);
  EXPECT_EQ(f_size(&f), 13u);
  ASSERT_EQ(f_close(&f), FR_OK);
  EXPECT_EQ(ReadFile("0:/f"), std::string("12345\0\0\0\0\0abc", 13));

  // Across a cluster boundary, and a read-only seek past the end stops at the end.
  ASSERT_EQ(f_open(&f, "0:/f", FA_WRITE | FA_READ), FR_OK);
  ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
  ASSERT_EQ(f_write(&f, "Z", 1, &bw), FR_OK);
  ASSERT_EQ(f_close(&f), FR_OK);
  ASSERT_EQ(f_open(&f, "0:/f", FA_READ), FR_OK);
  EXPECT_EQ(f_lseek(&f, 9000), FR_OK);
  EXPECT_EQ(f_tell(&f), 5001u);
  ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
  char c = 0;
  UINT br;
  ASSERT_EQ(f_read(&f, &c, 1, &br), FR_OK);
  EXPECT_EQ(c, 'Z');
  f_close(&f);
}

TEST_F(FatImage, TenVolumesAndTheCurrentDrive) {
  for (int i = 0; i < FF_VOLUMES; i++) {
    Attach(i, 2u << 20);
    std::string drv = std::to_string(i) + ":";
    ASSERT_EQ(f_mkfs(drv.c_str(), nullptr, work_, 512), FR_OK);
    ASSERT_EQ(f_mount(&vol_[i], drv.c_str(), 1), FR_OK);
    ASSERT_EQ(f_chdrive(drv.c_str()), FR_OK);
    WriteFile("same name.txt", "volume " + std::to_string(i));  // no prefix: current drive
  }
  for (int i = 0; i < FF_VOLUMES; i++) {
    EXPECT_EQ(ReadFile(std::to_string(i) + ":same name.txt"), "volume " + std::to_string(i));
  }
  ASSERT_EQ(f_chdrive("4:"), FR_OK);
  EXPECT_EQ(ReadFile("same name.txt"), "volume 4");
  EXPECT_EQ(f_chdrive("A:"), FR_INVALID_DRIVE);
  FIL f;
  EXPECT_EQ(f_open(&f, "X:name", FA_READ), FR_INVALID_DRIVE);
}

TEST_F(FatImage, OpenModesAndErrors) {
  std::string img = Attach(0, 4u << 20);
  FIL f;
  // A blank disk has no file system.
  EXPECT_EQ(f_mount(&vol_[0], "0:", 1), FR_NO_FILESYSTEM);
  ASSERT_EQ(f_mkfs("0:", nullptr, work_, 512), FR_OK);
  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  EXPECT_EQ(f_open(&f, "0:/missing", FA_READ), FR_NO_FILE);
  EXPECT_EQ(f_open(&f, "0:/nodir/x", FA_READ), FR_NO_PATH);
  EXPECT_EQ(f_unlink("0:/missing"), FR_NO_FILE);
  EXPECT_EQ(f_open(&f, "0:/bad?name", FA_CREATE_ALWAYS | FA_WRITE), FR_INVALID_NAME);
  WriteFile("0:/a", Pattern(20000, 4));
  EXPECT_EQ(f_open(&f, "0:/a", FA_CREATE_NEW | FA_WRITE), FR_EXIST);
  // Create-always empties an existing file and gives its clusters back.
  WriteFile("0:/a", "x");
  EXPECT_EQ(ReadFile("0:/a"), "x");
  FILINFO fi;
  ASSERT_EQ(f_stat("0:/a", &fi), FR_OK);
  EXPECT_EQ(fi.fsize, 1u);
  // Many files force the root directory to use more sectors; all stay readable.
  for (int i = 0; i < 60; i++) WriteFile("0:/file number " + std::to_string(i) + ".dat", std::to_string(i));
  for (int i = 0; i < 60; i += 7) EXPECT_EQ(ReadFile("0:/file number " + std::to_string(i) + ".dat"), std::to_string(i));
  DIR d;
  ASSERT_EQ(f_opendir(&d, "0:/"), FR_OK);
  int count = 0;
  while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) count++;
  EXPECT_EQ(count, 61);
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  RunResult r = RunCmd("fsck.fat -n " + img);
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(FatImage, LoopingClusterChainsEndInAnErrorNotAHang) {
  std::string img = Attach(0, 2048ull << 20);
  ASSERT_EQ(f_mkfs("0:", nullptr, work_, 512), FR_OK);
  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  f_mount(nullptr, "0:", 0);
  // The root directory (cluster 2) full of entries and linked to itself in both FATs.
  int fd = g_fd[0];
  BYTE boot[512];
  ASSERT_EQ(pread(fd, boot, 512, 0), 512);
  DWORD rsvd = boot[14] | (boot[15] << 8);
  DWORD fatsz = boot[36] | (boot[37] << 8) | (boot[38] << 16) | (static_cast<DWORD>(boot[39]) << 24);
  DWORD spc = boot[13];
  BYTE self[4] = {2, 0, 0, 0};
  for (DWORD f = 0; f < 2; f++) ASSERT_EQ(pwrite(fd, self, 4, (rsvd + f * fatsz) * 512 + 8), 4);
  std::vector<BYTE> entries(spc * 512);
  for (size_t i = 0; i < entries.size(); i += 32) {
    std::memcpy(&entries[i], "FILLER  BIN", 11);
    entries[i + 11] = AM_ARC;
  }
  ASSERT_EQ(pwrite(fd, entries.data(), entries.size(), static_cast<off_t>(rsvd + 2 * fatsz) * 512),
            static_cast<ssize_t>(entries.size()));
  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  FIL f;
  EXPECT_EQ(f_open(&f, "0:/missing.txt", FA_READ), FR_INT_ERR);
  EXPECT_EQ(f_open(&f, "0:/new.txt", FA_CREATE_ALWAYS | FA_WRITE), FR_INT_ERR);
}

// A volume image seen through its boot sector: where the FATs and the root folder lie, and the
// FAT entries, read from the first FAT and written to every FAT.
struct ImageLayout {
  int fd = -1;
  DWORD rsvd = 0, nfats = 0, fatsz = 0, nroot = 0, spc = 0, nclst = 0, root_clst = 0;
  BYTE type = 0;

  static ImageLayout Of(int fd) {
    ImageLayout l;
    l.fd = fd;
    BYTE b[512];
    EXPECT_EQ(pread(fd, b, 512, 0), 512);
    auto u16 = [&](int at) { return static_cast<DWORD>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](int at) { return u16(at) | (u16(at + 2) << 16); };
    l.rsvd = u16(14);
    l.nfats = b[16];
    l.nroot = u16(17);
    l.spc = b[13];
    l.fatsz = u16(22) ? u16(22) : u32(36);
    DWORD tsect = u16(19) ? u16(19) : u32(32);
    l.nclst = (tsect - l.Database()) / l.spc;
    l.type = l.nclst <= 4084 ? FS_FAT12 : l.nclst <= 65524 ? FS_FAT16 : FS_FAT32;
    l.root_clst = l.type == FS_FAT32 ? u32(44) : 0;
    return l;
  }
  DWORD Database() const { return rsvd + nfats * fatsz + nroot / 16; }
  off_t EntryAt(DWORD clst) const {
    DWORD ofs = type == FS_FAT12 ? clst + clst / 2 : type == FS_FAT16 ? clst * 2 : clst * 4;
    return static_cast<off_t>(rsvd) * 512 + ofs;
  }
  DWORD Get(DWORD clst) const {
    BYTE b[4] = {};
    EXPECT_EQ(pread(fd, b, 4, EntryAt(clst)), 4);
    DWORD v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
    if (type == FS_FAT12) return (clst & 1) ? (v >> 4) & 0xFFF : v & 0xFFF;
    return type == FS_FAT16 ? v & 0xFFFF : v & 0x0FFFFFFF;
  }
  void Set(DWORD clst, DWORD val) const {
    for (DWORD f = 0; f < nfats; f++) {
      const off_t at = EntryAt(clst) + static_cast<off_t>(f) * fatsz * 512;
      BYTE b[4];
      ASSERT_EQ(pread(fd, b, 4, at), 4);
      if (type == FS_FAT12) {
        if (clst & 1) {
          b[0] = static_cast<BYTE>((b[0] & 0x0F) | ((val << 4) & 0xF0));
          b[1] = static_cast<BYTE>(val >> 4);
        } else {
          b[0] = static_cast<BYTE>(val);
          b[1] = static_cast<BYTE>((b[1] & 0xF0) | ((val >> 8) & 0x0F));
        }
      } else {
        b[0] = static_cast<BYTE>(val);
        b[1] = static_cast<BYTE>(val >> 8);
        if (type == FS_FAT32) {
          b[2] = static_cast<BYTE>(val >> 16);
          b[3] = static_cast<BYTE>((b[3] & 0xF0) | ((val >> 24) & 0x0F));
        }
      }
      ASSERT_EQ(pwrite(fd, b, 4, at), 4);
    }
  }
  std::vector<DWORD> Chain(DWORD first) const {
    std::vector<DWORD> out;
    const DWORD eoc = type == FS_FAT12 ? 0xFF8 : type == FS_FAT16 ? 0xFFF8 : 0x0FFFFFF8;
    for (DWORD c = first; c >= 2 && c < nclst + 2 && out.size() <= nclst; c = Get(c)) out.push_back(c);
    EXPECT_GE(Get(out.back()), eoc) << "the chain from " << first << " does not end";
    return out;
  }
  // Offset in the image of the root folder's entry with the 8.3 name ("KEPT    BIN"); the root
  // is taken to fit in its first cluster.
  off_t RootEntry(const char* name11) const {
    const off_t start = static_cast<off_t>(type == FS_FAT32 ? Database() + (root_clst - 2) * spc : rsvd + nfats * fatsz) * 512;
    const size_t len = type == FS_FAT32 ? spc * 512 : nroot * 32;
    std::vector<BYTE> dir(len);
    EXPECT_EQ(pread(fd, dir.data(), len, start), static_cast<ssize_t>(len));
    for (size_t i = 0; i < len; i += 32) {
      if (std::memcmp(&dir[i], name11, 11) == 0) return start + static_cast<off_t>(i);
    }
    ADD_FAILURE() << "no root entry " << name11;
    return -1;
  }
  DWORD FirstCluster(const char* name11) const {
    BYTE e[32] = {};
    EXPECT_EQ(pread(fd, e, 32, RootEntry(name11)), 32);
    return static_cast<DWORD>(e[26] | (e[27] << 8) | (e[20] << 16) | (e[21] << 24));
  }
  // Points the root entry at another chain of the given size.
  void SetEntry(const char* name11, DWORD first, DWORD size) const {
    const off_t at = RootEntry(name11);
    ASSERT_GE(at, 0);
    const BYTE hi[2] = {static_cast<BYTE>(first >> 16), static_cast<BYTE>(first >> 24)};
    const BYTE lo[2] = {static_cast<BYTE>(first), static_cast<BYTE>(first >> 8)};
    const BYTE sz[4] = {static_cast<BYTE>(size), static_cast<BYTE>(size >> 8), static_cast<BYTE>(size >> 16),
                        static_cast<BYTE>(size >> 24)};
    if (type == FS_FAT32) {
      ASSERT_EQ(pwrite(fd, hi, 2, at + 20), 2);
    }
    ASSERT_EQ(pwrite(fd, lo, 2, at + 26), 2);
    ASSERT_EQ(pwrite(fd, sz, 4, at + 28), 4);
  }
};

// Damaged volumes as a disk check finds them: a chain that loops back into its own file, and two
// files sharing a cluster. Reading along the loop would hand back the file's first clusters again
// and writing at its end would overwrite its start, so both fail and leave the image as it was.
class DamagedChain : public FatImage {
 protected:
  void SetUp() override {
    FatImage::SetUp();
    img_ = Attach(0, 1u << 20);  // FAT12, one sector per cluster
    ASSERT_EQ(f_mkfs("0:", nullptr, work_, 512), FR_OK);
    ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
    WriteFile("0:/looped.bin", Pattern(3 * 512 + 100, 5));  // four clusters
    WriteFile("0:/other.bin", Pattern(700, 6));            // two clusters
    looped_ = FirstCluster("0:/looped.bin");
    other_ = FirstCluster("0:/other.bin");
    f_mount(nullptr, "0:", 0);
  }
  static DWORD FirstCluster(const char* path) {
    FIL f;
    EXPECT_EQ(f_open(&f, path, FA_READ), FR_OK);
    DWORD c = f.sclust;
    f_close(&f);
    return c;
  }
  // Sets a FAT entry in both FATs of the image.
  void SetFat12(DWORD clst, DWORD val) { ImageLayout::Of(g_fd[0]).Set(clst, val); }
  void Mount() { ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK); }
  std::string Image() {
    std::ifstream in(img_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string img_;
  DWORD looped_ = 0, other_ = 0;
};

TEST_F(DamagedChain, LoopedChainFailsToReadAndToWriteAndChangesNothing) {
  ASSERT_GE(looped_, 2u);
  SetFat12(looped_ + 2, looped_);  // the third cluster leads back to the first
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  RunResult r = RunCmd("fsck.fat -n " + img_);
  EXPECT_NE(r.out.find("Circular cluster chain"), std::string::npos) << r.out;
  const std::string before = Image();
  Mount();
  EXPECT_EQ(ReadFile("0:/looped.bin"), "<read 2>");  // FR_INT_ERR
  FIL f;
  ASSERT_EQ(f_open(&f, "0:/looped.bin", FA_READ), FR_OK);  // its size is still there to see
  EXPECT_EQ(f_size(&f), 3u * 512 + 100);
  char c;
  UINT n = 0;
  EXPECT_EQ(f_lseek(&f, 1000), FR_INT_ERR);
  EXPECT_EQ(f_read(&f, &c, 1, &n), FR_INT_ERR);
  f_close(&f);
  ASSERT_EQ(f_open(&f, "0:/looped.bin", FA_WRITE), FR_OK);
  ASSERT_EQ(f_lseek(&f, 3 * 512 + 100), FR_INT_ERR);
  EXPECT_EQ(f_write(&f, "x", 1, &n), FR_INT_ERR);
  EXPECT_EQ(n, 0u);
  f_close(&f);
  EXPECT_EQ(f_open(&f, "0:/looped.bin", FA_OPEN_APPEND | FA_WRITE), FR_INT_ERR);
  EXPECT_EQ(f_open(&f, "0:/looped.bin", FA_CREATE_ALWAYS | FA_WRITE), FR_INT_ERR);
  f_mount(nullptr, "0:", 0);
  EXPECT_TRUE(Image() == before);
  // The sound file next to it is untouched and still works both ways.
  Mount();
  EXPECT_EQ(ReadFile("0:/other.bin"), Pattern(700, 6));
  WriteFile("0:/other.bin", "fresh");
  EXPECT_EQ(ReadFile("0:/other.bin"), "fresh");
}

TEST_F(DamagedChain, LoopPastTheSizeStillReadsButRefusesWrites) {
  SetFat12(looped_ + 3, looped_);  // the last cluster leads back instead of ending the chain
  Mount();
  EXPECT_EQ(ReadFile("0:/looped.bin"), Pattern(3 * 512 + 100, 5));
  const std::string before = Image();
  FIL f;
  ASSERT_EQ(f_open(&f, "0:/looped.bin", FA_OPEN_EXISTING | FA_WRITE), FR_OK);
  UINT n = 0;
  EXPECT_EQ(f_lseek(&f, 4 * 512), FR_INT_ERR);
  EXPECT_EQ(f_write(&f, "x", 1, &n), FR_INT_ERR);
  f_close(&f);
  f_mount(nullptr, "0:", 0);
  EXPECT_TRUE(Image() == before);
}

TEST_F(DamagedChain, CrossLinkedFilesReadButRefuseWrites) {
  // looped.bin's second cluster leads into other.bin's two, which end both files.
  SetFat12(looped_ + 1, other_);
  SetFat12(looped_ + 2, 0);
  SetFat12(looped_ + 3, 0);
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  RunResult r = RunCmd("fsck.fat -n " + img_);
  EXPECT_NE(r.out.find("share clusters"), std::string::npos) << r.out;
  const std::string before = Image();
  Mount();
  EXPECT_EQ(ReadFile("0:/other.bin"), Pattern(700, 6));
  EXPECT_EQ(ReadFile("0:/looped.bin").substr(1024), Pattern(700, 6).substr(0, 612));
  for (const char* path : {"0:/looped.bin", "0:/other.bin"}) {
    FIL f;
    ASSERT_EQ(f_open(&f, path, FA_WRITE), FR_OK) << path;
    UINT n = 0;
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_INT_ERR) << path;
    f_close(&f);
    EXPECT_EQ(f_open(&f, path, FA_CREATE_ALWAYS | FA_WRITE), FR_INT_ERR) << path;
  }
  f_mount(nullptr, "0:", 0);
  EXPECT_TRUE(Image() == before);
}


struct VolumeKind {
  const char* name;
  uint64_t bytes;
  BYTE fmt;  // f_mkfs format, one sector per cluster
  BYTE type;
};

void PrintTo(const VolumeKind& k, std::ostream* os) { *os << k.name; }

enum class Damage { JoinsAnother, JoinedByAnother, TwoEntriesOnOneChain, Loop, LinkPastTheEnd };

struct DamageCase {
  const char* name;
  Damage damage;
};

void PrintTo(const DamageCase& d, std::ostream* os) { *os << d.name; }

// Deleting a file whose chain is damaged, on a volume as a disk check finds it: the file goes, the
// clusters that are its alone are given back, and every cluster another file uses stays that
// file's. The volume is then sound for fsck.fat, and mtools reads the other file as before.
class DamagedDelete : public FatImage, public ::testing::WithParamInterface<std::tuple<VolumeKind, DamageCase>> {
 protected:
  static constexpr DWORD kDamagedSize = 4 * 512 - 100;  // four clusters
  static constexpr DWORD kKeptSize = 3 * 512 - 50;      // three clusters
};

TEST_P(DamagedDelete, FreesOnlyWhatNoOtherFileUses) {
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  QEV_REQUIRE_TOOL("mcopy", "mtools");
  const VolumeKind& kind = std::get<0>(GetParam());
  const Damage damage = std::get<1>(GetParam()).damage;
  const std::string img = Attach(0, kind.bytes);
  MKFS_PARM parm{kind.fmt, 2, 0, 0, 512};
  ASSERT_EQ(f_mkfs("0:", &parm, work_, sizeof work_), FR_OK);
  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  ASSERT_EQ(vol_[0].fs_type, kind.type);
  WriteFile("0:/DAMAGED.BIN", Pattern(kDamagedSize, 7));
  WriteFile("0:/KEPT.BIN", Pattern(kKeptSize, 8));
  f_mount(nullptr, "0:", 0);

  const ImageLayout l = ImageLayout::Of(g_fd[0]);
  const std::vector<DWORD> v = l.Chain(l.FirstCluster("DAMAGED BIN"));
  const std::vector<DWORD> k = l.Chain(l.FirstCluster("KEPT    BIN"));
  ASSERT_EQ(v.size(), 4u);
  ASSERT_EQ(k.size(), 3u);
  switch (damage) {
    case Damage::JoinsAnother:  // its second cluster leads into the other file's first
      l.Set(v[1], k[0]);
      l.Set(v[2], 0);
      l.Set(v[3], 0);
      break;
    case Damage::JoinedByAnother:  // the other file's first cluster leads into its third
      l.Set(k[0], v[2]);
      l.Set(k[1], 0);
      l.Set(k[2], 0);
      break;
    case Damage::TwoEntriesOnOneChain:  // its entry names the other file's chain
      l.SetEntry("DAMAGED BIN", k[0], kKeptSize);
      for (DWORD c : v) l.Set(c, 0);
      break;
    case Damage::Loop:  // its last cluster leads back to its second
      l.Set(v[3], v[1]);
      break;
    case Damage::LinkPastTheEnd:  // its second cluster leads past the last cluster of the volume
      l.Set(v[1], l.nclst + 2 + 5);
      l.Set(v[2], 0);
      l.Set(v[3], 0);
      break;
  }
  if (l.type == FS_FAT32) {
    // Clusters were freed behind the volume's back: its free count is no longer known.
    const BYTE unknown[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(pwrite(g_fd[0], unknown, 4, 512 + 488), 4);
  }
  ASSERT_FALSE(HasFatalFailure());
  RunResult before = RunCmd("fsck.fat -n " + img);
  EXPECT_NE(before.status, 0) << "the damage is there for a disk check to find\n" << before.out;

  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  const std::string kept = ReadFile("0:/KEPT.BIN");
  ASSERT_EQ(kept.size(), kKeptSize) << kept;
  EXPECT_EQ(f_unlink("0:/DAMAGED.BIN"), FR_OK);
  EXPECT_EQ(f_stat("0:/DAMAGED.BIN", nullptr), FR_NO_FILE);
  EXPECT_EQ(ReadFile("0:/KEPT.BIN"), kept);
  // A new file takes the clusters given back and more; none of them may be the kept file's.
  WriteFile("0:/NEW.BIN", Pattern(12 * 512, 9));
  EXPECT_EQ(ReadFile("0:/KEPT.BIN"), kept);
  EXPECT_EQ(ReadFile("0:/NEW.BIN"), Pattern(12 * 512, 9));
  f_mount(nullptr, "0:", 0);

  RunResult after = RunCmd("fsck.fat -n " + img);
  EXPECT_EQ(after.status, 0) << after.out;
  const std::string out = (dir_ / "kept.out").string();
  RunResult copy = RunCmd("mcopy -n -i " + img + " ::KEPT.BIN " + out);
  ASSERT_EQ(copy.status, 0) << copy.out;
  std::ifstream in(out, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == kept);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, DamagedDelete,
    ::testing::Combine(::testing::Values(VolumeKind{"FAT12", 1u << 20, FM_FAT, FS_FAT12},
                                         VolumeKind{"FAT16", 4u << 20, FM_FAT, FS_FAT16},
                                         VolumeKind{"FAT32", 36u << 20, FM_FAT32, FS_FAT32}),
                       ::testing::Values(DamageCase{"JoinsAnother", Damage::JoinsAnother},
                                         DamageCase{"JoinedByAnother", Damage::JoinedByAnother},
                                         DamageCase{"TwoEntriesOnOneChain", Damage::TwoEntriesOnOneChain},
                                         DamageCase{"Loop", Damage::Loop},
                                         DamageCase{"LinkPastTheEnd", Damage::LinkPastTheEnd})),
    [](const ::testing::TestParamInfo<std::tuple<VolumeKind, DamageCase>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A folder whose chain leads past the last cluster: what lies beyond cannot be read, so it is an
// error rather than a read outside the volume, and a delete elsewhere, which cannot tell whether
// the lost part of the folder uses its clusters, keeps its entry and changes nothing.
TEST_F(FatImage, AFolderLinkedPastTheEndIsAnErrorAndADeleteKeepsItsEntry) {
  const std::string img = Attach(0, 1u << 20);  // FAT12, one sector (16 entries) per cluster
  ASSERT_EQ(f_mkfs("0:", nullptr, work_, sizeof work_), FR_OK);
  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  WriteFile("0:/VICTIM.BIN", Pattern(2000, 3));
  ASSERT_EQ(f_mkdir("0:/SUB"), FR_OK);
  for (int i = 0; i < 20; i++) WriteFile("0:/SUB/F" + std::to_string(i) + ".TXT", std::to_string(i));
  f_mount(nullptr, "0:", 0);
  const ImageLayout l = ImageLayout::Of(g_fd[0]);
  const std::vector<DWORD> sub = l.Chain(l.FirstCluster("SUB        "));
  ASSERT_EQ(sub.size(), 2u);
  l.Set(sub[0], l.nclst + 2 + 100);
  l.Set(sub[1], 0);
  ASSERT_FALSE(HasFatalFailure());
  auto image = [&] {
    std::ifstream in(img, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = image();

  ASSERT_EQ(f_mount(&vol_[0], "0:", 1), FR_OK);
  EXPECT_EQ(ReadFile("0:/SUB/F0.TXT"), "0");  // in the folder's first cluster
  EXPECT_EQ(ReadFile("0:/SUB/F19.TXT"), "<open 2>");  // FR_INT_ERR
  DIR d;
  ASSERT_EQ(f_opendir(&d, "0:/SUB"), FR_OK);
  FILINFO fi;
  FRESULT r;
  while ((r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) {
  }
  EXPECT_EQ(r, FR_INT_ERR);
  EXPECT_EQ(f_unlink("0:/VICTIM.BIN"), FR_INT_ERR);
  EXPECT_EQ(ReadFile("0:/VICTIM.BIN"), Pattern(2000, 3));
  f_mount(nullptr, "0:", 0);
  EXPECT_TRUE(image() == before);
}

}  // namespace
