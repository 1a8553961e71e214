// Texts from the meeting's other clients and its server as the main window reads them: the first
// byte chooses a broadcast message (an audio report) or the meeting record's two time texts
// (split at the first newline) that the information pop-up formats.
#include <cstdint>
#include <string>

#include "qevmain/main_widget.h"
#include "qevmain/meeting_info_popup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    qev::mainui::AudioReport report;
    qev::mainui::ParseAudioReport(text, report);
  } else {
    size_t cut = text.find('\n');
    std::string start = text.substr(0, cut);
    std::string end = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    qevMeetingInfoPopUpWidget::FormatTimeRangeFromTexts(start, end, data[0] & 2);
  }
  return 0;
}
