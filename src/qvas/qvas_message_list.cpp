// Collection and ordered printing of the assembler's diagnostics.
#include "qvas_message_list.h"

#include <utility>

#include "qv_assert.h"

namespace qvas {

namespace {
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
  uint32_t throughLine = location ? location->throughLine : 0;
  add(std::move(location), text, MESSAGE_ERROR, throughLine);
}

void MessageList::addWarning(LocationSPtr location, const std::string& text) {
  uint32_t throughLine = location ? location->throughLine : 0;
  add(std::move(location), text, MESSAGE_WARNING, throughLine);
}

void MessageList::addNote(LocationSPtr location, const std::string& text) {
  uint32_t throughLine = location ? location->throughLine : 0;
  add(std::move(location), text, MESSAGE_NOTE, throughLine);
}

void MessageList::addError(LocationSPtr location, const std::string& text, uint32_t throughLine) {
  add(std::move(location), text, MESSAGE_ERROR, throughLine);
}

void MessageList::addWarning(LocationSPtr location, const std::string& text, uint32_t throughLine) {
  add(std::move(location), text, MESSAGE_WARNING, throughLine);
}

void MessageList::addNote(LocationSPtr location, const std::string& text, uint32_t throughLine) {
  add(std::move(location), text, MESSAGE_NOTE, throughLine);
}

void MessageList::add(LocationSPtr location, const std::string& text, MessageKind kind,
                      uint32_t throughLine) {
  if (kind == MESSAGE_ERROR)
    ++errorCount_;
  else
    ++warningCount_;
  messages[throughLine].push_back(std::make_unique<Message>(std::move(location), text, kind));
}

std::ostream& MessageList::print(std::ostream& out) const {
  for (const auto& line : messages)
    for (const auto& message : line.second) message->print(out);
  return out;
}

}  // namespace qvas
