#include "quicconnectionmemory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace quic {

ConnectionMemory::ConnectionMemory() {
  m_list.prev = m_list.next = &m_list;
  m_mem.user_data = this;
  m_mem.malloc = &ConnectionMemory::Malloc;
  m_mem.free = &ConnectionMemory::Free;
  m_mem.calloc = &ConnectionMemory::Calloc;
  m_mem.realloc = &ConnectionMemory::Realloc;
}

ConnectionMemory::~ConnectionMemory() { Reclaim(); }

size_t ConnectionMemory::Reclaim() {
  size_t n = 0;
  while (m_list.next != &m_list) {
    Header* h = m_list.next;
    Unlink(h);
    std::free(h);
    ++n;
  }
  return n;
}

void ConnectionMemory::Link(Header* aHeader) {
  aHeader->prev = &m_list;
  aHeader->next = m_list.next;
  m_list.next->prev = aHeader;
  m_list.next = aHeader;
  ++m_count;
}

void ConnectionMemory::Unlink(Header* aHeader) {
  aHeader->prev->next = aHeader->next;
  aHeader->next->prev = aHeader->prev;
  --m_count;
}

void* ConnectionMemory::Malloc(size_t aSize, void* aUser) {
  if (aSize > std::numeric_limits<size_t>::max() - sizeof(Header)) return nullptr;
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + aSize));
  if (!h) return nullptr;
  static_cast<ConnectionMemory*>(aUser)->Link(h);
  return h + 1;
}

void ConnectionMemory::Free(void* aPtr, void* aUser) {
  if (!aPtr) return;
  Header* h = static_cast<Header*>(aPtr) - 1;
  static_cast<ConnectionMemory*>(aUser)->Unlink(h);
  std::free(h);
}

void* ConnectionMemory::Calloc(size_t aCount, size_t aSize, void* aUser) {
  if (aSize && aCount > std::numeric_limits<size_t>::max() / aSize) return nullptr;
  void* p = Malloc(aCount * aSize, aUser);
  if (p) std::memset(p, 0, aCount * aSize);
  return p;
}

void* ConnectionMemory::Realloc(void* aPtr, size_t aSize, void* aUser) {
  if (!aPtr) return Malloc(aSize, aUser);
  if (aSize > std::numeric_limits<size_t>::max() - sizeof(Header)) return nullptr;
  auto* self = static_cast<ConnectionMemory*>(aUser);
  Header* h = static_cast<Header*>(aPtr) - 1;
  self->Unlink(h);
  auto* grown = static_cast<Header*>(std::realloc(h, sizeof(Header) + aSize));
  if (!grown) {
    self->Link(h);  // realloc failed: the old block stays valid and held
    return nullptr;
  }
  self->Link(grown);
  return grown + 1;
}

}  // namespace quic
