// Messages: level prefixes, ordering by running line number, counts.
#include "qvas_message_list.h"

#include <gtest/gtest.h>

#include <sstream>

#include "file_names_support.h"

namespace qvas {
namespace {

// The running line comes first and decides where a list prints the message. The file index, line
// and column after it only supply the printed "file:line:col" prefix.
qv::LocationSPtr at(uint32_t throughLine, uint32_t file, uint32_t line, uint32_t col) {
  return std::make_shared<qv::Location>(throughLine, file, line, col);
}

class MessageListTest : public ::testing::Test {
protected:
  void SetUp() override {
    qvas_test::startFileNames();
    std::vector<std::string>& names = qv::FileNameVector::get();
    // Copied before the push_back below, which may reallocate the vector. Entry 0 must already
    // exist here, so startFileNames() has to run first.
    bottom_ = names[0];
    names.push_back("m.s");
    // The index of the "m.s" entry just added, so locations built with file_ print that name.
    file_ = static_cast<uint32_t>(names.size() - 1);
  }

  std::string printed(const MessageList& list) {
    std::ostringstream out;
    list.print(out);
    return out.str();
  }

  std::string bottom_;
  uint32_t file_ = 0;
};

TEST_F(MessageListTest, PrintsByRunningLineThenInRecordedOrder) {
  MessageList list;
  list.addWarning(at(9, file_, 9, 1), "late line");
  list.addError(at(7, file_, 7, 3), "early line");
  list.addWarning(at(9, file_, 9, 5), "same line, second");
  EXPECT_EQ(printed(list),
            "m.s:7:3: error: early line\n"
            "m.s:9:1: warning: late line\n"
            "m.s:9:5: warning: same line, second\n");
}

TEST_F(MessageListTest, ExplicitLineFilesANoteAfterItsMessage) {
  MessageList list;
  list.addWarning(at(20, file_, 20, 8), "alias 'X' is redefined");
  list.addError(at(21, file_, 21, 1), "next line");
  list.addNote(at(3, file_, 3, 8), "previous definition", 20);
  list.addError(at(4, file_, 4, 1), "explicit error", 2);
  EXPECT_EQ(printed(list),
            "m.s:4:1: error: explicit error\n"
            "m.s:20:8: warning: alias 'X' is redefined\n"
            "m.s:3:8: note: previous definition\n"
            "m.s:21:1: error: next line\n");
  EXPECT_EQ(printed(list), printed(list));  // printing does not empty the list
}

TEST_F(MessageListTest, BottomPositionPrintsTheFirstFileName) {
  MessageList list;
  // A default-constructed location prints with no line or column, just the file name.
  list.addError(std::make_shared<qv::Location>(), "no input");
  EXPECT_EQ(printed(list), bottom_ + ": error: no input\n");
}

TEST_F(MessageListTest, CountsErrorsApartFromEverythingElse) {
  MessageList list;
  EXPECT_EQ(list.errorCount(), 0);
  EXPECT_EQ(list.warningCount(), 0);
  list.addWarning(at(1, file_, 1, 1), "w1");
  list.addWarning(at(2, file_, 2, 1), "w2", 5);
  list.addNote(at(3, file_, 3, 1), "n");
  list.addError(at(4, file_, 4, 1), "e");
  EXPECT_EQ(list.errorCount(), 1);
  // Two warnings plus the note make 3, since notes count as warnings here.
  EXPECT_EQ(list.warningCount(), 3);
}

TEST_F(MessageListTest, MessageKeepsItsParts) {
  Message message(at(2, file_, 2, 6), "text", MESSAGE_NOTE);
  EXPECT_EQ(message.kind(), MESSAGE_NOTE);
  EXPECT_EQ(message.message(), "text");
  std::ostringstream out;
  message.print(out);
  EXPECT_EQ(out.str(), "m.s:2:6: note: text\n");
}

}  // namespace
}  // namespace qvas
