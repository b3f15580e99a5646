// Stacked source reader: one character at a time from files and in-memory
// texts, with positions and the running line number kept per source.
#include "qv_reader.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "qv_assert.h"

namespace qv {

namespace {

// Reads a file as text: CRs directly before an LF are dropped and any other
// CR ends a line, so "a\r\nb" and "a\rb" (an old Mac file) both read as
// "a\nb". Read errors of the file surface as errors of the stream.
class TextFileBuf : public SourceBuf {
public:
  bool open(const std::string& name) {
    return file_.open(name, std::ios::in | std::ios::binary) != nullptr;
  }

protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::streamsize kept = 0;
    while (kept == 0) {
      std::streamsize got = file_.sgetn(buf_, sizeof buf_);
      if (got <= 0) return traits_type::eof();
      kept = dropCrBeforeLf(got);
    }
    setg(buf_, buf_, buf_ + kept);
    return traits_type::to_int_type(buf_[0]);
  }

private:
  std::streamsize dropCrBeforeLf(std::streamsize got) {
    // Text without CRs, the usual case, stays as it is.
    // A CR at the end of the block looks at the file's next byte.
    const void* cr = std::memchr(buf_, '\r', static_cast<size_t>(got));
    if (cr == nullptr) return got;
    std::streamsize kept = static_cast<const char*>(cr) - buf_;
    for (std::streamsize i = kept; i < got; ++i) {
      if (buf_[i] == '\r') {
        std::streamsize next = i + 1;
        while (next < got && buf_[next] == '\r') ++next;
        bool lfFollows = next < got ? buf_[next] == '\n' : traits_type::eq_int_type(file_.sgetc(), '\n');
        if (lfFollows) {
          i = next - 1;
          continue;
        }
        buf_[kept++] = '\n';
        continue;
      }
      buf_[kept++] = buf_[i];
    }
    return kept;
  }

  std::filebuf file_;
  char buf_[65536];
};

class TextFileStream : public std::istream {
public:
  TextFileStream() : std::istream(nullptr) { rdbuf(&buf_); }
  bool open(const std::string& name) { return buf_.open(name); }

private:
  TextFileBuf buf_;
};

// Reads an in-memory text.
class TextMemoryBuf : public SourceBuf {
public:
  explicit TextMemoryBuf(std::string text) : text_(std::move(text)) {
    char* begin = text_.empty() ? nullptr : &text_[0];
    setg(begin, begin, begin + text_.size());
  }

private:
  std::string text_;
};

class TextMemoryStream : public std::istream {
public:
  explicit TextMemoryStream(std::string text) : std::istream(nullptr), buf_(std::move(text)) { rdbuf(&buf_); }

private:
  TextMemoryBuf buf_;
};

// istream::get() without its per-call sentry: one character straight from the
// stream buffer, with the stream's state set as get() would set it.
std::istream::int_type nextChar(std::istream& in) {
  using traits = std::istream::traits_type;
  std::streambuf* buf = in.rdbuf();
  if (!in.good() || buf == nullptr) {
    in.setstate(std::ios::failbit);
    return traits::eof();
  }
  std::istream::int_type c;
  try {
    c = buf->sbumpc();
  } catch (...) {
    in.setstate(std::ios::badbit);
    return traits::eof();
  }
  if (traits::eq_int_type(c, traits::eof())) in.setstate(std::ios::eofbit | std::ios::failbit);
  return c;
}

int32_t asCharCode(std::istream::int_type c) {
  return static_cast<int32_t>(static_cast<signed char>(static_cast<unsigned char>(c)));
}

}  // namespace

Source::Source(const Location& location, std::unique_ptr<std::istream> in, int32_t look, bool isInline)
    : location(location),
      in(std::move(in)),
      look(look),
      isInline(isInline),
      buf(this->in ? dynamic_cast<SourceBuf*>(this->in->rdbuf()) : nullptr) {}

Source::~Source() = default;

AliasSource::AliasSource(const Location& location, std::shared_ptr<Alias> alias, bool isInline)
    : Source(location, std::make_unique<TextMemoryStream>(alias->value), ' ', isInline),
      alias(std::move(alias)) {
  ++this->alias->applyed;
}

AliasSource::~AliasSource() { --alias->applyed; }

Reader::Reader() : cs(std::make_unique<Source>(Location(), nullptr, END_OF_DATA, false)) {}

Reader::~Reader() = default;

void Reader::getCharSlow() {
  errStr_.clear();
  Source& s = *cs;
  if (s.look == END_OF_DATA) return;
  if (s.look == END_OF_FILE || s.look == END_OF_ERROR) {
    popSource();
    return;
  }
  if (s.look == '\n') {
    ++s.location.throughLine;
    ++s.location.line;
    s.location.col = 0;
  }
  ++s.location.col;

  std::istream::int_type c = nextChar(*s.in);
  if (!std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) {
    s.look = asCharCode(c);
  } else if (!s.in->eof()) {
    s.look = END_OF_ERROR;
    errStr_ = "can't read data from file";
  } else if (s.isInline) {
    popSource();
  } else {
    s.look = END_OF_FILE;
  }
}

int32_t Reader::peekChar() {
  errStr_.clear();
  if (cs->look == END_OF_DATA) return END_OF_DATA;
  if (cs->look == END_OF_FILE || cs->look == END_OF_ERROR) return lookBelow();
  std::istream& in = *cs->in;
  if (!in.good()) return END_OF_ERROR;
  std::istream::int_type c = in.peek();
  if (in.good()) return asCharCode(c);
  if (in.eof() && !in.bad()) return cs->isInline ? lookBelow() : END_OF_FILE;
  return END_OF_ERROR;
}

int32_t Reader::lookBelow() const {
  QV_ASSERT(!srcStack_.empty(), "no source below the current one");
  return srcStack_.back()->look;
}

void Reader::end() {
  if (cs->look == END_OF_DATA) return;
  std::istream& in = *cs->in;
  in.clear();
  in.seekg(0, std::ios::end);
  in.clear(std::ios::eofbit);
  cs->look = END_OF_FILE;
  ++cs->location.col;
}

// Only regular files are opened: opening a FIFO blocks, and a device such as
// /dev/zero never ends.
bool Reader::insertFile(const std::string& name) {
  openFailure_.clear();
  if (name.find('\0') != std::string::npos) {
    std::string shown = name;
    for (size_t at = shown.find('\0'); at != std::string::npos; at = shown.find('\0', at + 2))
      shown.replace(at, 1, "\\0");
    openFailure_ = "the name holds a NUL character";
    errStr_ += "can't open file '" + shown + "' for reading: " + openFailure_;
    return false;
  }
  const std::string cantOpen = "can't open file '" + name + "' for reading";
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    openFailure_ = "no regular file";
    errStr_ += cantOpen + ": " + openFailure_;
    return false;
  }
  auto in = std::make_unique<TextFileStream>();
  if (!in->open(name)) {
    errStr_ += cantOpen;
    return false;
  }
  std::vector<std::string>& names = FileNameVector::get();
  Location start(cs->location.throughLine, static_cast<uint32_t>(names.size()), 1, 0);
  names.push_back(name);
  pushSource(std::make_unique<Source>(start, std::move(in), ' ', false));
  return true;
}

void Reader::insertAlias(std::shared_ptr<Alias> alias, bool isInline) {
  QV_ASSERT(alias, "no alias to read");
  pushSource(std::make_unique<AliasSource>(cs->location, std::move(alias), isInline));
}

void Reader::pushSource(std::unique_ptr<Source> source) {
  QV_ASSERT(source, "invalid source");
  srcStack_.push_back(std::move(cs));
  cs = std::move(source);
}

void Reader::popSource() {
  QV_ASSERT(cs->look != END_OF_DATA, "can't remove the bottom source");
  QV_ASSERT(!srcStack_.empty(), "can't remove the bottom source");
  uint32_t throughLine = cs->location.throughLine + (cs->isInline ? 0u : 1u);
  cs = std::move(srcStack_.back());
  srcStack_.pop_back();
  cs->location.throughLine = throughLine;
}

}  // namespace qv
