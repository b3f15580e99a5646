// Statistics collection and the report file.
//
//   	Statistics
//
//   	Paragraphs
//   Paragraphs executed: 15[time(s)]
//   Middle paragraphs length: 5[command(s)]
//   ...
#include "qvmodel_stat.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "qv_helpers.h"

namespace qvmodel {

namespace {

// Counts paragraph runs, keeps the commands of a paragraph's first run, and turns both into a text
// report. Init empties the collection and switches it on; Par then opens a paragraph and CMD
// appends to it through Current. Output takes the same mutex as Par and CMD, has Compute derive
// the figures from Paragraphs, and has WriteReport print them. Totals are weighted by executions:
// a command recorded once in a paragraph run 15 times adds 15 to Total and to its cell.
const char* const kSeparator = "////////////////////////////////////////////////////////////////////";

// An average; a zero divisor leaves the sum undivided.
long double average(long double sum, long double count) { return count == 0 ? sum : sum / count; }

// rfind from position 0 can match only at the start, so the rest of the text is not searched.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

template <class T>
void takeReference(T* into, uint64_t d) {
  into->ReferenceMin = std::min(into->ReferenceMin, d);
  into->ReferenceMax = std::max(into->ReferenceMax, d);
}

template <class T>
void writeReferenceBlock(std::ostream& out, const T& s) {
  // Without references the minimum and maximum still hold their starting 255 and 0, which measure
  // nothing, so the block is left out.
  if (s.ReferenceCount == 0) return;
  out << "Min commutator reference: " << s.ReferenceMin << "[command(s)]\n";
  out << "Middle commutator reference: " << average(s.ReferenceSum, s.ReferenceCount) << "[command(s)]\n";
  out << "Max commutator reference: " << s.ReferenceMax << "[command(s)]\n";
}

// The divisor must carry the same weight as the counts: a paragraph passes its plain Length, Total
// and the cells their execution-weighted Commands. 2 reads in 5 commands show as 0.4, whether the
// paragraph ran once or 15 times.
template <class T>
void writeOperationBlock(std::ostream& out, const T& s, long double divisor) {
  out << "Middle read operations number: " << average(s.Reads, divisor) << "[command(s)]\n";
  out << "Middle register read operations number: " << average(s.RegisterReads, divisor) << "[command(s)]\n";
  out << "Middle write operations number: " << average(s.Writes, divisor) << "[command(s)]\n";
  out << "Middle register write operations number: " << average(s.RegisterWrites, divisor)
      << "[command(s)]\n";
}

}  // namespace

void TStat::Init() {
  std::lock_guard<std::mutex> lock(mMutex);
  Paragraphs.clear();
  ParagraphsByExecutions.clear();
  CommandsByName.clear();
  CommandsByCount.clear();
  // Current points into Paragraphs, so it must not outlive the clear; CMD records nothing until
  // the next Par.
  Current = nullptr;
  CellCounter = 0;
  // Set last, so that a thread which sees true through the acquire load in IsEnabled also sees the
  // emptied collection.
  Enabled.store(true, std::memory_order_release);
}

void TStat::Par(uint32_t address) {
  std::lock_guard<std::mutex> lock(mMutex);
  auto found = Paragraphs.find(address);
  // A repeated run only raises the count and leaves Current null, so CMD drops its commands: 15
  // runs of a 5-command paragraph keep 5 records.
  if (found != Paragraphs.end()) {
    ++found->second.Executions;
    Current = nullptr;
  } else {
    s_ParInformation& p = Paragraphs[address];
    p.Address = address;
    p.Executions = 1;
    // A std::map does not move its elements on insertion, so this pointer stays valid while
    // further paragraphs are added.
    Current = &p;
  }
  CellCounter = 0;
}

void TStat::CMD(const char* name, int firstReference, int secondReference, bool secondUsed,
                bool registerRead, bool read) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (Current == nullptr || Current->Commands.size() >= kMaxRecordedCommands) return;
  s_CMD_Record r;
  r.Name = name;
  r.FirstReference = firstReference;
  r.SecondReference = secondReference;
  r.Cell = CellCounter;
  r.SecondReferenceUsed = secondUsed;
  r.IsRegisterRead = registerRead;
  r.IsRead = read;
  Current->Commands.push_back(std::move(r));
  // Commands go round the cells 0, 1, 2, 3, 0, starting from 0 because Par resets the counter; the
  // sixth command gets cell 1.
  CellCounter = CellCounter + 1 > 3 ? 0 : CellCounter + 1;
}

// Rebuilds the derived figures from Paragraphs, so a second report does not count twice. The
// caller must hold mMutex: Output already has it, and a std::mutex cannot be locked again by the
// same thread.
void TStat::Compute() {
  Total = s_CellInformation{};
  for (s_CellInformation& c : Cells) c = s_CellInformation{};
  CommandsByName.clear();
  CommandsByCount.clear();
  ParagraphsByExecutions.clear();
  ParagraphExecutions = 0;
  uint64_t paragraphCount = 0;
  long double lengthSum = 0;

  for (auto& entry : Paragraphs) {
    s_ParInformation& p = entry.second;
    const uint64_t e = p.Executions;
    p.Length = static_cast<uint32_t>(p.Commands.size());
    p.Reads = p.Writes = p.RegisterReads = p.RegisterWrites = p.ReferenceSum = 0;
    p.ReferenceCount = 0;
    p.ReferenceMin = 255;
    p.ReferenceMax = 0;
    for (const s_CMD_Record& r : p.Commands) {
      s_CellInformation& cell = Cells[r.Cell & 3];
      s_CMDInformation& byName = CommandsByName[r.Name];
      byName.Name = r.Name;
      // Counts recorded occurrences, without the weight e that Total and the cells get.
      ++byName.Count;
      // Adds one to the paragraph's own figure but e to the total and the cell: two reads in a
      // paragraph run 15 times give p.Reads 2 and Total.Reads 30.
      auto count = [&](long double s_ParInformation::*par, long double s_CellInformation::*all) {
        p.*par += 1;
        Total.*all += e;
        cell.*all += e;
      };
      // Either sign makes the command a read, and one with both is still counted once.
      if (startsWith(r.Name, "rd") || r.IsRead) count(&s_ParInformation::Reads, &s_CellInformation::Reads);
      if (r.IsRegisterRead)
        count(&s_ParInformation::RegisterReads, &s_CellInformation::RegisterReads);
      if (startsWith(r.Name, "wr")) count(&s_ParInformation::Writes, &s_CellInformation::Writes);
      if (startsWith(r.Name, "set"))
        count(&s_ParInformation::RegisterWrites, &s_CellInformation::RegisterWrites);
      auto reference = [&](int distance) {
        const uint64_t d = static_cast<uint64_t>(static_cast<int64_t>(distance));
        p.ReferenceCount += 1;
        p.ReferenceSum += d;
        Total.ReferenceCount += e;
        Total.ReferenceSum += static_cast<long double>(d) * e;
        cell.ReferenceCount += e;
        cell.ReferenceSum += static_cast<long double>(d) * e;
        byName.ReferenceCount += 1;
        byName.ReferenceSum += d;
        takeReference(&p, d);
        takeReference(&byName, d);
        takeReference(&Total, d);
        takeReference(&cell, d);
      };
      // A second distance counts whenever it is flagged as used, even if 0; a first distance of 0
      // means no reference.
      if (r.SecondReferenceUsed) reference(r.SecondReference);
      if (r.FirstReference != 0) reference(r.FirstReference);
    }
    const uint64_t length = p.Length;
    // Repeats the round of CellCounter in closed form: 5 commands run 15 times give cell 0 (1 + 1)
    // * 15 = 30 and the other cells 15.
    for (int k = 0; k < 4; ++k) Cells[k].Commands += (length / 4 + (static_cast<uint64_t>(k) < length % 4)) * e;
    Total.Commands += length * e;
    ParagraphExecutions += e;
    ++paragraphCount;
    lengthSum += static_cast<long double>(length) * e;
    // Copied after the figures of p are complete; the multimap keeps paragraphs with equal counts
    // side by side.
    ParagraphsByExecutions.emplace(e, p);
  }
  // The length is weighted by runs: 10 commands run once and 2 commands run three times give 16 /
  // 4 = 4. The next line then gives 4 / 2 = 2 runs per paragraph.
  MiddleLength = average(lengthSum, ParagraphExecutions);
  MiddleExecutions = average(ParagraphExecutions, paragraphCount);
  for (const auto& entry : CommandsByName) CommandsByCount.emplace(entry.second.Count, entry.second);
}

bool TStat::Output(const char* path) {
  std::lock_guard<std::mutex> lock(mMutex);
  // The lock is held until the file is closed, so a thread in Par or CMD waits for the whole
  // report.
  Compute();
  std::ostringstream out;
  WriteReport(out);
  // The report is whole before the file is touched: memory running out
  // leaves an earlier report as it was. The open never waits: a FIFO
  // without a reader, a folder or a socket is refused at once.
  const std::string text = out.str();
  std::FILE* file = qv::openStreamForWriting(path);
  if (file == nullptr) return false;
  // A write the device refused (a full disk) shows at the latest when the
  // buffer is flushed by the close.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::ferror(file) == 0;
  // fclose stands first in the condition so that the file is closed even after a short write.
  return std::fclose(file) == 0 && written;
}

void TStat::WriteReport(std::ostream& out) const {
  out << "\tStatistics\n\n\tParagraphs\n";
  out << "Paragraphs executed: " << ParagraphExecutions << "[time(s)]\n";
  out << "Middle paragraphs length: " << MiddleLength << "[command(s)]\n";
  out << "Middle number of executions: " << MiddleExecutions << "[paragraph(s)]\n";
  out << "\n";
  // The map ascends by count, so walking it backwards puts the most executed paragraph first.
  for (auto it = ParagraphsByExecutions.rbegin(); it != ParagraphsByExecutions.rend(); ++it) {
    const s_ParInformation& p = it->second;
    out << "\n";
    out << "Name: " << p.Name << "\n";
    out << "Address: " << p.Address << "\n";
    out << "File: " << p.File << ":" << p.Line << "\n";
    out << "Length: " << p.Length << "[command(s)]\n";
    out << "Executions: " << p.Executions << "[time(s)]\n";
    writeReferenceBlock(out, p);
    writeOperationBlock(out, p, p.Length);
    out << kSeparator << "\n";
  }
  out << "\n\n\tCommands\n";
  out << "Commands executed: " << Total.Commands << "[command(s)]\n";
  writeReferenceBlock(out, Total);
  writeOperationBlock(out, Total, Total.Commands);
  out << kSeparator << "\n";
  for (int k = 1; k <= 4; ++k) {
    const s_CellInformation& cell = Cells[k - 1];
    out << "\n\tCell " << k << "\n";
    out << "Commands executed: " << cell.Commands << "[command(s)]\n";
    writeReferenceBlock(out, cell);
    writeOperationBlock(out, cell, cell.Commands);
    out << kSeparator << "\n";
  }
  out << "\n";
  for (auto it = CommandsByCount.rbegin(); it != CommandsByCount.rend(); ++it) {
    const s_CMDInformation& c = it->second;
    out << "\n" << c.Name << "\n";
    out << "Executions number: " << c.Count << "[time(s)]\n";
    writeReferenceBlock(out, c);
    out << kSeparator << "\n";
  }
}

}  // namespace qvmodel
