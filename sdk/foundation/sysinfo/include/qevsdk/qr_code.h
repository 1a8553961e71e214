// QR code pictures for the meeting link.
//
// Threading: may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Bytes per row of a 24-bit bitmap `width` pixels wide (rows are padded to 4 bytes).
inline int QrBitmapStride(int width) { return (width * 3 + 3) & ~3; }

// The bits of a 24-bit bitmap (blue, green, red; bottom row first, as a device-independent
// bitmap) of the text's QR code: version automatic, error correction H, 8-bit mode, case kept, one
// pixel per module, black on white, no quiet zone. sizeOut is the width (and height) in modules.
// Null on failure.
std::unique_ptr<uint8_t[]> CreateQrCodeBitmap(const std::string& utf8Text, int& sizeOut);
