// Wildcard patterns for file, archive-member and section names.
//
//   Pattern p("*.text.[!0-9]*");
//   p.match(".text.startup");   // true
//   p.match(".text.1");         // false
//
// '*' is any run of characters, '?' any one, "[...]" one of a set (ranges
// "a-z", negation "[!...]"), '\' takes the next character literally; every
// other character stands for itself. Matching is case-sensitive, byte by byte,
// and whole-text.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qvld {

class Wildcard {
public:
  enum : int { tASTERISK = 0, TQUESTION = 1, tSYMBOL_SET = 2, tSYMBOL_SEQUENCE = 3 };

  virtual ~Wildcard() = default;
  virtual int type() const = 0;
  // How many characters of `str` from `pos` the element takes when it may
  // take at most `len`; SIZE_MAX when it does not match there.
  virtual size_t match(const std::string& str, size_t pos, size_t len) const = 0;
  // A line on the standard output.
  virtual void print() const = 0;
};

class WildcardAsterisk : public Wildcard {
public:
  int type() const override { return tASTERISK; }
  size_t match(const std::string& str, size_t pos, size_t len) const override;
  void print() const override;
};

class WildcardQuestion : public Wildcard {
public:
  int type() const override { return TQUESTION; }
  size_t match(const std::string& str, size_t pos, size_t len) const override;
  void print() const override;
};

class WildcardSymbolSet : public Wildcard {
public:
  explicit WildcardSymbolSet(bool isLogicalNot) : mIsLogicalNot(isLogicalNot) {}
  void add(char ch) { mSymbolSet.insert(ch); }

  int type() const override { return tSYMBOL_SET; }
  size_t match(const std::string& str, size_t pos, size_t len) const override;
  void print() const override;

private:
  std::set<char> mSymbolSet;
  bool mIsLogicalNot;
};

class WildcardSymbolSequence : public Wildcard {
public:
  explicit WildcardSymbolSequence(const std::string& str = std::string()) : mStr(str) {}
  void append(char ch) { mStr.push_back(ch); }

  int type() const override { return tSYMBOL_SEQUENCE; }
  size_t match(const std::string& str, size_t pos, size_t len) const override;
  void print() const override;
  const std::string& text() const { return mStr; }

private:
  std::string mStr;
};

class Pattern {
public:
  Pattern() = default;
  explicit Pattern(const std::string& pattern) { set(pattern); }

  // Compiles `pattern`; any text is a pattern.
  void set(const std::string& pattern);
  bool match(const std::string& str) const {
    return mMatchesAll || (mIsLiteral ? str == mLiteral : match_(str, 0, 0));
  }
  // Whether `str` from `sIndex` on matches the elements from `pIndex` on.
  bool match_(const std::string& str, size_t sIndex, size_t pIndex) const;
  void clear() {
    mPatternVector.clear();
    mLiteral.clear();
    mIsLiteral = true;
    mMatchesAll = false;
  }
  void print() const;

private:
  void addLiteral(char ch);
  // Adds the members between `first` and `close` (exclusive) of a set.
  static void addSetMembers(WildcardSymbolSet& set, const std::string& pattern, size_t first, size_t close);

  std::vector<std::unique_ptr<Wildcard>> mPatternVector;
  // A pattern of no wildcard (most section names in scripts) matches by
  // comparison with the text it stands for.
  bool mIsLiteral = true;
  std::string mLiteral;
  bool mMatchesAll = false;  // "*"

};

}  // namespace qvld
