// Whole lines on a stream that several threads write: qv-dbg's main thread
// (stop reports, prints), its console reader ("Sending signal to stop") and
// the model thread (the trace) all write to the standard output, and a
// line of one must never be cut by a line of another.
//
//   TLineOutput lines(std::cout);      // from here on, std::cout goes
//   ...                                // out a whole line at a time
//   // at the end, what no newline ended is sent and std::cout restored
//
// Each thread's text is kept apart until it ends a line; then its finished
// lines go to the stream's old buffer in one piece. A flush sends finished
// lines only: an unfinished one waits for its newline (or for the end), so
// no other thread's line can land inside it.
//
// In a host process the stream is not ours to take over: TLineStream stands
// in front of it instead, and sends each run of whole lines to whatever
// buffer the stream has at that moment, leaving the stream as the host set
// it. The debugger writes to DebuggerOutput(): std::cout itself in qv-dbg,
// such a stream in front of std::cout in the IDE library.
//
//   TLineStream lines(std::cout);
//   SendDebuggerOutputTo(lines);
#pragma once

#include <ostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TLineOutput : public std::streambuf {
 public:
  enum class TPlace {
    Installed,  // the stream's buffer: the stream's text goes through it
    InFront,    // in front of the stream, which keeps its own buffer
  };
  // Puts itself between `stream` and its buffer, or in front of `stream`.
  explicit TLineOutput(std::ostream& stream, TPlace place = TPlace::Installed);
  // Sends every thread's unfinished text and gives the stream its buffer back.
  ~TLineOutput() override;
  TLineOutput(const TLineOutput&) = delete;
  TLineOutput& operator=(const TLineOutput&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize n) override;
  int sync() override;

 private:
  // Adds text of the calling thread and sends the lines it finishes; false
  // once a write to the old buffer has failed (the stream then fails too).
  bool Add(const char* text, size_t n);
  // The entry of mPending holding the calling thread's unfinished text (made
  // when it has none); caller holds mMutex.
  size_t Pending();
  // Sends the finished lines of that entry's text, and forgets the entry
  // once nothing is left; caller holds mMutex.
  void SendFinishedLines(size_t index);
  void Send(const std::string& text, size_t n);
  void Send(const char* text, size_t n);
  // Sends the calling thread's unfinished text, then `text`, keeping
  // nothing; for when memory to keep them has run out. Caller holds mMutex.
  void SendAtOnce(const char* text, size_t n);
  // Where whole lines go: the stream's old buffer, or its buffer of now.
  std::streambuf* Target() const;

  std::ostream& mStream;
  std::streambuf* mTarget;  // null in front of the stream
  std::mutex mMutex;
  bool mFailed = false;
  // Threads with unfinished text, in the order they began it.
  std::vector<std::pair<std::thread::id, std::string>> mPending;
};

// An output stream whose text reaches `stream` a whole line at a time.
class TLineStream : public std::ostream {
 public:
  explicit TLineStream(std::ostream& stream);

 private:
  TLineOutput mLines;
};

// The stream every text of the debugger goes to (std::cout unless changed,
// or a THeldDebuggerOutput of the calling thread).
std::ostream& DebuggerOutput();
// Chosen once, before any thread of the debugger runs.
void SendDebuggerOutputTo(std::ostream& stream);

// Holds what the calling thread writes to DebuggerOutput() while it lives,
// for work whose messages stand only if it succeeds: an IDE's Init that is
// refused prints nothing. Send passes the text on; else it is dropped.
//
//   THeldDebuggerOutput held;
//   build();                       // its messages are held
//   if (ok) held.Send();
class THeldDebuggerOutput {
 public:
  THeldDebuggerOutput();
  ~THeldDebuggerOutput();
  THeldDebuggerOutput(const THeldDebuggerOutput&) = delete;
  THeldDebuggerOutput& operator=(const THeldDebuggerOutput&) = delete;
  // Ends the hold and writes the held text where the thread's text goes.
  void Send();
  // Whether anything was written while held.
  bool HoldsText();

 private:
  void Release();

  std::ostringstream mText;
  std::ostream* mOuter;  // the hold it replaced, if any
  bool mHolding = true;
};
