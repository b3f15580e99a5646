// TLineOutput: each thread's text is gathered apart and sent to the old
// buffer a run of finished lines at a time, under one mutex, so the lines of
// two threads follow each other whole.
#include "qvdbg_line_output.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <ostream>

TLineOutput::TLineOutput(std::ostream& stream, TPlace place)
    : mStream(stream), mTarget(place == TPlace::Installed ? stream.rdbuf() : nullptr) {
  if (mTarget == nullptr) return;
  mStream.flush();
  mStream.rdbuf(this);
}

TLineOutput::~TLineOutput() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& entry : mPending) Send(entry.second, entry.second.size());
    mPending.clear();
  }
  if (mTarget == nullptr) return;
  mStream.rdbuf(mTarget);
  mStream.flush();
}

std::streambuf* TLineOutput::Target() const { return mTarget != nullptr ? mTarget : mStream.rdbuf(); }

size_t TLineOutput::Pending() {
  const std::thread::id self = std::this_thread::get_id();
  for (size_t i = 0; i < mPending.size(); ++i)
    if (mPending[i].first == self) return i;
  mPending.emplace_back(self, std::string());
  return mPending.size() - 1;
}

void TLineOutput::Send(const std::string& text, size_t n) { Send(text.data(), n); }

void TLineOutput::Send(const char* text, size_t n) {
  if (n == 0) return;
  std::streambuf* target = Target();
  if (target == nullptr || target->sputn(text, static_cast<std::streamsize>(n)) != static_cast<std::streamsize>(n))
    mFailed = true;
}

void TLineOutput::SendFinishedLines(size_t index) {
  std::string& text = mPending[index].second;
  const size_t end = text.rfind('\n');
  if (end != std::string::npos) {
    Send(text, end + 1);
    text.erase(0, end + 1);
  }
  if (text.empty()) mPending.erase(mPending.begin() + static_cast<std::ptrdiff_t>(index));
}

bool TLineOutput::Add(const char* text, size_t n) {
  std::lock_guard<std::mutex> lock(mMutex);
  try {
    const size_t index = Pending();
    mPending[index].second.append(text, n);
    if (std::find(text, text + n, '\n') != text + n) SendFinishedLines(index);
  } catch (const std::bad_alloc&) {
    SendAtOnce(text, n);
  }
  return !mFailed;
}

// No memory to keep the text apart (the messages that say memory has run
// out come this way): the thread's unfinished text and this text go out
// together, at once, so nothing is lost and no other thread's line comes
// between them. Allocates nothing.
void TLineOutput::SendAtOnce(const char* text, size_t n) {
  const std::thread::id self = std::this_thread::get_id();
  for (size_t i = 0; i < mPending.size(); ++i) {
    if (mPending[i].first != self) continue;
    Send(mPending[i].second.data(), mPending[i].second.size());
    mPending.erase(mPending.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  Send(text, n);
}

TLineOutput::int_type TLineOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return Add(&ch, 1) ? c : traits_type::eof();
}

std::streamsize TLineOutput::xsputn(const char* text, std::streamsize n) {
  return n <= 0 || Add(text, static_cast<size_t>(n)) ? n : 0;
}

// Finished lines are sent as they end: a flush only passes on.
int TLineOutput::sync() {
  std::lock_guard<std::mutex> lock(mMutex);
  std::streambuf* target = Target();
  return target != nullptr && target->pubsync() == 0 && !mFailed ? 0 : -1;
}

TLineStream::TLineStream(std::ostream& stream) : std::ostream(nullptr), mLines(stream, TLineOutput::TPlace::InFront) {
  rdbuf(&mLines);
}

namespace {
std::ostream* gDebuggerOutput = &std::cout;
thread_local std::ostream* tHeldOutput = nullptr;
}  // namespace

std::ostream& DebuggerOutput() { return tHeldOutput != nullptr ? *tHeldOutput : *gDebuggerOutput; }

THeldDebuggerOutput::THeldDebuggerOutput() : mOuter(tHeldOutput) {
  mText.flags(DebuggerOutput().flags());
  tHeldOutput = &mText;
}

THeldDebuggerOutput::~THeldDebuggerOutput() { Release(); }

void THeldDebuggerOutput::Release() {
  if (mHolding) tHeldOutput = mOuter;
  mHolding = false;
}

void THeldDebuggerOutput::Send() {
  if (!mHolding) return;
  Release();
  DebuggerOutput() << mText.str();
}

bool THeldDebuggerOutput::HoldsText() { return mText.tellp() > 0; }

void SendDebuggerOutputTo(std::ostream& stream) { gDebuggerOutput = &stream; }
