// Another member's cursor label, drawn from what the member list and their cursor messages say:
// the member's name, the tool kind and colour, and where the cursor is.
// Byte 0: the tool kind (0 to 5; 5 has no cursor image). Bytes 1-3: red, green and blue. Bytes 4-5:
// the cursor's x and y in the overlay. Then the name as UTF-8 (any bytes); a newline in it ends the
// first name, and what follows is the name of a later update of the same cursor.
#include <cstddef>
#include <cstdint>
#include <string>

#include <windows.h>

#include "quira/CQuiraLabelViewWin.h"

namespace {

HWND overlay() {
  static HWND parent = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QevFuzzLabelParent";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, L"QevFuzzLabelParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 720, nullptr, nullptr,
                           nullptr, nullptr);
  }();
  return parent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || overlay() == nullptr) return 0;
  quira::QuiraCursorLabel label;
  label.type = data[0] % 6;
  label.color = {data[1] / 255.f, data[2] / 255.f, data[3] / 255.f, 1.f};
  label.x = static_cast<float>(data[4]) * 5.f;
  label.y = static_cast<float>(data[5]) * 3.f;
  const std::string names(reinterpret_cast<const char*>(data + 6), size - 6);
  const size_t nl = names.find('\n');
  label.name = names.substr(0, nl);
  // One member's cursor label for the input: made, renamed and moved, and gone with the input, as a
  // member who leaves takes their label along.
  quira::CQuiraLabelViewWin view(overlay(), label);
  if (nl != std::string::npos) {
    label.name = names.substr(nl + 1);
    label.x += 40.f;
    view.updateLabel(label);
  }
  return 0;
}
