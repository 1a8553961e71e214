#include "text_fit.h"

#include <algorithm>

namespace {

bool Holds(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// The visible controls whose rectangles hold `rc` (a child may lie outside its parent).
void Holders(DuiLib::CControlUI* c, const RECT& rc, std::vector<DuiLib::CControlUI*>& out) {
  if (!c || !c->IsVisible()) return;
  if (Holds(c->GetPos(), rc)) out.push_back(c);
  if (auto* box = static_cast<DuiLib::IContainerUI*>(c->GetInterface(L"IContainer")))
    for (int i = 0; i < box->GetCount(); ++i) Holders(box->GetItemAt(i), rc, out);
}

long Area(DuiLib::CControlUI* c) {
  const RECT r = c->GetPos();
  return long(r.right - r.left) * long(r.bottom - r.top);
}

// The smallest control holding `rc` that shows `text`, else the smallest that holds it.
DuiLib::CControlUI* Owner(DuiLib::CControlUI* root, const RECT& rc, const DuiLib::CDuiString& text) {
  std::vector<DuiLib::CControlUI*> all;
  Holders(root, rc, all);
  DuiLib::CControlUI *shows = nullptr, *holds = nullptr;
  for (DuiLib::CControlUI* c : all) {
    if (c->GetText() == text && (!shows || Area(c) <= Area(shows))) shows = c;
    if (!holds || Area(c) <= Area(holds)) holds = c;
  }
  return shows ? shows : holds;
}

}  // namespace

std::vector<CutText> FindCutTexts(const std::string& window, const DuiLib::CRecordingCanvas& canvas,
                                  DuiLib::CControlUI* root, const RECT& client) {
  std::vector<CutText> out;
  for (const DuiLib::PaintOp& op : canvas.OpsOf(DuiLib::PaintOpKind::Text)) {
    if (op.text.IsEmpty()) continue;
    // Text the window itself does not show (outside its client area) is no one's to see; text in
    // an off-screen layer is placed by the layer.
    RECT seen{};
    if (op.layer == 0 && !DuiLib::IntersectRectUI(&seen, op.rc, client)) continue;
    // What shows of the rectangle: a rectangle that passes the window's edge is cut there too.
    const RECT shown = op.layer == 0 ? seen : op.rc;
    const RECT ink = DuiLib::CRenderEngine::GetTextInk(op);
    if (ink.left >= ink.right || Holds(shown, ink)) continue;
    // A glyph's side bearing may reach a pixel past its advance ('T' at the left edge, a slanted
    // last letter): cut is ink that passes the rectangle by more, or text that needs more room
    // than the rectangle has.
    DuiLib::CPaintManagerUI fonts;
    fonts.AddFont(1, op.textFont.sFontName, op.textFont.iSize, op.textFont.bBold, op.textFont.bUnderline,
                  op.textFont.bItalic);
    const RECT wrapped =
        DuiLib::CRenderEngine::CalcText(&fonts, op.rc, op.text.GetData(), 1, op.style & (DT_WORDBREAK | DT_SINGLELINE));
    const LONG past = std::max({shown.left - ink.left, ink.right - shown.right, shown.top - ink.top, ink.bottom - shown.bottom});
    const bool roomy = wrapped.right - wrapped.left <= shown.right - shown.left && wrapped.bottom - wrapped.top <= shown.bottom - shown.top;
    if (past < 2 && roomy) continue;
    CutText cut;
    cut.window = window;
    DuiLib::CControlUI* owner = Owner(root, op.rc, op.text);
    cut.control = owner ? DuiLib::ToUtf8(owner->GetName().GetData()) : std::string();
    if (owner && cut.control.empty()) cut.control = "(" + DuiLib::ToUtf8(owner->GetClass()) + ")";
    cut.text = DuiLib::ToUtf8(op.text.GetData());
    cut.rc = op.rc;
    // The measures in the text's own font: its advance on one line, and the height of its lines
    // as they wrap in the rectangle; the control's padding round the rectangle added to both.
    const SIZE line = DuiLib::CRenderEngine::GetTextSize(&fonts, op.text.GetData(), 1, DT_SINGLELINE);
    const RECT item = owner ? owner->GetPos() : op.rc;
    const int padX = int((item.right - item.left) - (op.rc.right - op.rc.left));
    const int padY = int((item.bottom - item.top) - (op.rc.bottom - op.rc.top));
    cut.neededWidth = int(line.cx) + padX;
    cut.givenWidth = int(std::min(item.right - item.left, shown.right - shown.left + padX));
    cut.neededHeight = int(wrapped.bottom - wrapped.top) + padY;
    cut.givenHeight = int(std::min(item.bottom - item.top, shown.bottom - shown.top + padY));
    out.push_back(cut);
  }
  return out;
}

void WriteCutTexts(std::ostream& os, const std::vector<CutText>& cuts) {
  for (const CutText& c : cuts)
    os << c.window << "\t" << (c.control.empty() ? "?" : c.control) << "\t\"" << c.text << "\"\tat [" << c.rc.left
       << "," << c.rc.top << "," << c.rc.right << "," << c.rc.bottom << "]\tneeds "
       << c.neededWidth << "x" << c.neededHeight << ", given " << c.givenWidth << "x" << c.givenHeight << "\n";
}
