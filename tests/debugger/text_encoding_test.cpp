// The text-encoding helpers: UTF-8 decoding with replacement of bad bytes,
// and the identity conversions of the user's code page on Linux.
#include <gtest/gtest.h>

#include "qvdbg_text_encoding.h"

namespace {

// Table rows pair raw bytes with the wide text they must decode to, and one loop checks them all;
// the second test then feeds the code-page helpers strings and null pointers.
struct DecodeCase {
  const char* name;
  // A std::string carries its own length, so the embedded NUL row keeps all three bytes.
  std::string utf8;
  std::wstring wide;
};

// Bad input costs one U+FFFD per byte, not per sequence: F4 90 80 80 gives four, while E2 before
// "(" gives one and the "(" survives.
TEST(TextEncoding, Utf8DecodeTable) {
  // The four-byte row expects a single wchar_t, which needs the 32-bit wchar_t of Linux.
  const DecodeCase cases[] = {
      {"empty", "", L""},
      {"ascii path", "/w/p/a.c", L"/w/p/a.c"},
      {"two and three bytes", "\xC3\xA9t\xE2\x82\xAC", L"\u00E9t\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
      {"stray continuation", "a\x80z", L"a\uFFFDz"},
      {"cut at the end", "a\xE2\x82", L"a\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bad byte keeps the next lead", "\xE2(\xC3\xA9", L"\uFFFD(\u00E9"},
      {"embedded NUL kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(utf8_decode(c.utf8), c.wide) << c.name;
}

TEST(TextEncoding, CodePageConversionsAreTheIdentityAndNullIsEmpty) {
  const std::string text = "/home/\xC3\xA9l\xC3\xA8ve/projet \xE2\x82\xAC.c";
  EXPECT_EQ(FileOutput(text), text);
  EXPECT_EQ(FileOutput(text.c_str()), text);
  EXPECT_EQ(FilePrintOutput(text.c_str()), text);
  EXPECT_EQ(FileOutput(std::string()), "");
  EXPECT_EQ(FileOutput(""), "");
  // The cast selects the pointer form, since a bare nullptr could also convert to std::string.
  EXPECT_EQ(FileOutput(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(FilePrintOutput(nullptr), "");
}

}  // namespace
