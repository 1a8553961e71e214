// Result codes, handle values and bit helpers shared by the whole network framework.
#pragma once

#include <cstdint>

typedef uint32_t RtResult;

#define RT_SUCCEEDED(rv) ((rv) == 0)
#define RT_FAILED(rv) ((rv) != 0)

enum : RtResult {
  RT_OK = 0,
  RT_ERROR_BASE = 10000,
  RT_ERROR_FAILURE = 10001,              // a system call failed, or a wrong-thread call
  RT_ERROR_NOT_INITIALIZED = 10002,      // not opened yet, or stopped / closed
  RT_ERROR_ALREADY_INITIALIZED = 10003,  // second Initialize / Open / launch
  RT_ERROR_NOT_IMPLEMENTED = 10004,      // base-class default meant to be overridden
  RT_ERROR_NULL_POINTER = 10005,         // a required object is missing
  RT_ERROR_UNEXPECTED = 10006,           // thread creation, wrong type, async-select failure
  RT_ERROR_OUT_OF_MEMORY = 10007,        // an allocation failed
  RT_ERROR_INVALID_ARG = 10008,          // null or out-of-range argument
  RT_ERROR_NOT_AVAILABLE = 10009,        // cannot be done now (temporary)
  RT_ERROR_WOULD_BLOCK = 10010,          // result comes later (temporary)
  RT_ERROR_NOT_FOUND = 10011,            // nothing to take or find
  RT_ERROR_FOUND = 10012,                // already there
  RT_ERROR_PARTIAL_DATA = 10013,         // fewer bytes than asked
  RT_ERROR_TIMEOUT = 10014,              // a wait ran out
  RT_ERROR_INVALID_STATUS = 10015,       // wrong connection state
  RT_ERROR_THREAD_NOT_MATCH = 10017,     // timer wrapper used from a foreign thread
  RT_ERROR_ASYNC_POSTED = 10018,         // handed to the owner thread
  RT_ERROR_TOO_LARGE = 10019,            // a received message passed the bound its owner set
  RT_ERROR_NETWORK_SOCKET_ERROR = 20001, // a socket call failed / the socket closed
  RT_ERROR_NETWORK_SOCKET_CLOSE = 20003, // the peer closed / the endpoint is gone
  RT_ERROR_NETWORK_CONNECT_ERROR = 20005,  // a connect could not be started
  RT_ERROR_NETWORK_CONNECT_TIMEOUT = 20006,  // a connect ran out of time
  RT_ERROR_NETWORK_DNS_FAILURE = 20007,  // name resolution failed
  RT_ERROR_NETWORK_AUTH_CANCELLED = 20008,  // the user cancelled a credential request
  RT_ERROR_NETWORK_PROXY_SERVER_ERROR = 20008,  // a proxy answered with a server error: it works
  RT_ERROR_NETWORK_PROXY_NOTIFY_FAILED = 20009,  // the connect after the proxy manager's notice failed
  RT_ERROR_NETWORK_NO_AUTH_SCHEME = 20028,  // no challenge of a known authentication scheme
};

typedef int64_t RT_HANDLE;
#define RT_INVALID_HANDLE (static_cast<RT_HANDLE>(-1))

#define RT_BIT_ENABLED(dword, bit) (((dword) & (bit)) != 0)
#define RT_BIT_DISABLED(dword, bit) (((dword) & (bit)) == 0)
#define RT_SET_BITS(dword, bits) ((dword) |= (bits))
#define RT_CLR_BITS(dword, bits) ((dword) &= ~(bits))
