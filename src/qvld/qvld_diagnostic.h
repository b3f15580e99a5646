// The form of the qv-ld diagnostics that a script statement or expression
// causes in the calculator, the layout and the memory regions, and of those
// that have no place:
//
//   qv-ld: error: link.ld:3:5: undefined symbol 'x'
//   qv-ld: fatal error: can't open script file 'link.ld' for reading
//
// the program's name, the kind, the place in a script when the message
// comes from one, then the text and a line end. A place the linker made up
// for its own statements (the location "qv-ld", without a line) is no place
// in a script and is left out. The script parser and lexer write their
// messages with the place in front ("link.ld:2:8: syntax error: ...").
#pragma once

#include <string>

#include "qv_location.h"

namespace qvld {

enum class Severity { fatal, error, warning };

// The diagnostic as one line ending in "\n".
std::string diagnostic(Severity severity, const std::string& text, const qv::Location* place = nullptr);
inline std::string diagnostic(Severity severity, const std::string& text, const qv::LocationSPtr& place) {
  return diagnostic(severity, text, place.get());
}

// Writes the diagnostic to the standard error stream.
void report(Severity severity, const std::string& text, const qv::Location* place = nullptr);
inline void report(Severity severity, const std::string& text, const qv::LocationSPtr& place) {
  report(severity, text, place.get());
}

}  // namespace qvld
