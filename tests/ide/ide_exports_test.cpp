// The export marks of the plug-in headers against libqvdbg.so: every name a
// header in dbg/plugin marks (QVPLUGIN_API, QVPLUGIN_VISIBLE) is exported,
// and every export is marked, so the headers tell the plug-in what it can
// bind.
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "ide_library.h"

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The last identifier of `text`.
std::string lastName(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && !isNameChar(text[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && isNameChar(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// The name that a marked declaration declares: "(*name)" for a function
// pointer, the identifier before the first "(" for a function, else the
// last identifier before ";".
std::string declaredName(const std::string& declaration) {
  const size_t open = declaration.find('(');
  if (open == std::string::npos) return lastName(declaration.substr(0, declaration.find(';')));
  if (declaration.compare(open, 2, "(*") == 0) return lastName(declaration.substr(0, declaration.find(')', open)));
  return lastName(declaration.substr(0, open));
}

std::set<std::string> markedNames() {
  const std::string dir = std::string(QV_FIXTURES_DIR) + "/../../dbg/plugin/";
  std::set<std::string> names;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string file = entry->d_name;
    if (file.size() < 2 || file.compare(file.size() - 2, 2, ".h") != 0) continue;
    std::ifstream in(dir + file);
    for (std::string line; std::getline(in, line);) {
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line.compare(first, 2, "//") == 0 || line.compare(first, 1, "#") == 0)
        continue;
      for (const char* mark : {"QVPLUGIN_API", "QVPLUGIN_VISIBLE"}) {
        const size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        names.insert(declaredName(line.substr(at + std::string(mark).size())));
        break;
      }
    }
  }
  closedir(listing);
  return names;
}

// The library's exports, demangled, without parameters or ABI tags.
std::set<std::string> exportedNames() {
  std::istringstream lines(qv_test::run(std::string("nm -D --defined-only -C ") + QV_LIBQVDBG_PATH));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    const size_t type = line.find(' ');
    if (type == std::string::npos || line.find(' ', type + 1) == std::string::npos) continue;
    const std::string symbol = line.substr(line.find(' ', type + 1) + 1);
    names.insert(symbol.substr(0, symbol.find_first_of("([")));
  }
  return names;
}

TEST(IdeExports, HeaderMarksAreTheLibrarysExports) {
  const std::set<std::string> marked = markedNames();
  const std::set<std::string> exported = exportedNames();
  ASSERT_FALSE(marked.empty());
  for (const std::string& name : marked) EXPECT_EQ(exported.count(name), 1u) << name << " is marked, not exported";
  for (const std::string& name : exported) EXPECT_EQ(marked.count(name), 1u) << name << " is exported, not marked";
}

}  // namespace
