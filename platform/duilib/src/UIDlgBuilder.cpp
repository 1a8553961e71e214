#include "duilib/UIDlgBuilder.h"

#include "duilib/UIControls.h"
#include "duilib/UIEdit.h"
#include "duilib/UIList.h"

#include <pugixml.hpp>

#include <map>
#include <mutex>

namespace DuiLib {

namespace {

std::mutex g_tagMutex;
std::map<CDuiString, ControlFactoryUI>& ExtraTags() {
  static auto* m = new std::map<CDuiString, ControlFactoryUI>();
  return *m;
}

CDuiString Lower(LPCTSTR s) {
  CDuiString r = s;
  r.MakeLower();
  return r;
}

CDuiString W(const char* s) { return FromUtf8(s); }

bool IsTrue(const char* v) { return v && std::string(v) == "true"; }

template <typename T>
CControlUI* Make() {
  return new T();
}

const std::map<CDuiString, ControlFactoryUI>& BuiltinTags() {
  static const std::map<CDuiString, ControlFactoryUI> tags = {
      {_T("control"), &Make<CControlUI>},
      {_T("container"), &Make<CContainerUI>},
      {_T("verticallayout"), &Make<CVerticalLayoutUI>},
      {_T("horizontallayout"), &Make<CHorizontalLayoutUI>},
      {_T("tablayout"), &Make<CTabLayoutUI>},
      {_T("tilelayout"), &Make<CTileLayoutUI>},
      {_T("label"), &Make<CLabelUI>},
      {_T("text"), &Make<CTextUI>},
      {_T("button"), &Make<CButtonUI>},
      {_T("option"), &Make<COptionUI>},
      {_T("checkbox"), &Make<CCheckBoxUI>},
      {_T("edit"), &Make<CEditUI>},
      {_T("richedit"), &Make<CRichEditUI>},
      {_T("list"), &Make<CListUI>},
      {_T("listlabelelement"), &Make<CListLabelElementUI>},
      {_T("listcontainerelement"), &Make<CListContainerElementUI>},
      {_T("progress"), &Make<CProgressUI>},
      {_T("slider"), &Make<CSliderUI>},
      {_T("scrollbar"), &Make<CScrollBarUI>},
  };
  return tags;
}

}  // namespace

struct CDialogBuilder::Impl {
  pugi::xml_document doc;
  bool loaded = false;
  CDuiString type;
  IDialogBuilderCallback* callback = nullptr;

  CControlUI* Parse(pugi::xml_node parentNode, CControlUI* pParent, CPaintManagerUI* pManager);
  void ApplyWindow(pugi::xml_node window, CPaintManagerUI* pManager);
};

void CDialogBuilder::RegisterControl(LPCTSTR tag, ControlFactoryUI factory) {
  std::lock_guard<std::mutex> lock(g_tagMutex);
  ExtraTags()[Lower(tag)] = factory;
}

CControlUI* CDialogBuilder::CreateBuiltinControl(LPCTSTR tag) {
  CDuiString key = Lower(tag);
  auto it = BuiltinTags().find(key);
  if (it != BuiltinTags().end()) return it->second();
  std::lock_guard<std::mutex> lock(g_tagMutex);
  auto eit = ExtraTags().find(key);
  return eit == ExtraTags().end() ? nullptr : eit->second();
}

CDialogBuilder::CDialogBuilder() : m_impl(std::make_unique<Impl>()) {}
CDialogBuilder::~CDialogBuilder() = default;

bool CDialogBuilder::IsLoaded() const { return m_impl->loaded; }

CControlUI* CDialogBuilder::Create(LPCTSTR xml, LPCTSTR type, IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
  m_impl->loaded = false;
  m_impl->type = type;
  if (!xml || !*xml) {
    m_sError = _T("empty layout");
    return nullptr;
  }
  pugi::xml_parse_result res;
  if (xml[0] == _T('<')) {
    res = m_impl->doc.load_string(ToUtf8(xml).c_str());
  } else {
    CDuiString path = xml;
    path.Replace(_T("\\"), _T("/"));
    if (path[0] != _T('/')) path = CPaintManagerUI::GetResourcePath() + path;
    res = m_impl->doc.load_file(ToUtf8(path).c_str());
  }
  if (!res) {
    m_sError = FromUtf8(res.description());
    return nullptr;
  }
  m_impl->loaded = true;
  return Create(pCallback, pManager, pParent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager, CControlUI* pParent) {
  if (!m_impl->loaded) return nullptr;
  m_impl->callback = pCallback;
  pugi::xml_node root = m_impl->doc.document_element();
  if (!root) return nullptr;
  if (W(root.name()).CompareNoCase(_T("Window")) == 0) {
    if (pManager) m_impl->ApplyWindow(root, pManager);
    return m_impl->Parse(root, pParent, pManager);
  }
  // A layout without a Window element: the root element is itself a control.
  pugi::xml_document wrap;
  pugi::xml_node holder = wrap.append_child("Holder");
  holder.append_copy(root);
  return m_impl->Parse(holder, pParent, pManager);
}

void CDialogBuilder::Impl::ApplyWindow(pugi::xml_node window, CPaintManagerUI* pm) {
  for (pugi::xml_node child : window.children()) {
    CDuiString tag = W(child.name());
    if (tag.CompareNoCase(_T("Font")) == 0) {
      int id = child.attribute("id").as_int(-1);
      CDuiString name = W(child.attribute("name").as_string());
      int size = child.attribute("size").as_int(12);
      bool bold = IsTrue(child.attribute("bold").as_string());
      bool underline = IsTrue(child.attribute("underline").as_string());
      bool italic = IsTrue(child.attribute("italic").as_string());
      bool shared = IsTrue(child.attribute("shared").as_string());
      if (id >= 0) pm->AddFont(id, name, size, bold, underline, italic, shared);
      if (IsTrue(child.attribute("default").as_string())) pm->SetDefaultFont(name, size, bold, underline, italic, shared);
    } else if (tag.CompareNoCase(_T("Default")) == 0) {
      CDuiString name = W(child.attribute("name").as_string());
      CDuiString value = W(child.attribute("value").as_string());
      if (!name.IsEmpty()) pm->AddDefaultAttributeList(name, value, IsTrue(child.attribute("shared").as_string()));
    } else if (tag.CompareNoCase(_T("Style")) == 0) {
      CDuiString name = W(child.attribute("name").as_string());
      CDuiString value = W(child.attribute("value").as_string());
      if (!name.IsEmpty()) pm->AddStyle(name, value, IsTrue(child.attribute("shared").as_string()));
    }
  }
  for (pugi::xml_attribute a : window.attributes()) {
    std::string n = a.name();
    CDuiString v = W(a.value());
    if (n == "size") {
      SIZE sz{0, 0};
      ParseSizeUI(v, sz);
      pm->SetInitSize(pm->GetDPIObj()->Scale(int(sz.cx)), pm->GetDPIObj()->Scale(int(sz.cy)));
    } else if (n == "sizebox") {
      RECT rc{0, 0, 0, 0};
      ParseRectUI(v, rc);
      pm->SetSizeBox(rc);
    } else if (n == "caption") {
      RECT rc{0, 0, 0, 0};
      ParseRectUI(v, rc);
      pm->SetCaptionRect(rc);
    } else if (n == "roundcorner") {
      SIZE sz{0, 0};
      ParseSizeUI(v, sz);
      pm->SetRoundCorner(sz.cx, sz.cy);
    } else if (n == "mininfo") {
      SIZE sz{0, 0};
      ParseSizeUI(v, sz);
      pm->SetMinInfo(sz.cx, sz.cy);
    } else if (n == "maxinfo") {
      SIZE sz{0, 0};
      ParseSizeUI(v, sz);
      pm->SetMaxInfo(sz.cx, sz.cy);
    } else if (n == "layered") {
      pm->SetLayered(IsTrue(a.value()));
    } else if (n == "defaultfontcolor") {
      pm->SetDefaultFontColor(ParseColorUI(v));
    } else if (n == "disabledfontcolor") {
      pm->SetDefaultDisabledColor(ParseColorUI(v));
    } else if (n == "showshadow") {
      pm->GetShadow()->ShowShadow(IsTrue(a.value()));
    } else if (n == "shadowimage") {
      pm->GetShadow()->SetImage(v);
    } else if (n == "shadowcorner") {
      RECT rc{0, 0, 0, 0};
      ParseRectUI(v, rc);
      pm->GetShadow()->SetShadowCorner(rc);
    } else if (n == "shadowsize") {
      pm->GetShadow()->SetSize(a.as_int());
    } else if (n == "shadowsharpness") {
      pm->GetShadow()->SetSharpness(a.as_uint());
    } else if (n == "shadowdarkness") {
      pm->GetShadow()->SetDarkness(a.as_uint());
    } else if (n == "shadowposition") {
      SIZE sz{0, 0};
      ParseSizeUI(v, sz);
      pm->GetShadow()->SetPosition(sz.cx, sz.cy);
    } else if (n == "shadowcolor") {
      pm->GetShadow()->SetColor(ParseColorUI(v));
    }
  }
}

CControlUI* CDialogBuilder::Impl::Parse(pugi::xml_node parentNode, CControlUI* pParent, CPaintManagerUI* pManager) {
  // Top-level controls of a layout built into a living parent are added once complete, so
  // their Init sees every attribute.
  bool deferAdd = pParent && pParent->GetManager();
  IContainerUI* pContainer = pParent ? static_cast<IContainerUI*>(pParent->GetInterface(_T("IContainer"))) : nullptr;
  CControlUI* pReturn = nullptr;
  for (pugi::xml_node node : parentNode.children()) {
    if (node.type() != pugi::node_element) continue;
    CDuiString tag = W(node.name());
    if (tag.CompareNoCase(_T("Image")) == 0 || tag.CompareNoCase(_T("Font")) == 0 ||
        tag.CompareNoCase(_T("Default")) == 0 || tag.CompareNoCase(_T("Style")) == 0)
      continue;
    if (tag.CompareNoCase(_T("Include")) == 0) {
      CDuiString source = W(node.attribute("source").as_string());
      int count = node.attribute("count").as_int(1);
      for (int i = 0; i < count; ++i) {
        CDialogBuilder sub;
        CControlUI* c = sub.Create(source, type, callback, pManager, pParent);
        if (!pReturn) pReturn = c;
      }
      continue;
    }
    CControlUI* pControl = CDialogBuilder::CreateBuiltinControl(tag);
    if (!pControl && callback) pControl = callback->CreateControl(tag);
    if (!pControl) continue;

    if (!node.first_child().empty()) Parse(node, pControl, pManager);

    bool cover = IsTrue(node.attribute("cover").as_string());
    if (pParent && !deferAdd) {
      if (cover && pParent->GetInterface(_T("Container"))) {
        static_cast<CContainerUI*>(pParent->GetInterface(_T("Container")))->SetCover(pControl);
      } else if (!pContainer || !pContainer->Add(pControl)) {
        delete pControl;
        continue;
      }
    }
    if (pManager) {
      pControl->SetManager(pManager, nullptr, false);
      if (LPCTSTR defaults = pManager->GetDefaultAttributeList(tag)) pControl->ApplyAttributeList(defaults);
    }
    for (pugi::xml_attribute a : node.attributes()) pControl->SetAttribute(W(a.name()), W(a.value()));
    pControl->ReloadText(pManager ? pManager->GetTextTable() : nullptr);
    if (pManager) pControl->SetManager(nullptr, nullptr, false);

    if (pParent && deferAdd) {
      if (cover && pParent->GetInterface(_T("Container"))) {
        static_cast<CContainerUI*>(pParent->GetInterface(_T("Container")))->SetCover(pControl);
      } else if (!pContainer || !pContainer->Add(pControl)) {
        delete pControl;
        continue;
      }
    }
    if (!pReturn) pReturn = pControl;
  }
  return pReturn;
}

}  // namespace DuiLib
