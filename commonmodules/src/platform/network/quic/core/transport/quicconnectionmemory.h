#ifndef QUIC_CONNECTION_MEMORY_H
#define QUIC_CONNECTION_MEMORY_H

#include <ngtcp2/ngtcp2.h>

#include <cstddef>

namespace quic {

// The allocator one library connection is created with. It keeps every block the connection holds
// on a list and frees what is still there when it goes: the library can hand a block it took from
// the heap back to its own object pool (a stream frame whose data count shrank in place) and then
// never frees it, so deleting the connection alone loses that block.
//
// Thread safety: one connection's thread at a time, as the connection itself. It must outlive the
// connection (ngtcp2_conn_del frees through it).
class ConnectionMemory {
 public:
  ConnectionMemory();
  ~ConnectionMemory();
  ConnectionMemory(const ConnectionMemory&) = delete;
  ConnectionMemory& operator=(const ConnectionMemory&) = delete;

  const ngtcp2_mem* Get() const { return &m_mem; }
  // Frees every block still held and returns how many there were. Call it only once the
  // connection created with Get() is deleted.
  size_t Reclaim();
  size_t GetBlockCount() const { return m_count; }

 private:
  struct alignas(alignof(std::max_align_t)) Header {
    Header* prev;
    Header* next;
  };
  static void* Malloc(size_t aSize, void* aUser);
  static void Free(void* aPtr, void* aUser);
  static void* Calloc(size_t aCount, size_t aSize, void* aUser);
  static void* Realloc(void* aPtr, size_t aSize, void* aUser);
  void Link(Header* aHeader);
  void Unlink(Header* aHeader);

  ngtcp2_mem m_mem;
  Header m_list;  // the sentinel of a circular list
  size_t m_count = 0;
};

}  // namespace quic

#endif  // QUIC_CONNECTION_MEMORY_H
