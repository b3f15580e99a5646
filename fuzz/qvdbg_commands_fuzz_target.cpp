// libFuzzer entry point: arbitrary console lines through the command
// dispatcher and the number and address readers.
//
//   input bytes  ->  SplitCommandLine  ->  ExecuteCommand (inert actions)
//                ->  StrToNumb / DefineAddress on every word, codes 0 to 2
//
// Every line must end in a message or an action, never a fault.
#include <cstdint>
#include <sstream>
#include <string>

#include "qvdbg_address.h"
#include "qvdbg_commands.h"

namespace {

class InertActions : public TCommandActions {
 public:
  bool InModelMode() const override { return true; }
  void Quit() override {}
  void ConfigureModel(const CommandWords&) override {}
  void SetCell(int) override {}
  void Until(const std::string&) override {}
  void Where(const std::string&) override {}
  void Run() override {}
  void Continue() override {}
  void Step() override {}
  void Jump(const std::string&) override {}
  void AddDisplay(const CommandWords&) override {}
  void AddBreakpoints(const CommandWords&) override {}
  void AddWatchpoints(const CommandWords&) override {}
  void EnableRecords(const CommandWords&) override {}
  void DisableRecords(const CommandWords&) override {}
  void DeleteRecords(const CommandWords&) override {}
  void ShowInfo(const CommandWords&) override {}
  void Print(const CommandWords&) override {}
  void PrintString(const CommandWords&) override {}
  void Set(const CommandWords&) override {}
  void ShowOrSelectFile(const CommandWords&) override {}
  void ListLabels(bool) override {}
  void StartStatistics() override {}
  void StopStatistics() override {}
  void WriteStatistics(const std::string&) override {}
};

uint64_t noLabels(const char*, bool*) { return kNoLabel; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const CommandWords words = SplitCommandLine(line);
  InertActions actions;
  std::ostringstream out;
  ExecuteCommand(words, actions, out);
  for (const std::string& word : words) {
    bool isLabel, isData = false, failed, notAddress;
    StrToNumb(word.c_str(), &isLabel, &isData, &failed, noLabels, out);
    for (int code = 0; code <= 2; ++code)
      DefineAddress(word.c_str(), &isLabel, &isData, &notAddress, true, code, noLabels, out,
                    &failed);
  }
  return 0;
}
