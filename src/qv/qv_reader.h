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

#include <algorithm>
#include <cstddef>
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
  // The buffered characters not taken yet, and taking `n` of them at once.
  const char* start() const { return eback(); }
  const char* next() const { return gptr(); }
  const char* end() const { return egptr(); }
  void skip(size_t n) { gbump(static_cast<int>(n)); }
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
  // The characters after the current one that getChar would take from the
  // current source's buffer without further ado, so that a lexer can scan a
  // run of them at once; empty when there are none or the next getChar has
  // more to do (a line end, an end code, a pending error).
  struct Span {
    const char* begin;
    const char* end;
  };
  Span ahead() const {
    const Source& s = *cs;
    if (s.look < -128 || s.look == '\n' || s.buf == nullptr || !errStr_.empty()) return Span{nullptr, nullptr};
    const char* begin = s.buf->next();
    // Bounded so that a step always fits the buffer's int offsets.
    const size_t size = std::min<size_t>(static_cast<size_t>(s.buf->end() - begin), kMaxAhead);
    return Span{begin, begin + size};
  }
  // The current character's place in the buffer, right before ahead(), when
  // it is there; null otherwise.
  const char* currentInBuffer() const {
    const Source& s = *cs;
    if (s.look < -128 || s.buf == nullptr) return nullptr;
    const char* next = s.buf->next();
    if (next == s.buf->start() || next[-1] != static_cast<char>(s.look)) return nullptr;
    return next - 1;
  }
  // Takes the first `n` characters of ahead() (1 <= n <= its size) as n
  // getChar calls would: the last one becomes current. Only that last one
  // may be a line end.
  void skipAhead(size_t n) {
    Source& s = *cs;
    s.look = static_cast<signed char>(s.buf->next()[n - 1]);
    s.location.col += static_cast<uint32_t>(n);
    s.buf->skip(n);
  }
  // The character after the current one, without moving.
  int32_t peekChar();
  // Abandons the rest of the current source.
  void end();
  virtual bool insertFile(const std::string& name);
  void insertAlias(std::shared_ptr<Alias> alias, bool isInline);

  bool isError() const { return !errStr_.empty(); }
  const std::string& lastError() const { return errStr_; }
  // Why the last insertFile could not open its file ("no regular file"),
  // when it knows; empty otherwise.
  const std::string& openFailure() const { return openFailure_; }

  int32_t look() const { return cs->look; }
  const Location& location() const { return cs->location; }

protected:
  static constexpr size_t kMaxAhead = size_t(1) << 20;

  void pushSource(std::unique_ptr<Source> source);
  void popSource();

  std::vector<std::unique_ptr<Source>> srcStack_;
  std::string errStr_;
  std::string openFailure_;
  std::unique_ptr<Source> cs;

private:
  void getCharSlow();
  // What getChar would make current after the current source is removed.
  int32_t lookBelow() const;
};

}  // namespace qv
