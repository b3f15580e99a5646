// Text files of the project manager: reading whole lines and ';'-ended
// records (a CR before LF dropped), and replacing a file only once its new
// text is completely on disk.
//
//   std::ifstream in(path, std::ios::binary);
//   std::string line;
//   readLine(in, line);                // "Geany qv-dbg plugin v1.4.2" of "...v1.4.2\r\n"
//   replaceFile("/w/p/makefile", text) // writes /w/p/makefile.tmp-..., renames
#pragma once

#include <istream>
#include <string>

namespace qvplugin {

// The next line, whole, without its line end; false (and `line` empty) at
// the end of the input.
bool readLine(std::istream& in, std::string& line);

// The text up to the next ';', whole; false when the input ends first.
bool readUpToSemicolon(std::istream& in, std::string& text);

// Writes `text` to a new file beside `path` and renames it over `path`:
// the old file stays intact unless every byte was written and closed.
// A file that existed keeps its permission bits; when `path` is a symbolic
// link, the file it points to is the one replaced and the link stays. Only
// a regular file or a missing name is replaced: a device, a FIFO, a socket
// or a folder (named directly or through links) fails the write and stays.
bool replaceFile(const std::string& path, const std::string& text);

// Makes the missing folders above `path` (mode `mode`); false when one
// cannot be made.
bool makeParentFolders(const std::string& path, unsigned mode);

// True when `text` holds one of the characters of `set` (NUL included
// when `withNul`).
bool holdsAnyOf(const std::string& text, const char* set, bool withNul = false);

}  // namespace qvplugin
