// File mappings backed by shared memory (named: a POSIX shm segment; unnamed: a memfd).
#include "objects.h"
#include "win32/kernel.h"
#include "win32/text.h"

#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace qev::win32::detail {
namespace {

class MappingObject : public KObject {
 public:
  MappingObject(std::shared_ptr<NamedSegment> seg, int fd, std::uint64_t size, std::uint64_t offset,
                bool readOnly)
      : KObject(Kind::Mapping), seg(std::move(seg)), fd(fd), size(size), offset(offset),
        readOnly(readOnly) {}
  ~MappingObject() override {
    if (!seg && fd >= 0) close(fd);
  }
  std::shared_ptr<NamedSegment> seg;
  int fd;                // the segment's fd for a named mapping, our own memfd otherwise
  std::uint64_t size;    // bytes the views may cover
  std::uint64_t offset;  // where the data starts in fd
  bool readOnly;
};

struct Views {
  std::mutex mutex;
  std::map<std::uintptr_t, std::size_t> lengths;  // view address -> mapped length
};

Views& views() {
  static Views* v = new Views;
  return *v;
}

}  // namespace
}  // namespace qev::win32::detail

using namespace qev::win32::detail;

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName) {
  if (hFile != INVALID_HANDLE_VALUE) {
    // Only page-file backed mappings are used here.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  const DWORD prot = flProtect & 0xFF;
  if (size == 0 || (prot != PAGE_READWRITE && prot != PAGE_READONLY && prot != PAGE_WRITECOPY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool readOnly = prot == PAGE_READONLY;
  std::shared_ptr<KObject> obj;
  bool existed = false;
  if (lpName && *lpName) {
    NamedSegment::Params p{Kind::Mapping, true, size, {}};
    auto seg = NamedSegment::open(lpName, p, &existed);
    if (!seg) return nullptr;
    const int fd = seg->fd();
    const std::uint64_t have = seg->dataSize();
    obj = std::make_shared<MappingObject>(std::move(seg), fd, have, NamedSegment::kHeaderSize, readOnly);
  } else {
    const int fd = memfd_create("win32-mapping", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      qev::win32::setLastErrorFromErrno();
      if (fd >= 0) close(fd);
      return nullptr;
    }
    obj = std::make_shared<MappingObject>(nullptr, fd, size, 0, readOnly);
  }
  HANDLE h = addHandle(std::move(obj));
  if (h) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  const std::string name = lpName ? qev::text::toUtf8(lpName) : std::string();
  return CreateFileMappingA(hFile, sa, flProtect, dwMaximumSizeHigh, dwMaximumSizeLow,
                            lpName ? name.c_str() : nullptr);
}

HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  NamedSegment::Params p{Kind::Mapping, false, 0, {}};
  auto seg = NamedSegment::open(lpName, p, &existed);
  if (!seg) return nullptr;
  const int fd = seg->fd();
  const std::uint64_t size = seg->dataSize();
  const bool readOnly = (dwDesiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY)) == 0 &&
                        dwDesiredAccess != FILE_MAP_ALL_ACCESS;
  HANDLE h = addHandle(std::make_shared<MappingObject>(std::move(seg), fd, size,
                                                       NamedSegment::kHeaderSize, readOnly));
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName) {
  const std::string name = lpName ? qev::text::toUtf8(lpName) : std::string();
  return OpenFileMappingA(dwDesiredAccess, bInheritHandle, lpName ? name.c_str() : nullptr);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  auto keep = lookup(hFileMappingObject, Kind::Mapping);
  if (!keep) return nullptr;
  auto* m = static_cast<MappingObject*>(keep.get());
  const std::uint64_t offset = (static_cast<std::uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  const long page = sysconf(_SC_PAGESIZE);
  if (offset % static_cast<std::uint64_t>(page) != 0) {
    SetLastError(1132);  // ERROR_MAPPED_ALIGNMENT
    return nullptr;
  }
  if (offset >= m->size || dwNumberOfBytesToMap > m->size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);  // what Windows answers for a view past the end
    return nullptr;
  }
  const std::size_t len = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : m->size - offset;
  const bool write = (dwDesiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY)) != 0 ||
                     dwDesiredAccess == FILE_MAP_ALL_ACCESS;
  if (write && m->readOnly) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const bool copy = (dwDesiredAccess & FILE_MAP_COPY) && dwDesiredAccess != FILE_MAP_ALL_ACCESS;
  void* p = mmap(nullptr, len, write ? PROT_READ | PROT_WRITE : PROT_READ,
                 copy ? MAP_PRIVATE : MAP_SHARED, m->fd, static_cast<off_t>(m->offset + offset));
  if (p == MAP_FAILED) {
    qev::win32::setLastErrorFromErrno();
    return nullptr;
  }
  Views& v = views();
  std::lock_guard lock(v.mutex);
  v.lengths[reinterpret_cast<std::uintptr_t>(p)] = len;
  return p;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  std::size_t len = 0;
  {
    Views& v = views();
    std::lock_guard lock(v.mutex);
    auto it = v.lengths.find(reinterpret_cast<std::uintptr_t>(lpBaseAddress));
    if (it == v.lengths.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    len = it->second;
    v.lengths.erase(it);
  }
  munmap(const_cast<void*>(lpBaseAddress), len);
  return TRUE;
}

BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush) {
  if (!lpBaseAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  (void)dwNumberOfBytesToFlush;  // shared memory has nothing behind it to flush to
  return TRUE;
}
