// A whole model over a small program, loaded the way the debugger loads it,
// with the debugger's ways of running it: steps and continues released by a
// clear and polled through the debug port until bits 2 and 3 are set.
//
//   Code c;
//   c.setrg(kGPR0, 3);
//   c.jump(c.here() + 12, true);          // paragraph end
//   ModelRig rig(c);
//   EXPECT_EQ(rig.Step(), 0x0C);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model_image.h"
#include "qv_d6_command_word.h"
#include "qv_test_support.h"
#include "qvmodel_model.h"

namespace model_test {

constexpr uint32_t kGPR0 = 7;
constexpr uint32_t kDataBase = 0x10000;

// A program as command words, with a few builders for the commands the
// tests need. Addresses are byte addresses from 0.
struct Code {
  std::vector<uint32_t> w;

  uint32_t here() const { return static_cast<uint32_t>(4 * w.size()); }
  // The index of the last value word, for patching a forward address.
  size_t lastWord() const { return w.size() - 1; }
  void patch(size_t index, uint32_t value) { w[index] = value; }

  void cmd(uint32_t code, qv::D6OperandFormat format, uint32_t type, uint32_t f1, uint32_t f2, bool end) {
    w.push_back(qv::packD6CommandWord({code, format, type, end, f1, f2}));
  }
  void cmd2(uint32_t code, uint32_t type, uint32_t f1, uint32_t v2, bool end = false) {
    cmd(code, qv::D6OperandFormat::ofVALUE2, type, f1, 0, end);
    w.push_back(v2);
  }
  void cmd3(uint32_t code, uint32_t type, uint32_t v1, uint32_t v2, bool end = false) {
    cmd(code, qv::D6OperandFormat::ofVALUE12, type, 0, 0, end);
    w.push_back(v1);
    w.push_back(v2);
  }
  void empty(bool end = false) { cmd(0, qv::D6OperandFormat::ofDIRECT, 0, 0, 0, end); }
  // setrg_q #reg, value
  void setrg(uint32_t reg, uint32_t value, bool end = false) { cmd2(96, 8, reg, value, end); }
  // getrg_q #reg
  void getrg(uint32_t reg, bool end = false) { cmd(100, qv::D6OperandFormat::ofDIRECT, 8, reg, 0, end); }
  // setrg_q #reg, @distance
  void setrgFrom(uint32_t reg, uint32_t distance, bool end = false) {
    cmd(96, qv::D6OperandFormat::ofDIRECT, 8, reg, distance, end);
  }
  // sub_q @distance, value
  void sub(uint32_t distance, uint32_t value, bool end = false) { cmd2(2, 8, distance, value, end); }
  // add_q @distance, value
  void add(uint32_t distance, uint32_t value, bool end = false) { cmd2(1, 8, distance, value, end); }
  // setjf_l @0, target: always taken
  void jump(uint32_t target, bool end = false) { cmd2(99, 4, 0, target, end); }
  // setjt_l @distance, target
  void jumpIf(uint32_t distance, uint32_t target, bool end = false) { cmd2(98, 4, distance, target, end); }
  void setjelse(uint32_t target, bool end = false) { cmd2(97, 4, 0, target, end); }
  // setjcnt_l #reg, target
  void setjcnt(uint32_t reg, uint32_t target, bool end = false) { cmd2(104, 4, reg, target, end); }
  // wr_q value, [address]
  void wr(uint32_t value, uint32_t address, bool end = false) { cmd3(118, 8, value, address, end); }
  // wr_q @distance, [address]
  void wrFrom(uint32_t distance, uint32_t address, bool end = false) { cmd2(118, 8, distance, address, end); }
};

inline std::string codeBytes(const Code& c) {
  std::string s;
  for (uint32_t word : c.w)
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(word >> (8 * k)));
  return s;
}

// Tests that run programs through the model.
class ProgramTest : public ::testing::Test {};

class ModelRig {
 public:
  explicit ModelRig(const std::string& code, const std::string& data = std::string(8, '\0'))
      : ModelRig(ImageSpec{{{0, code}, {kDataBase, data}}}) {}
  explicit ModelRig(const ImageSpec& spec) {
    dir = qv_test::makeTempDir("model_rig_");
    path = writeImage(dir + "image.bin", spec);
    image = std::make_unique<OpenedImage>(path);
    model = std::make_unique<qvmodel::TModelD6>();
    model->Out = &out;
    model->fSetElfPath(const_cast<char*>(path.c_str()));
    model->ElfHandle = image->elf;
    model->ProgramHeaders = image->phdrs;
    model->ElfHeader = image->ehdr;
    model->FileDescriptor = image->fd;
    EXPECT_TRUE(model->fChekTheNumberOfPh());
    model->fLoadBin();
    model->fInicialize();
    model->DrivenByDebugger = true;
  }
  explicit ModelRig(const Code& c, const std::string& data = std::string(8, '\0')) : ModelRig(codeBytes(c), data) {}
  ~ModelRig() { model.reset(); }

  uint8_t Status() {
    qvmodel::TInputJTag port(model.get(), 0, nullptr);
    return static_cast<uint8_t>(port.DBG_STAT_REG_RD());
  }
  // Polls the port until the model shows stopped; 0xFF after the timeout.
  uint8_t WaitStop(int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      const uint8_t s = Status();
      if ((s & 0xC) == 0xC) return s;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0xFF;
  }
  uint8_t Step() {
    model->fSetHalt(true);
    model->fSetClear(true);
    model->fStartThread();
    return WaitStop();
  }
  uint8_t Continue() {
    model->fSetHalt(false);
    model->fSetClear(true);
    model->fStartThread();
    return WaitStop();
  }
  // Current and next paragraph.
  std::pair<uint32_t, uint32_t> Where() {
    int next = 0;
    const int current = model->GetCurrentProcessorState(&next);
    return {static_cast<uint32_t>(current), static_cast<uint32_t>(next)};
  }
  uint64_t Word(uint32_t byteAddress) {
    qvmodel::TInputJTag port(model.get(), 0, nullptr);
    return port.DM_RD(byteAddress / 8);
  }
  void Options(std::vector<std::string> words) {
    words.insert(words.begin(), "model");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    model->cl_parser(static_cast<int>(argv.size()), argv.data());
  }

  std::string dir;
  std::string path;
  std::ostringstream out;
  std::unique_ptr<OpenedImage> image;
  std::unique_ptr<qvmodel::TModelD6> model;
};

}  // namespace model_test
