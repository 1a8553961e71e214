// Builds a control tree from an XML layout (pugixml). Tags are matched case-insensitively; tags
// the kit does not know go to registered control factories, then to the window's callback.
//
// Threading: a builder is used on one thread; tag registration may happen from any thread.
#pragma once

#include "duilib/UIManager.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

using ControlFactoryUI = CControlUI* (*)();

class CDialogBuilder {
 public:
  CDialogBuilder();
  ~CDialogBuilder();

  // Builds from a file (relative to the resource path) or, when xml starts with '<', from text.
  // With a paint manager, the Window element configures it and default attributes apply.
  // With pParent, the built controls are added to it and the first one is returned.
  CControlUI* Create(LPCTSTR xml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                     CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
  // Builds again from the layout loaded by the last Create.
  CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                     CControlUI* pParent = nullptr);
  bool IsLoaded() const;
  CDuiString GetLastError() const { return m_sError; }

  // Extra tags known to every builder (the suite's own controls). Later registrations of the
  // same tag replace earlier ones.
  static void RegisterControl(LPCTSTR tag, ControlFactoryUI factory);
  // Creates a built-in or registered control for a tag; nullptr when unknown.
  static CControlUI* CreateBuiltinControl(LPCTSTR tag);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  CDuiString m_sError;
};

}  // namespace DuiLib

#pragma GCC visibility pop
