// Diagnostics of one assembly, printed in reading order.
//
//   main.s:12:7: error: alias usage loop encountered at 'X'
//   main.s:14: warning: alias 'X' is redefined
//
// Messages are filed under the running line number of their location (or an
// explicit one, so a note can follow the message it explains while showing
// another place) and printed by ascending running line number; messages of
// one running line keep the order in which they were recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qv_location.h"

namespace qvas {

using qv::LocationSPtr;

enum MessageKind : uint32_t {
  MESSAGE_ERROR = 0,
  MESSAGE_WARNING = 1,
  MESSAGE_NOTE = 2,
};

class Message {
public:
  Message(LocationSPtr location, const std::string& text, MessageKind kind);

  // "<location>: <level>: <text>\n", then flushes.
  std::ostream& print(std::ostream& out) const;

  const LocationSPtr& location() const { return location_; }
  const std::string& message() const { return message_; }
  MessageKind kind() const { return kind_; }

private:
  LocationSPtr location_;
  std::string message_;
  MessageKind kind_;
};

class MessageList {
public:
  MessageList();
  // The text index views the kept texts, so a list is never copied.
  MessageList(const MessageList&) = delete;
  MessageList& operator=(const MessageList&) = delete;

  void addError(LocationSPtr location, const std::string& text);
  void addWarning(LocationSPtr location, const std::string& text);
  void addNote(LocationSPtr location, const std::string& text);
  void addError(LocationSPtr location, const std::string& text, uint32_t throughLine);
  void addWarning(LocationSPtr location, const std::string& text, uint32_t throughLine);
  void addNote(LocationSPtr location, const std::string& text, uint32_t throughLine);

  int errorCount() const { return errorCount_; }
  // Warnings and notes.
  int warningCount() const { return warningCount_; }

  // Prints in blocks: an unbuffered stream gets one write per block.
  std::ostream& print(std::ostream& out) const;

private:
  // One message, kept by value: a run may report millions of lines, most
  // of them with the same few texts, which are kept once.
  struct Entry {
    uint32_t throughLine;  // the key it is filed under
    uint32_t text;         // index into mTexts
    qv::Location location;
    MessageKind kind;
  };

  void add(const LocationSPtr& location, const std::string& text, MessageKind kind, uint32_t throughLine);
  uint32_t internText(const std::string& text);

  std::deque<Entry> messages;  // grows without copying
  std::deque<std::string> mTexts;
  std::unordered_map<std::string_view, uint32_t> mTextIndex;  // views into mTexts
  int errorCount_;
  int warningCount_;
};

}  // namespace qvas
