// Source positions and the file-name table: "a.s:12:7: " style printing.
#include "qv_location.h"

#include <sstream>

#include "qv_assert.h"

namespace qv {

// Keeps file names in one process-wide list and turns positions into message prefixes; a Location
// holds just an index, which fileName resolves when printing.
std::vector<std::string>& FileNameVector::get() {
  static std::vector<std::string> names;
  return names;
}

Location::Location(const std::string& name) : throughLine(1), file(0), line(0), col(0) {
  std::vector<std::string>& names = FileNameVector::get();
  // The size before the append is the new entry's index.
  file = static_cast<uint32_t>(names.size());
  names.push_back(name);
}

std::ostream& Location::print(std::ostream& out) const {
  out << fileName();
  if (line != 0) {
    out << ':' << std::dec << line;
    if (col != 0) out << ':' << col;
  }
  return out << ": ";
}

std::string Location::asString() const {
  std::ostringstream out;
  print(out);
  return out.str();
}

const std::string& Location::fileName() const {
  const std::vector<std::string>& names = FileNameVector::get();
  // A default Location has file 0, which passes only once a name has been registered.
  QV_ASSERT(file < names.size(), "wrong file index");
  return names[file];
}

}  // namespace qv
