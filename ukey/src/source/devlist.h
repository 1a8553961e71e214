// Intrusive node lists, the device registry and the API lock.
//
// Threading: the lists have no locks of their own; the registry is used only under apiLock.
#pragma once

#include <cstdint>
#include <mutex>

#include "PlovkSkfUkey.h"
#include "ff.h"

namespace ukey {

struct Node {
  Node* next;
  Node* previous;
};

// The list's first-node field stands where a node keeps its next link, so the list can be walked
// like a node.
struct NodeList {
  Node* first;
  Node* last;
  int32_t count;
};
static_assert(offsetof(NodeList, first) == offsetof(Node, next));

void lstInit(NodeList* list);
Node* lstNext(const void* listOrNode);
void lstAdd(NodeList* list, Node* node);
void lstDelete(NodeList* list, Node* node);

constexpr int kMaxDevices = 10;
constexpr int kMaxApps = 10;
constexpr size_t kNameSize = 32;

struct AppSlot {
  char name[kNameSize];
  HAPPLICATION hApp;
  uint32_t multi;  // 1: the application's files carry its name on the volume (see multiAppMode)
};

struct DevNode {
  Node links;
  int8_t drvNum;
  char devName[kNameSize];
  DEVHANDLE hDev;
  AppSlot apps[kMaxApps];
  FATFS fs;
  BYTE mkfsWork[512];
  uint32_t multiAppMode;  // the mode of the last opened application; each slot keeps its own
};

extern NodeList devList;
extern std::mutex apiLock;

DevNode* devListAddNode(NodeList* list);  // null when out of memory
int findAvaliableDrvNum(NodeList* list, char out[8]);
DevNode* findNodeByDevName(NodeList* list, const char* name);
DevNode* findNodeByhDev(NodeList* list, DEVHANDLE hDev);
DevNode* findNodeByhApp(NodeList* list, HAPPLICATION hApp, int* slot);
int getAppIndexByAppName(DevNode* node, const char* name);
int addAppInfoToNode(DevNode* node, HAPPLICATION hApp, const char* name);
// Lower-case hex of the bytes into out (2 x len + 1 chars).
void HexText(const uint8_t* bytes, size_t len, char* out);

// Handles print as 32-bit numbers in log lines.
inline unsigned H(const void* h) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)); }

}  // namespace ukey
