// gdb as the checker of the C tests: a batch run of commands on a 32-bit
// image it does not run, its output cut at marker lines, and its values in
// the forms qv-dbg prints them.
//
//   std::vector<std::string> parts = gdb_test::Parts(gdb_test::Gdb(image, {
//       "echo @@\\n", "output rb.a", "echo \\n"}));     // parts[0] == "201\n"
//   gdb_test::GdbNumber("(int *) 0x804a0c0 <arr1+4>")  // "134520000"
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qv_test_support.h"

namespace gdb_test {

// gdb in batch mode on `image` (writable with `write`), running `commands`
// after the files of `scripts`; its standard output.
inline std::string Gdb(const std::string& image, const std::vector<std::string>& commands, bool write = false,
                       const std::vector<std::string>& scripts = {}) {
  const std::string script = image + ".gdb";
  std::ofstream out(script);
  for (const std::string& c : commands) out << c << '\n';
  out.close();
  std::string sources;
  for (const std::string& s : scripts) sources += " -x '" + s + "'";
  return qv_test::run("gdb -nx -batch" + std::string(write ? " --write" : "") + sources + " -x '" + script +
                      "' '" + image + "' 2>/dev/null");
}

// The parts of gdb's output between "@@" marker lines.
inline std::vector<std::string> Parts(const std::string& output) {
  std::vector<std::string> parts;
  std::istringstream in(output);
  std::string part;
  bool open = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "@@") {
      if (open) parts.push_back(part);
      part.clear();
      open = true;
    } else {
      part += line + "\n";
    }
  }
  if (open) parts.push_back(part);
  return parts;
}

// A value as gdb prints it with `output`, as qv-dbg's format 1 writes it: a
// pointer "(int *) 0x804a0c0 <arr1+4>" or "0x8049010 \"hello\"" and a
// character "104 'h'" become their numbers in decimal.
inline std::string GdbNumber(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.empty() && text[0] == '(') text = text.substr(text.find(") ") + 2);
  if (text.rfind("0x", 0) == 0) return std::to_string(std::stoull(text, nullptr, 16));
  return text.substr(0, text.find(' '));
}

// Bytes of "x/Nxb" lines: every 0x.. after each line's colon.
inline std::vector<uint8_t> GdbBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream words(line.substr(colon + 1));
    for (std::string w; words >> w;)
      if (w.rfind("0x", 0) == 0) bytes.push_back(uint8_t(std::stoul(w, nullptr, 16)));
  }
  return bytes;
}

inline std::string HexAddress(uint64_t address) {
  std::ostringstream text;
  text << std::hex << address;
  return text.str();
}

}  // namespace gdb_test
