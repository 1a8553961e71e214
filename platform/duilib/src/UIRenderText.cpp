// The kit's text: measured and drawn with the same faces (platform/textraster), so that what the
// layout reserves is what the glyphs take.
#include "UIRenderText.h"

#include "duilib/UIManager.h"
#include "duilib/UIRender.h"

#include <textraster/textraster.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string_view>

namespace DuiLib {

namespace tr = qev::textraster;

namespace {

std::atomic<bool> g_fixedMetric{false};

tr::FontSpec SpecOf(const TFontInfo& f) {
  tr::FontSpec s;
  s.family = ToUtf8(f.sFontName.GetData());
  s.pixels = std::max(1, f.iSize);
  s.bold = f.bBold || f.iWeight >= 600;
  s.italic = f.bItalic;
  s.underline = f.bUnderline;
  return s;
}

std::wstring_view ViewOf(LPCTSTR text) { return text ? std::wstring_view(text) : std::wstring_view(); }

const TFontInfo& InfoOf(CPaintManagerUI* pManager, int font) {
  static const TFontInfo fallback;
  const TFontInfo* f = pManager ? pManager->GetFontInfo(font) : nullptr;
  return f ? *f : fallback;
}

}  // namespace

namespace {

// The fonts this thread measured with last, by description: a measure is then a look-up without
// the rasteriser's lock or a conversion of the face name.
struct FontMemo {
  std::wstring name;
  int size = 0, weight = 0;
  bool bold = false, italic = false, underline = false;
  std::uint64_t generation = 0;
  std::shared_ptr<const tr::Font> font;
  bool Same(const TFontInfo& f) const {
    return size == f.iSize && weight == f.iWeight && bold == f.bBold && italic == f.bItalic &&
           underline == f.bUnderline && name == f.sFontName.GetData();
  }
};

}  // namespace

std::shared_ptr<const tr::Font> TextFontUI(const TFontInfo& info) {
  thread_local FontMemo memo[8];
  thread_local unsigned next = 0;
  const std::uint64_t generation = tr::FontFolderGeneration();
  for (const FontMemo& m : memo)
    if (m.font && m.generation == generation && m.Same(info)) return m.font;
  std::shared_ptr<const tr::Font> font;
  std::string why;
  if (tr::OpenFont(SpecOf(info), font, &why) == tr::Status::kOk) {
    FontMemo& m = memo[next++ % std::size(memo)];
    m = FontMemo{info.sFontName.GetData(), info.iSize, info.iWeight, info.bBold, info.bItalic, info.bUnderline,
                 generation, font};
    return font;
  }
  // Each missing file once: the process's text cannot be drawn, which the fatal handler tells.
  static std::mutex mu;
  static std::set<std::string> told;
  bool first;
  {
    std::lock_guard lock(mu);
    first = told.insert(why).second;
  }
  if (first) {
    LogUI("DuiLib::CRenderEngine font missing, name=" + ToUtf8(info.sFontName.GetData()) + " why=" + why);
    FatalUI(_T("Duilib"), FromUtf8(why.c_str()).GetData(), 1);
  }
  return nullptr;
}

bool CRenderEngine::SetFixedTextMetric(bool fixed) { return g_fixedMetric.exchange(fixed); }

bool CRenderEngine::IsFixedTextMetric() { return g_fixedMetric.load(); }

int TFontInfo::tmHeight() const {
  if (!g_fixedMetric.load())
    if (auto f = TextFontUI(*this)) return f->Height();
  return iSize;
}

int TFontInfo::tmAveCharWidth() const {
  if (!g_fixedMetric.load())
    if (auto f = TextFontUI(*this)) return f->AverageCharWidth();
  return iSize / 2 > 0 ? iSize / 2 : 1;
}

int MeasureTextUI(const TFontInfo& info, std::wstring_view text) {
  if (!g_fixedMetric.load())
    if (auto f = TextFontUI(info)) return f->Width(text);
  int n = 0;
  for (wchar_t c : text) n += c >= 0x20 || c == L'\t';
  return n * info.tmAveCharWidth();
}

// Without the faces (reported once), text measures by the fixed metric.
SIZE CRenderEngine::GetTextSize(CPaintManagerUI* pManager, LPCTSTR text, int font, UINT) {
  const TFontInfo& f = InfoOf(pManager, font);
  std::shared_ptr<const tr::Font> face;
  if (g_fixedMetric.load() || !(face = TextFontUI(f)))
    return SIZE{LONG(wcslen(text ? text : L"") * size_t(f.tmAveCharWidth())), LONG(f.tmHeight())};
  return SIZE{LONG(face->Width(ViewOf(text))), LONG(face->Height())};
}

namespace {

// The fixed metric: a character is half the font size wide, a line is the font size high, lines
// wrap at blanks.
RECT CalcFixedText(const TFontInfo& f, const RECT& rc, LPCTSTR text, UINT style) {
  int cw = f.tmAveCharWidth(), lh = f.tmHeight();
  std::wstring s = text ? text : L"";
  RECT out = rc;
  if (!(style & DT_WORDBREAK) || (style & DT_SINGLELINE)) {
    out.right = out.left + LONG(s.size()) * cw;
    out.bottom = out.top + lh;
    return out;
  }
  int maxChars = std::max(1, int(rc.right - rc.left) / cw);
  int lines = 0, widest = 0;
  size_t i = 0;
  if (s.empty()) lines = 1;
  while (i < s.size()) {
    size_t nl = s.find(L'\n', i);
    std::wstring para = s.substr(i, nl == std::wstring::npos ? std::wstring::npos : nl - i);
    i = nl == std::wstring::npos ? s.size() : nl + 1;
    size_t p = 0;
    if (para.empty()) ++lines;
    while (p < para.size()) {
      size_t take = std::min(para.size() - p, size_t(maxChars));
      if (p + take < para.size()) {
        size_t blank = para.rfind(L' ', p + take);
        if (blank != std::wstring::npos && blank > p) take = blank - p + 1;
      }
      std::wstring line = para.substr(p, take);
      while (!line.empty() && line.back() == L' ') line.pop_back();
      widest = std::max(widest, int(line.size()) * cw);
      ++lines;
      p += take;
    }
  }
  out.right = out.left + widest;
  out.bottom = out.top + lines * lh;
  return out;
}

}  // namespace

RECT CRenderEngine::CalcText(CPaintManagerUI* pManager, const RECT& rc, LPCTSTR text, int font, UINT style) {
  const TFontInfo& f = InfoOf(pManager, font);
  std::shared_ptr<const tr::Font> face;
  if (g_fixedMetric.load() || !(face = TextFontUI(f))) return CalcFixedText(f, rc, text, style);
  // The whole text, as DT_CALCRECT measures it: neither shortened nor aligned.
  const unsigned format = style & (DT_WORDBREAK | DT_SINGLELINE);
  const tr::Box e = face->Extent(ViewOf(text), tr::Box{rc.left, rc.top, rc.right, rc.bottom}, format);
  return RECT{e.left, e.top, e.right, e.bottom};
}

namespace {

unsigned FormatOf(UINT style) {
  return style & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_WORDBREAK | DT_SINGLELINE | DT_END_ELLIPSIS |
                  DT_PATH_ELLIPSIS);
}

}  // namespace

RECT CRenderEngine::GetTextInk(const PaintOp& op) {
  RECT ink{0, 0, 0, 0};
  auto face = op.kind == PaintOpKind::Text && !op.text.IsEmpty() ? TextFontUI(op.textFont) : nullptr;
  if (!face) return ink;
  const tr::Layout l = face->Lay(std::wstring_view(op.text.GetData()), tr::Box{op.rc.left, op.rc.top, op.rc.right, op.rc.bottom},
                                 FormatOf(op.style));
  bool any = false;
  face->Render(l, tr::Box{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF}, [&](const tr::Coverage& c) {
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.width; ++x) {
        if (c.cover && c.cover[size_t(y) * size_t(c.pitch) + size_t(x)] == 0) continue;
        const LONG px = c.x + x, py = c.y + y;
        if (!any) ink = {px, py, px + 1, py + 1};
        ink = {std::min(ink.left, px), std::min(ink.top, py), std::max(ink.right, px + 1), std::max(ink.bottom, py + 1)};
        any = true;
      }
  });
  return ink;
}

void RasterizeTextUI(const PaintOp& op, std::vector<std::uint32_t>& pixels, int width, int height, const RECT& clip,
                     POINT offset) {
  if (op.text.IsEmpty()) return;
  auto face = TextFontUI(op.textFont);
  if (!face) return;
  const tr::Box box{int(op.rc.left + offset.x), int(op.rc.top + offset.y), int(op.rc.right + offset.x),
                    int(op.rc.bottom + offset.y)};
  // Clipped to its rectangle, as the kit's text is.
  const tr::Box within{std::max(box.left, int(clip.left)), std::max(box.top, int(clip.top)),
                       std::min(box.right, int(clip.right)), std::min(box.bottom, int(clip.bottom))};
  if (within.left >= within.right || within.top >= within.bottom) return;
  tr::Draw(*face, face->Lay(std::wstring_view(op.text.GetData()), box, FormatOf(op.style)), pixels.data(), width, height,
           width, within, op.color);
}

}  // namespace DuiLib
