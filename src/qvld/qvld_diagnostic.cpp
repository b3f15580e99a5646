// qv-ld's diagnostics (see qvld_diagnostic.h).
#include "qvld_diagnostic.h"

#include <iostream>

namespace qvld {

namespace {

const char* kindOf(Severity severity) {
  switch (severity) {
    case Severity::fatal: return "fatal error: ";
    case Severity::warning: return "warning: ";
    // Severity::error lands here too, as would a value outside the enumeration.
    default: return "error: ";
  }
}

}  // namespace

std::string diagnostic(Severity severity, const std::string& text, const qv::Location* place) {
  std::string line = std::string("qv-ld: ") + kindOf(severity);
  // Nothing is put between place and text, so asString() has to end with its own separator, as in
  // "link.ld:3:5: ".
  if (place && place->line != 0) line += place->asString();
  line += text;
  // Text that already ends in a line end gets no second one.
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

// Only writes; counting the error and stopping are left to the caller.
void report(Severity severity, const std::string& text, const qv::Location* place) {
  std::cerr << diagnostic(severity, text, place);
}

}  // namespace qvld
