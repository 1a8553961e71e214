// Simulated quantum-key service: the calls an application makes to the local key service reached
// through a USB key. Plain C calls; texts are zero-terminated bytes; lengths go in and out through
// pointers (in: the buffer's size; out: the bytes written, terminator not counted).
//
// Result codes: 200 success; 400 a bad argument (null pointer, short buffer); 401 not
// authenticated or credentials refused; 404 no such group; 503 no USB key present. Each call's
// code can be forced by a test (vlksdk/vlksdk_test.h).
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

extern "C" {

// event 1: the USB key was inserted; 2: removed. Called on the service's own thread.
typedef void (*VlkNotify)(void* context, int event);

int setLocalVlkService(VlkNotify notify, void* context);
// reserved1 and reserved2: 0.
int initAuth(const char* appId, const char* appKey, const char* appName, int reserved1, int reserved2,
             const char* code);
// phone: the registered phone number; other: the service's name.
int getComminfo(char* phone, int* phoneLen, char* other, int* otherLen);
int getKeyStoreInfo(int32_t* totalKeySize, int32_t* remainKeySize);
// selector: the key service (5); count: -1 for the default; work: scratch of workLen bytes;
// groupId out (its length in and out); reserved out: 0.
int applyQMGroupKey(int selector, int count, char* work, int workLen, char* groupId, int* groupIdLen,
                    int32_t* reserved);
int getQMKeyWithGroupId(int selector, const char* groupId, uint64_t* keyId);
// The key of keyId (low word first) as text.
int exportQMKey(uint32_t keyIdLow, uint32_t keyIdHigh, int* keyLen, char* key);
int unInitAuth(void);

}  // extern "C"

#pragma GCC visibility pop
