// Win32 stand-in: COM object creation. Start-up is commctrl.h's per-thread count; CoCreateInstance
// knows the imaging factories (wic.h) and the classes that other stand-ins register for
// themselves when they are loaded, as a server registers its classes with the system.
#pragma once

#include "win32/base.h"
#include "win32/commctrl.h"
#include "win32/sysinfo.h"

#pragma GCC visibility push(default)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002)
#define E_POINTER static_cast<HRESULT>(0x80004003)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0)

typedef const GUID& REFCLSID;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// CO_E_NOTINITIALIZED on a thread without COM; REGDB_E_CLASSNOTREG for a class nobody registered or
// registered only for other contexts than clsContext asks.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, LPVOID* ppv);

namespace qev::win32::com {
// Makes an object of the class with the interface riid (E_NOINTERFACE when it has none).
using CreateFn = HRESULT (*)(REFIID riid, void** ppv);
// contexts: the CLSCTX_* under which the class can be made. A later registration replaces one of
// the same class.
void registerClass(const CLSID& clsid, DWORD contexts, CreateFn create);
// The same for every context.
using ClassCreator = CreateFn;
void registerClass(const CLSID& clsid, ClassCreator creator);
void unregisterClass(const CLSID& clsid);
}  // namespace qev::win32::com

#pragma GCC visibility pop
