// A chained hash map keyed by a 32-bit thread id. Not thread-safe: its owner locks around it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

uint32_t RtHashNextPrime(uint32_t aN);

template <class Value>
class CRtHashMapT {
 public:
  struct Node {
    Node* m_pNext;
    uint32_t m_Key;
    Value m_Value;
  };

  CRtHashMapT() : m_Buckets(RtHashNextPrime(100), nullptr), m_nCount(0) {}
  ~CRtHashMapT() { clear(); }
  CRtHashMapT(const CRtHashMapT& aOther) : m_Buckets(aOther.m_Buckets.size(), nullptr), m_nCount(0) {
    CopyFrom(aOther);
  }
  CRtHashMapT& operator=(const CRtHashMapT& aOther) {
    if (this == &aOther) return *this;
    clear();
    m_Buckets.assign(aOther.m_Buckets.size(), nullptr);
    CopyFrom(aOther);
    return *this;
  }

  std::pair<Node*, bool> insert_unique(uint32_t aKey, const Value& aValue) {
    Resize(m_nCount + 1);
    size_t b = aKey % m_Buckets.size();
    for (Node* n = m_Buckets[b]; n; n = n->m_pNext)
      if (n->m_Key == aKey) return {n, false};
    Node* node = new Node{m_Buckets[b], aKey, aValue};
    m_Buckets[b] = node;
    ++m_nCount;
    return {node, true};
  }

  Node* find(uint32_t aKey) const {
    for (Node* n = m_Buckets[aKey % m_Buckets.size()]; n; n = n->m_pNext)
      if (n->m_Key == aKey) return n;
    return nullptr;
  }

  size_t erase(uint32_t aKey) {
    size_t removed = 0;
    Node** link = &m_Buckets[aKey % m_Buckets.size()];
    while (*link) {
      if ((*link)->m_Key == aKey) {
        Node* dead = *link;
        *link = dead->m_pNext;
        delete dead;
        ++removed;
        --m_nCount;
      } else {
        link = &(*link)->m_pNext;
      }
    }
    return removed;
  }

  void clear() {
    for (Node*& head : m_Buckets) {
      while (head) {
        Node* next = head->m_pNext;
        delete head;
        head = next;
      }
    }
    m_nCount = 0;
  }

  size_t size() const { return m_nCount; }
  bool empty() const { return m_nCount == 0; }
  size_t bucket_count() const { return m_Buckets.size(); }

  // Calls aFunc(key, value) bucket by bucket in chain order.
  template <class Func>
  void for_each(Func aFunc) const {
    for (Node* head : m_Buckets)
      for (Node* n = head; n; n = n->m_pNext) aFunc(n->m_Key, n->m_Value);
  }

 private:
  void Resize(size_t aHint) {
    size_t old = m_Buckets.size();
    if (aHint <= old) return;
    size_t n = RtHashNextPrime(static_cast<uint32_t>(aHint));
    if (n <= old) return;
    std::vector<Node*> buckets(n, nullptr);
    for (Node* head : m_Buckets) {
      while (head) {
        Node* next = head->m_pNext;
        size_t b = head->m_Key % n;
        head->m_pNext = buckets[b];
        buckets[b] = head;
        head = next;
      }
    }
    m_Buckets.swap(buckets);
  }

  void CopyFrom(const CRtHashMapT& aOther) {
    for (size_t b = 0; b < aOther.m_Buckets.size(); ++b) {
      Node** tail = &m_Buckets[b];
      for (Node* n = aOther.m_Buckets[b]; n; n = n->m_pNext) {
        *tail = new Node{nullptr, n->m_Key, n->m_Value};
        tail = &(*tail)->m_pNext;
        ++m_nCount;
      }
    }
  }

  std::vector<Node*> m_Buckets;
  size_t m_nCount;
};
