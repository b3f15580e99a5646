// Text-encoding helpers (see qvdbg_text_encoding.h).
#include "qvdbg_text_encoding.h"

#include <cstdint>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Number of continuation bytes after a lead byte, and the lead's payload;
// -1 for a byte that cannot start a sequence.
// clang-format off
int sequenceLength(unsigned char lead, uint32_t& payload) {
  if (lead < 0x80) { payload = lead; return 0; }
  if (lead >= 0xC2 && lead <= 0xDF) { payload = lead & 0x1F; return 1; }
  if (lead >= 0xE0 && lead <= 0xEF) { payload = lead & 0x0F; return 2; }
  if (lead >= 0xF0 && lead <= 0xF4) { payload = lead & 0x07; return 3; }
  return -1;
}
// clang-format on

// The smallest code point that needs `length` continuation bytes: shorter
// (overlong) forms are refused.
constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};

}  // namespace

std::wstring utf8_decode(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    uint32_t cp = 0;
    int length = sequenceLength(static_cast<unsigned char>(text[at]), cp);
    bool ok = length >= 0 && at + length < text.size();
    size_t next = at + 1;
    for (int i = 0; ok && i < length; ++i, ++next) {
      unsigned char c = static_cast<unsigned char>(text[next]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && length > 0) ok = cp >= kMinimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    // A bad sequence costs one replacement character and one byte, so the
    // next lead byte is still read.
    wide.push_back(ok ? static_cast<wchar_t>(cp) : kReplacement);
    at = ok ? next : at + 1;
  }
  return wide;
}

std::string FileOutput(const std::string& text) { return text; }

std::string FileOutput(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

std::string FilePrintOutput(const char* text) { return text != nullptr ? std::string(text) : std::string(); }
