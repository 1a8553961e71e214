#include "devlist.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ukey_log.h"

namespace ukey {

NodeList devList;
std::mutex apiLock;

namespace {
// "%d:" for a drive number 0-9.
void DriveText(int d, char out[8]) {
  out[0] = static_cast<char>('0' + d);
  out[1] = ':';
  out[2] = 0;
}
}  // namespace

void lstInit(NodeList* list) {
  list->first = nullptr;
  list->last = nullptr;
  list->count = 0;
}

Node* lstNext(const void* listOrNode) { return static_cast<const Node*>(listOrNode)->next; }

void lstAdd(NodeList* list, Node* node) {
  node->next = nullptr;
  node->previous = list->last;
  if (list->last) list->last->next = node;
  else list->first = node;
  list->last = node;
  list->count++;
}

void lstDelete(NodeList* list, Node* node) {
  Node* holder = node->previous;
  Node* holderNext = holder ? holder->next : list->first;
  if (holderNext != node) {
    if (holder) std::printf("lstDelete: previous->next = %p, pNode = %p, it's a dummy node!\n", static_cast<void*>(holder), static_cast<void*>(node));
    else std::printf("lstDelete: HEAD = %p, pNode = %p, it's a dummy node!\n", static_cast<void*>(list), static_cast<void*>(node));
    return;
  }
  if (node->next && node->next->previous != node) {
    std::printf("lstDelete: next->previous = %p, pNode = %p, it's a dummy node!\n", static_cast<void*>(node->next->previous), static_cast<void*>(node));
    return;
  }
  if (!node->next && list->last != node) {
    std::printf("lstDelete: TAIL = %p, pNode = %p, it's a dummy node!\n", static_cast<void*>(list->last), static_cast<void*>(node));
    return;
  }
  if (holder) holder->next = node->next;
  else list->first = node->next;
  if (node->next) node->next->previous = node->previous;
  else list->last = node->previous;
  list->count--;
}

DevNode* devListAddNode(NodeList* list) {
  auto* n = new (std::nothrow) DevNode;
  if (!n) return nullptr;
  std::memset(static_cast<void*>(n), 0, sizeof *n);
  lstAdd(list, &n->links);
  return n;
}

int findAvaliableDrvNum(NodeList* list, char out[8]) {
  if (list->count == 0) {
    ULOGI("find avaliable drv num:%d\n", 0);
    DriveText(0, out);
    return 0;
  }
  if (list->count >= kMaxDevices) {
    ULOGI("all 10 drv num was taken up,\n");
    return -1;
  }
  bool used[kMaxDevices] = {};
  for (Node* n = lstNext(list); n; n = lstNext(n)) {
    int d = reinterpret_cast<DevNode*>(n)->drvNum;
    if (d >= 0 && d < kMaxDevices) used[d] = true;
  }
  for (int d = 0; d < kMaxDevices; d++) {
    if (!used[d]) {
      ULOGI("find avaliable drv num %d\n", d);
      DriveText(d, out);
      return d;
    }
  }
  return -1;
}

DevNode* findNodeByDevName(NodeList* list, const char* name) {
  for (Node* n = lstNext(list); n; n = lstNext(n)) {
    auto* d = reinterpret_cast<DevNode*>(n);
    if (std::strncmp(d->devName, name, kNameSize) == 0) return d;
  }
  return nullptr;
}

DevNode* findNodeByhDev(NodeList* list, DEVHANDLE hDev) {
  for (Node* n = lstNext(list); n; n = lstNext(n)) {
    auto* d = reinterpret_cast<DevNode*>(n);
    if (d->hDev == hDev) {
      ULOGI("findNodeByhDev succ,device :%s,hDev:%#X,drvnum:%d\n", d->devName, H(hDev), d->drvNum);
      return d;
    }
  }
  ULOGW("findNodeByhDev failed,do not find node,node count:%d\n", list->count);
  return nullptr;
}

DevNode* findNodeByhApp(NodeList* list, HAPPLICATION hApp, int* slot) {
  for (Node* n = lstNext(list); n; n = lstNext(n)) {
    auto* d = reinterpret_cast<DevNode*>(n);
    for (int i = 0; i < kMaxApps; i++) {
      if (d->apps[i].name[0] && d->apps[i].hApp == hApp) {
        if (slot) *slot = i;
        return d;
      }
    }
  }
  return nullptr;
}

int getAppIndexByAppName(DevNode* node, const char* name) {
  for (int i = 0; i < kMaxApps; i++) {
    if (node->apps[i].name[0] && std::strcmp(node->apps[i].name, name) == 0) {
      ULOGI("get device %s app %s index %d succ\n", node->devName, name, i);
      return i;
    }
  }
  ULOGW("do not find app %s index in device %s node\n", name, node->devName);
  return -1;
}

int addAppInfoToNode(DevNode* node, HAPPLICATION hApp, const char* name) {
  for (int i = 0; i < kMaxApps; i++) {
    if (node->apps[i].name[0] && std::strcmp(node->apps[i].name, name) == 0) {
      node->apps[i].hApp = hApp;
      ULOGI("application %s already exist,now update hApp:%#X succ\n", name, H(hApp));
      return 0;
    }
  }
  for (int i = 0; i < kMaxApps; i++) {
    if (!node->apps[i].name[0]) {
      node->apps[i].hApp = hApp;
      std::snprintf(node->apps[i].name, kNameSize, "%s", name);
      ULOGE("Add application %s to node succ,hApp:%#X\n", name, H(hApp));
      return 0;
    }
  }
  ULOGE("max App num is 10,now all app num was occupied\n");
  return -1;
}

void HexText(const uint8_t* bytes, size_t len, char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < len; i++) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[2 * len] = 0;
}

}  // namespace ukey
