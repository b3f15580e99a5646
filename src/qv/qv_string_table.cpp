// String tables whose names share bytes (see qv_string_table.h).
#include "qv_string_table.h"

#include <algorithm>

namespace qv {

namespace {

// A few names added after the table was last settled are looked up in its
// bytes; more are settled again with all the others.
constexpr size_t kSearched = 16;

// The last eight characters read backwards, the last one in the top byte,
// zeros after a shorter name: keys compare as the names read backwards
// compare, as far as the keys go (names hold no NUL).
uint64_t backwardKey(std::string_view s) {
  uint64_t key = 0;
  const size_t n = std::min<size_t>(8, s.size());
  for (size_t i = 0; i < n; ++i) key |= uint64_t(static_cast<unsigned char>(s[s.size() - 1 - i])) << (56 - 8 * i);
  return key;
}

// The names read backwards compared: below 0 when `a` comes first; a name
// comes before the names that end in it.
int backwardCompare(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[a.size() - 1 - i]);
    const unsigned char y = static_cast<unsigned char>(b[b.size() - 1 - i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return tail.size() <= s.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void StringTable::clear() {
  mChars.clear();
  mNames.clear();
  mOffsets.clear();
  mBytes.assign(1, '\0');
}

uint32_t StringTable::add(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  mNames.push_back(Name{mChars.size(), static_cast<uint32_t>(name.size())});
  mChars.append(name);
  return static_cast<uint32_t>(mNames.size() - 1);
}

uint32_t StringTable::offset(uint32_t number) {
  settle();
  return mOffsets[number];
}

const std::string& StringTable::bytes() {
  settle();
  return mBytes;
}

void StringTable::settle() {
  const size_t pending = mNames.size() - mOffsets.size();
  if (pending == 0) return;
  if (mOffsets.empty() || pending > kSearched)
    settleAll();
  else
    settleBySearch();
}

void StringTable::append(uint32_t number) {
  mOffsets.push_back(static_cast<uint32_t>(mBytes.size()));
  mBytes.append(name(number));
  mBytes += '\0';
}

void StringTable::settleBySearch() {
  for (uint32_t i = static_cast<uint32_t>(mOffsets.size()); i < mNames.size(); ++i) {
    if (mNames[i].length == 0) {
      mOffsets.push_back(0);
      continue;
    }
    std::string entry(name(i));
    entry += '\0';
    const size_t found = mBytes.find(entry);
    if (found == std::string::npos)
      append(i);
    else
      mOffsets.push_back(static_cast<uint32_t>(found));
  }
}

// The first name that ends in a name (itself when none before it does)
// holds its bytes: a name ending in it that came earlier would itself end in
// that earlier one's bytes, so the first is always an entry of the table.
// Sorted backwards, with equal names by number, the names that end in a
// name follow it in one run; the runs nest, and a stack of the open ones
// gives each run the least number in it.
void StringTable::settleAll() {
  const uint32_t count = static_cast<uint32_t>(mNames.size());
  std::vector<std::pair<uint64_t, uint32_t>> order;  // (backward key, number) of the non-empty names
  order.reserve(count);
  for (uint32_t i = 0; i < count; ++i)
    if (mNames[i].length != 0) order.emplace_back(backwardKey(name(i)), i);
  std::sort(order.begin(), order.end(), [this](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const int c = backwardCompare(name(a.second), name(b.second));
    return c != 0 ? c < 0 : a.second < b.second;
  });

  std::vector<uint32_t> first(count, 0);
  struct Run {
    uint32_t number;  // the name, the first of its equals
    size_t from, to;  // its equals in `order`
    uint32_t least;   // the least number of a name ending in it
  };
  std::vector<Run> open;
  auto close = [&] {
    const Run run = open.back();
    open.pop_back();
    for (size_t q = run.from; q < run.to; ++q) first[order[q].second] = run.least;
    if (!open.empty()) open.back().least = std::min(open.back().least, run.least);
  };
  for (size_t p = 0; p < order.size(); ++p) {
    const uint32_t i = order[p].second;
    const std::string_view s = name(i);
    if (!open.empty() && name(open.back().number) == s) {
      open.back().to = p + 1;
      continue;
    }
    while (!open.empty() && !endsWith(s, name(open.back().number))) close();
    open.push_back(Run{i, p, p + 1, i});
  }
  while (!open.empty()) close();

  mOffsets.clear();
  mOffsets.reserve(count);
  mBytes.assign(1, '\0');
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t k = first[i];
    if (mNames[i].length == 0)
      mOffsets.push_back(0);
    else if (k < i)
      mOffsets.push_back(mOffsets[k] + mNames[k].length - mNames[i].length);
    else
      append(i);
  }
}

}  // namespace qv
