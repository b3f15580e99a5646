// Source positions and the process-wide table of file names they refer to.
//
//   Location loc(5, fileIndex, 12, 7);   // throughLine 5, "a.s", line 12, col 7
//   loc.print(std::cerr);                // writes "a.s:12:7: "
//
// `throughLine` counts every line read in this run, across included files and
// alias texts, so sorting diagnostics by it yields reading order.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qv {

// The file names that locations point into by index. Entries are only ever
// appended, so an index stays valid for the whole run; the same file read
// twice gets two entries.
class FileNameVector {
public:
  static std::vector<std::string>& get();
};

class Location {
public:
  Location() : throughLine(1), file(0), line(0), col(0) {}
  Location(uint32_t throughLine, uint32_t file, uint32_t line, uint32_t col)
      : throughLine(throughLine), file(file), line(line), col(col) {}
  // Appends `name` to the file-name table and refers to the new entry.
  explicit Location(const std::string& name);
  Location(const Location& other) = default;
  Location& operator=(const Location& other) = default;

  // "<file>[:<line>[:<col>]]: "; the column only together with a line.
  std::ostream& print(std::ostream& out) const;
  std::string asString() const;
  const std::string& fileName() const;

  uint32_t throughLine;
  uint32_t file;
  uint32_t line;
  uint32_t col;

  bool operator==(const Location& other) const {
    return throughLine == other.throughLine && file == other.file && line == other.line && col == other.col;
  }
  bool operator!=(const Location& other) const { return !(*this == other); }
};

using LocationSPtr = std::shared_ptr<Location>;

}  // namespace qv
