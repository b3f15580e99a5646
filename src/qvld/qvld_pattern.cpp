// Wildcard patterns: compiling a pattern text into elements, and matching.
//
// Only '*' can match in more than one way, so a whole-text match needs no
// general backtracking: on a mismatch the last '*' passed takes one more
// character and matching resumes after it. That answers exactly as trying
// every split would, in time polynomial in the text and pattern, without
// recursion.
#include "qvld_pattern.h"

#include <cstdint>
#include <iostream>

namespace qvld {

namespace {

constexpr size_t kNoMatch = SIZE_MAX;
const char* const kStarLine = "*********************************************************\n";

}  // namespace

size_t WildcardAsterisk::match(const std::string&, size_t, size_t len) const { return len; }

void WildcardAsterisk::print() const { std::cout << "Asterisk: " << "*\n"; }

size_t WildcardQuestion::match(const std::string&, size_t, size_t len) const { return len > 0 ? 1 : kNoMatch; }

void WildcardQuestion::print() const { std::cout << "Question: " << "?\n"; }

size_t WildcardSymbolSet::match(const std::string& str, size_t pos, size_t len) const {
  if (len == 0 || pos >= str.size()) return kNoMatch;
  const bool isMember = mSymbolSet.count(str[pos]) != 0;
  return isMember != mIsLogicalNot ? 1 : kNoMatch;
}

void WildcardSymbolSet::print() const {
  std::cout << "WildcardSymbolSet: " << "[" << (mIsLogicalNot ? "!" : "");
  for (char c : mSymbolSet) std::cout << c;
  std::cout << "]\n";
}

size_t WildcardSymbolSequence::match(const std::string& str, size_t pos, size_t len) const {
  if (len < mStr.size() || pos > str.size() || str.size() - pos < mStr.size()) return kNoMatch;
  return str.compare(pos, mStr.size(), mStr) == 0 ? mStr.size() : kNoMatch;
}

void WildcardSymbolSequence::print() const { std::cout << "SymbolSequence: " << mStr << "\n"; }

void Pattern::addLiteral(char ch) {
  if (!mPatternVector.empty() && mPatternVector.back()->type() == Wildcard::tSYMBOL_SEQUENCE) {
    static_cast<WildcardSymbolSequence&>(*mPatternVector.back()).append(ch);
    return;
  }
  mPatternVector.push_back(std::make_unique<WildcardSymbolSequence>(std::string(1, ch)));
}

void Pattern::addSetMembers(WildcardSymbolSet& set, const std::string& pattern, size_t first, size_t close) {
  size_t p = first;
  while (p < close) {
    if (close - p > 2 && pattern[p + 1] == '-') {
      // Compared as signed bytes, counted in int so that a range ending at
      // 0x7F stops there.
      const int low = static_cast<signed char>(pattern[p]);
      const int high = static_cast<signed char>(pattern[p + 2]);
      for (int c = low; c <= high; ++c) set.add(static_cast<char>(c));
      p += 3;
    } else {
      set.add(pattern[p]);
      ++p;
    }
  }
}

void Pattern::set(const std::string& pattern) {
  clear();
  const size_t n = pattern.size();
  size_t i = 0;
  while (i < n) {
    const char c = pattern[i];
    if (c == '*') {
      mPatternVector.push_back(std::make_unique<WildcardAsterisk>());
      while (i < n && pattern[i] == '*') ++i;
    } else if (c == '?') {
      mPatternVector.push_back(std::make_unique<WildcardQuestion>());
      ++i;
    } else if (c == '\\') {
      if (i + 1 == n) break;  // a trailing backslash is dropped
      addLiteral(pattern[i + 1]);
      i += 2;
    } else if (c == '[' && pattern.find(']', i + 1) != std::string::npos) {
      size_t close = pattern.find(']', i + 1);
      // A second ']' with no '[' before it ends the set instead, so that a
      // ']' can be a member: "[]a]".
      const size_t second = pattern.find(']', close + 1);
      if (second != std::string::npos && pattern.find('[', close + 1) > second) close = second;
      size_t first = i + 1;
      const bool isNot = pattern[first] == '!';
      if (isNot) ++first;
      auto set = std::make_unique<WildcardSymbolSet>(isNot);
      addSetMembers(*set, pattern, first, close);
      mPatternVector.push_back(std::move(set));
      i = close + 1;
    } else {
      addLiteral(c);
      ++i;
    }
  }
  mIsLiteral = mPatternVector.empty() ||
               (mPatternVector.size() == 1 && mPatternVector[0]->type() == Wildcard::tSYMBOL_SEQUENCE);
  mMatchesAll = mPatternVector.size() == 1 && mPatternVector[0]->type() == Wildcard::tASTERISK;
  if (mIsLiteral && !mPatternVector.empty())
    mLiteral = static_cast<const WildcardSymbolSequence&>(*mPatternVector[0]).text();
}

bool Pattern::match_(const std::string& str, size_t sIndex, size_t pIndex) const {
  const size_t elements = mPatternVector.size();
  if (sIndex > str.size()) return false;
  size_t s = sIndex;
  size_t e = pIndex;
  bool haveStar = false;
  size_t starElement = 0;
  size_t starText = 0;  // where the text after the last '*' resumes
  for (;;) {
    if (e < elements) {
      const Wildcard& w = *mPatternVector[e];
      if (w.type() == Wildcard::tASTERISK) {
        haveStar = true;
        starElement = e;
        starText = s;
        ++e;
        continue;
      }
      const size_t n = w.match(str, s, str.size() - s);
      if (n != kNoMatch) {
        s += n;
        ++e;
        continue;
      }
    } else if (s == str.size()) {
      return true;
    }
    if (!haveStar || starText >= str.size()) return false;
    s = ++starText;
    e = starElement + 1;
  }
}

void Pattern::print() const {
  std::cout << kStarLine << "*******************  Pattern  object  *******************\n" << kStarLine;
  for (const auto& w : mPatternVector) w->print();
  std::cout << kStarLine;
}

}  // namespace qvld
