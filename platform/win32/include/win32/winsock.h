// Win32 stand-in: the Winsock calls that Linux lacks, and the socket watch WSAAsyncSelect.
//
// Sockets are Linux sockets: SOCKET is the file descriptor, and socket(), connect(), send(),
// recv(), accept(), bind(), listen(), setsockopt() ... are the Linux calls. "errno" stays Linux;
// WSAGetLastError answers the Windows code for it (EAGAIN, EWOULDBLOCK and EINPROGRESS all read
// as WSAEWOULDBLOCK, which is what a Windows non-blocking connect() reports). Compare address
// families with AF_INET6, never with 23.
//
// WSAAsyncSelect turns socket events into window messages (wParam = socket, lParam =
// WSAMAKESELECTREPLY(event, error)), watched by one epoll thread, with Windows' rules:
//  - FD_CONNECT once when a pending connect completes (error: WSAECONNREFUSED, WSAETIMEDOUT, ...);
//    register before connect() or while it is pending;
//  - FD_WRITE once when the socket is (or becomes) connected and writable (also when an already
//    connected socket is registered), then only after a send met "would block" or was cut short
//    and space came back, so a socket registered for read and write does not spin while idle;
//  - FD_READ / FD_ACCEPT when data or a connection arrives, and again after the message was
//    retrieved when recv()/accept() took something and more is waiting; never repeated for data
//    nobody reads;
//  - FD_CLOSE once, after an FD_READ for data still unread, with 0 for a graceful close or the
//    error (WSAECONNRESET, ...); never for datagram sockets, where a pending error (an ICMP
//    unreachable) is announced as FD_READ for the reader to take.
// A socket is made non-blocking by WSAAsyncSelect, as on Windows. Sockets returned by accept()
// do not inherit the listener's registration: register them. Close a registered socket with
// closesocket() (which ends the watch first), not close().
#pragma once

#include "win32/user.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// shutdown() directions (the Linux SHUT_* values are the same numbers).
#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define FD_ALL_EVENTS 0x3ff

#define WSAMAKESELECTREPLY(event, error) (static_cast<LPARAM>(MAKELONG(event, error)))
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

// Windows Sockets error codes.
#define WSABASEERR 10000
#define WSAEINTR 10004L
#define WSAEBADF 10009L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAEALREADY 10037L
#define WSAENOTSOCK 10038L
#define WSAEDESTADDRREQ 10039L
#define WSAEMSGSIZE 10040L
#define WSAEPROTOTYPE 10041L
#define WSAENOPROTOOPT 10042L
#define WSAEPROTONOSUPPORT 10043L
#define WSAESOCKTNOSUPPORT 10044L
#define WSAEOPNOTSUPP 10045L
#define WSAEPFNOSUPPORT 10046L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAENETRESET 10052L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAEISCONN 10056L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETOOMANYREFS 10059L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAELOOP 10062L
#define WSAENAMETOOLONG 10063L
#define WSAEHOSTDOWN 10064L
#define WSAEHOSTUNREACH 10065L
#define WSAENOTEMPTY 10066L
#define WSAEPROCLIM 10067L
#define WSASYSNOTREADY 10091L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAEDISCON 10101L
#define WSAHOST_NOT_FOUND 11001L
#define WSATRY_AGAIN 11002L
#define WSANO_RECOVERY 11003L
#define WSANO_DATA 11004L

// Reports version 2.2 (or the requested one when lower and at least 1.1); counts calls so that
// WSACleanup matches them. Sockets work without it (Linux needs no start-up).
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();
// The Windows code of the calling thread's last socket error: the value WSASetLastError stored,
// or else errno mapped (0 when errno is 0).
int WSAGetLastError();
void WSASetLastError(int iError);

// Ends any WSAAsyncSelect watch of the socket, then closes it.
int closesocket(SOCKET s);
// FIONBIO (*argp != 0: non-blocking) and FIONREAD (bytes waiting) as on Windows.
int ioctlsocket(SOCKET s, long cmd, unsigned long* argp);

// lEvent 0 ends the watch (messages already posted stay queued). A new call replaces the former
// registration. Fails with WSAENOTSOCK for a descriptor that is not a socket and WSAEINVAL for an
// invalid window.
int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent);

// WSAIoctl knows SIO_KEEPALIVE_VALS only: keepalive on or off, with the idle time and the probe
// interval in milliseconds (rounded up to whole seconds, at least 1, for TCP_KEEPIDLE and
// TCP_KEEPINTVL). Other codes fail with WSAEINVAL; overlapped calls are not supported.
struct tcp_keepalive {
  ULONG onoff;
  ULONG keepalivetime;
  ULONG keepaliveinterval;
};
#define SIO_KEEPALIVE_VALS 0x98000004UL
int WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer, LPVOID lpvOutBuffer,
             DWORD cbOutBuffer, LPDWORD lpcbBytesReturned, void* lpOverlapped, void* lpCompletionRoutine);

namespace qev::win32 {

// The Windows Sockets code for a Linux errno value (WSAEWOULDBLOCK for EAGAIN and EINPROGRESS).
int wsaErrorFromErrno(int err);

}  // namespace qev::win32

#pragma GCC visibility pop
