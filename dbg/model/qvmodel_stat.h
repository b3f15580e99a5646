// Execution statistics: every paragraph the model runs and the commands of
// its first run, and the report file written from them.
//
//   stat.Init();                        // collection on
//   stat.Par(0x40);  stat.CMD("add_l ", 0, 0, false, false, false);
//   stat.Output("run.stat");            // "\tStatistics", "\tParagraphs", ...
//
// One collector per model. The model thread records while collection is
// on; the debugger starts, ends and reports. A mutex keeps the two apart,
// taken only while collection is on.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace qvmodel {

struct s_CMD_Record {
  std::string Name;
  int FirstReference = 0;
  int SecondReference = 0;
  int Cell = 0;
  bool SecondReferenceUsed = false;
  bool IsRegisterRead = false;
  bool IsRead = false;
};

struct s_ParInformation {
  std::string Name;
  std::string File;
  uint32_t Line = 0;
  uint32_t Address = 0;
  uint64_t Executions = 0;
  uint32_t Length = 0;
  std::list<s_CMD_Record> Commands;
  long double Reads = 0, Writes = 0, RegisterReads = 0, RegisterWrites = 0;
  long double ReferenceSum = 0;
  uint64_t ReferenceCount = 0;
  uint64_t ReferenceMin = 255;
  uint64_t ReferenceMax = 0;
};

struct s_CMDInformation {
  std::string Name;
  uint64_t Count = 0;
  long double ReferenceSum = 0;
  uint64_t ReferenceCount = 0;
  uint64_t ReferenceMin = 255;
  uint64_t ReferenceMax = 0;
};

struct s_CellInformation {
  uint64_t Commands = 0;
  long double Reads = 0, Writes = 0, RegisterReads = 0, RegisterWrites = 0;
  long double ReferenceSum = 0;
  uint64_t ReferenceCount = 0;
  uint64_t ReferenceMin = 255;
  uint64_t ReferenceMax = 0;
};

class TStat {
 public:
  // Commands recorded of one paragraph: a paragraph that never ends (empty
  // command words through a zero-filled segment) would grow the list for
  // ever; its commands past these are not recorded.
  static constexpr size_t kMaxRecordedCommands = size_t{1} << 16;

  void Init();
  void End() { Enabled.store(false, std::memory_order_release); }
  bool IsEnabled() const { return Enabled.load(std::memory_order_acquire); }

  void Par(uint32_t address);
  void CMD(const char* name, int firstReference, int secondReference, bool secondUsed,
           bool registerRead, bool read);
  // Computes the report and writes it to the file at `path` (UTF-8); false
  // when the file cannot be created (or would make the open wait: a FIFO
  // without a reader) or a write or the close failed.
  bool Output(const char* path);

  // The collected paragraphs, for filling in names and source positions
  // before a report; only while the model does not run.
  std::map<uint32_t, s_ParInformation>& CollectedParagraphs() { return Paragraphs; }

  std::map<uint32_t, s_ParInformation> Paragraphs;
  s_ParInformation* Current = nullptr;
  int CellCounter = 0;
  uint64_t ParagraphExecutions = 0;
  long double MiddleLength = 0;
  long double MiddleExecutions = 0;
  // Keyed by the full count: counts pass 2^32 in minutes of running.
  std::multimap<uint64_t, s_ParInformation> ParagraphsByExecutions;
  s_CellInformation Total;
  s_CellInformation Cells[4];
  std::map<std::string, s_CMDInformation> CommandsByName;
  std::multimap<uint64_t, s_CMDInformation> CommandsByCount;

 private:
  void Compute();
  // The report of the last Compute.
  void WriteReport(std::ostream& out) const;

  std::atomic<bool> Enabled{false};
  std::mutex mMutex;
};

}  // namespace qvmodel
