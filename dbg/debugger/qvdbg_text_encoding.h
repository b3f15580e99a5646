// Text-encoding helpers of qv-dbg: UTF-8 to wide text for the wide file
// functions, and UTF-8 to and from the user's code page for the texts that
// go into files (reports, dumps, projects, makefiles).
//
//   utf8_decode("\xC3\xA9t\xC3\xA9")   // L"été"
//   FileOutput("/w/p/été.c")           // "/w/p/été.c": on Linux the user's
//   FilePrintOutput("/w/p/été.c")      // code page is UTF-8, so both are the identity
//
// A null text gives the empty text. Bytes that are not UTF-8 decode to
// U+FFFD each, as the platform's conversion does by default.
#pragma once

#include <string>

// UTF-8 to wide text (UTF-32 on Linux, where wchar_t holds a code point).
std::wstring utf8_decode(const std::string& text);

// UTF-8 to the user's code page.
std::string FileOutput(const std::string& text);
std::string FileOutput(const char* text);

// The user's code page to UTF-8.
std::string FilePrintOutput(const char* text);
