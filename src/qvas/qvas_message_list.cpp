// Collection and ordered printing of the assembler's diagnostics.
#include "qvas_message_list.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "qv_assert.h"

namespace qvas {

namespace {
// Files each diagnostic under a running line number and prints them all sorted by that key. The
// public add methods all end in add, which counts the message and stores a copy of its location
// with an index into a table of distinct texts. Printing sorts a list of indices and leaves the
// stored messages as they are, so it can be repeated or followed by more adds. MessageKind values
// index this array, so its order must follow the enum.
const char* const kLevelText[] = {"error: ", "warning: ", "note: "};
}

Message::Message(LocationSPtr location, const std::string& text, MessageKind kind)
    : location_(std::move(location)), message_(text), kind_(kind) {
  QV_ASSERT(location_, "message without a location");
  QV_ASSERT(kind_ <= MESSAGE_NOTE, "unknown message kind");
}

std::ostream& Message::print(std::ostream& out) const {
  location_->print(out) << kLevelText[kind_] << message_ << '\n';
  return out.flush();
}

MessageList::MessageList() : errorCount_(0), warningCount_(0) {}

void MessageList::addError(LocationSPtr location, const std::string& text) {
  // The null test only avoids a dereference here; add then asserts on the missing location.
  add(location, text, MESSAGE_ERROR, location ? location->throughLine : 0);
}

void MessageList::addWarning(LocationSPtr location, const std::string& text) {
  add(location, text, MESSAGE_WARNING, location ? location->throughLine : 0);
}

void MessageList::addNote(LocationSPtr location, const std::string& text) {
  add(location, text, MESSAGE_NOTE, location ? location->throughLine : 0);
}

void MessageList::addError(LocationSPtr location, const std::string& text, uint32_t throughLine) {
  add(location, text, MESSAGE_ERROR, throughLine);
}

void MessageList::addWarning(LocationSPtr location, const std::string& text, uint32_t throughLine) {
  add(location, text, MESSAGE_WARNING, throughLine);
}

void MessageList::addNote(LocationSPtr location, const std::string& text, uint32_t throughLine) {
  add(location, text, MESSAGE_NOTE, throughLine);
}

void MessageList::add(const LocationSPtr& location, const std::string& text, MessageKind kind,
                      uint32_t throughLine) {
  QV_ASSERT(location, "message without a location");
  QV_ASSERT(kind <= MESSAGE_NOTE, "unknown message kind");
  if (kind == MESSAGE_ERROR)
    ++errorCount_;
  else
    ++warningCount_;
  messages.push_back(Entry{throughLine, internText(text), *location, kind});
}

uint32_t MessageList::internText(const std::string& text) {
  auto known = mTextIndex.find(text);
  if (known != mTextIndex.end()) return known->second;
  const uint32_t index = static_cast<uint32_t>(mTexts.size());
  mTexts.push_back(text);
  // The key must view the copy kept in mTexts, not the caller's string. Appending to a deque
  // leaves its elements in place, so earlier views stay valid.
  mTextIndex.emplace(mTexts.back(), index);
  return index;
}

std::ostream& MessageList::print(std::ostream& out) const {
  // Stages report in their own order; the keys give the reading order.
  std::vector<uint32_t> order(messages.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    return messages[a].throughLine < messages[b].throughLine;
  });
  constexpr size_t kBlock = 1 << 16;
  std::ostringstream block;
  for (uint32_t i : order) {
    const Entry& m = messages[i];
    m.location.print(block) << kLevelText[m.kind] << mTexts[m.text] << '\n';
    if (block.tellp() >= static_cast<std::streamoff>(kBlock)) {
      out << block.str();
      // Emptying the string also returns the write position to 0, so the next tellp measures new
      // text only.
      block.str(std::string());
    }
  }
  out << block.str();
  return out.flush();
}

}  // namespace qvas
