// ide_host.cpp: a host of libqvdbg.so that drives a debug session as an IDE
// plug-in does. It loads an image of examples/sum.s, runs it to a
// breakpoint on line 42 (the paragraph that stores the total), prints GPR0
// and the total there, then runs it to its end and prints the total again.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "qvplugin_ide.h"

// The library reports each stop here, on its worker thread.
struct Panel : TDBGParrent {
  std::mutex mutex;
  std::condition_variable reported;
  int stops = 0;

  int ReportPosition(char* file, unsigned line, bool valid) override {
    std::cout << "stop at " << file << ":" << line << (valid ? "" : ", the end of the program") << "\n";
    std::lock_guard<std::mutex> lock(mutex);
    ++stops;
    reported.notify_all();
    return 0;
  }
  void waitForStop(int stop) {
    std::unique_lock<std::mutex> lock(mutex);
    reported.wait(lock, [&] { return stops >= stop; });
  }
};

// Print's answer, copied, since the next call overwrites it. Print answers
// null while the worker's job runs, which ends just after ReportPosition.
std::string value(const char* expression) {
  const char* text;
  while ((text = Print(expression, 1)) == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return text;
}

int main(int argc, char** argv) {
  if (argc != 2 || !Init(argv[1])) {
    std::cerr << "usage: ide_host IMAGE (an image of examples/sum.s)\n";
    return 1;
  }
  Panel panel;
  char file[1024], source[] = "sum.s";
  PlBreak(source, 42);
  PlContinue(file, nullptr, nullptr, &panel);  // returns at once: the worker runs
  panel.waitForStop(1);
  std::cout << "GPR0 " << value("#7") << ", total " << value("*(int*)0x88") << "\n";
  ClearBreaks();
  PlContinue(file, nullptr, nullptr, &panel);
  panel.waitForStop(2);
  std::cout << "total " << value("*(int*)0x88") << "\n";
  DeInit();
}
