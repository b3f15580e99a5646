// Stacked source reader: delivers text one character at a time from a stack
// of sources (the input file, files included from it, texts held in memory).
//
//   Reader r;
//   r.insertFile("main.s");      // current character is a space at 1:0
//   r.getChar();                 // first character of main.s, at 1:1
//   ...                          // END_OF_FILE, then the source below resumes
//
// When an inner source ends, the including one resumes exactly at the
// character that was current when the inner one was pushed. Ends of sources
// and read errors arrive as the end codes below; a byte arrives as a signed
// 8-bit value, so every code under -128 is an end code.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "qv_location.h"

namespace qv {

// An in-memory text: an alias value of the assembler or the linker's
// built-in script.
struct Alias {
  LocationSPtr location;  // where the alias was defined
  std::string value;
  int applyed = 0;        // number of sources reading this text right now
};

// A stream buffer whose buffered characters the reader takes directly,
// without a virtual call or a stream sentry per character.
class SourceBuf : public std::streambuf {
public:
  // Takes the next buffered character as a signed 8-bit value; false when
  // the buffer is used up and must be refilled through the stream.
  bool take(int32_t& c) {
    if (gptr() == egptr()) return false;
    c = static_cast<signed char>(*gptr());
    gbump(1);
    return true;
  }
};

class Source {
public:
  Source(const Location& location, std::unique_ptr<std::istream> in, int32_t look, bool isInline);
  virtual ~Source();

  Location location;                // position of `look`
  std::unique_ptr<std::istream> in; // none for the bottom marker
  int32_t look;                     // current character or end code
  bool isInline;                    // ends without END_OF_FILE
  SourceBuf* buf;                   // `in`'s buffer when it is a SourceBuf
};

// A source reading an alias text; counts itself in the alias's `applyed`.
class AliasSource : public Source {
public:
  AliasSource(const Location& location, std::shared_ptr<Alias> alias, bool isInline);
  ~AliasSource() override;

  std::shared_ptr<Alias> alias;
};

class Reader {
public:
  enum : int32_t {
    END_OF_FILE = -129,   // the current source is used up
    END_OF_DATA = -130,   // nothing is left to read
    END_OF_ERROR = -131,  // reading the current source failed
  };

  Reader();
  virtual ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void getChar() {
    // Common case: an ordinary character follows within the buffer.
    Source& s = *cs;
    int32_t c;
    if (s.look >= -128 && s.look != '\n' && s.buf != nullptr && errStr_.empty() && s.buf->take(c)) {
      ++s.location.col;
      s.look = c;
      return;
    }
    getCharSlow();
  }
  // The character after the current one, without moving.
  int32_t peekChar();
  // Abandons the rest of the current source.
  void end();
  virtual bool insertFile(const std::string& name);
  void insertAlias(std::shared_ptr<Alias> alias, bool isInline);

  bool isError() const { return !errStr_.empty(); }
  const std::string& lastError() const { return errStr_; }

  int32_t look() const { return cs->look; }
  const Location& location() const { return cs->location; }

protected:
  void pushSource(std::unique_ptr<Source> source);
  void popSource();

  std::vector<std::unique_ptr<Source>> srcStack_;
  std::string errStr_;
  std::unique_ptr<Source> cs;

private:
  void getCharSlow();
  // What getChar would make current after the current source is removed.
  int32_t lookBelow() const;
};

}  // namespace qv
