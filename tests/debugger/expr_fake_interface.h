// A small stand-in for the debugger's side of the expression evaluator: a
// byte-addressed data memory, 64 registers, a few typed variables and code
// labels, and the built-in types the evaluator's tests name.
//
//   FakeInterface f;                       // C mode; FakeInterface f(".s") for assembler mode
//   TStringResolver r(&f);
//   r.SolveStringOfElements("a[2] + x");
#pragma once

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "qvdbg_string_resolver.h"

namespace expr_test {

inline DataLableType Scalar(uint32_t size, bool isSigned, bool isFloat = false, bool isDouble = false) {
  DataLableType t;
  t.Size = size;
  t.IsSigned = isSigned;
  t.IsFloat = isFloat;
  t.IsDouble = isDouble;
  return t;
}

inline DataLableType ArrayOf(const DataLableType& element, uint32_t count) {
  DataLableType t;
  t.IsArray = true;
  t.Size = element.Size * count;
  t.Members.push_back(element);
  return t;
}

inline DataLableType Member(DataLableType t, const std::string& name, uint32_t offset) {
  t.Name = name;
  t.Offset = offset;
  return t;
}

inline DataLableType Bitfield(DataLableType t, const std::string& name, uint32_t offset, uint32_t bit,
                              uint32_t bits) {
  t = Member(t, name, offset);
  t.BitOffset = bit;
  t.BitSize = bits;
  return t;
}

class FakeInterface : public TParrentInterface {
 public:
  static constexpr uint64_t kMemorySize = 0x10000;

  explicit FakeInterface(std::string unit = "prog.c") : Unit(std::move(unit)) {
    Types["int"] = Scalar(4, true);
    Types["char"] = Scalar(1, true);
    Types["unsigned:@:int"] = Scalar(4, false);
    Types["quad"] = Scalar(8, false);
    Types["QV_Quad"] = Scalar(8, false);
    Types["float"] = Scalar(4, true, true);
    Types["double"] = Scalar(8, true, true, true);
    DataLableType s;
    s.Name = "S";
    s.Size = 8;
    DataLableType self = DataLableType().FormPointer();
    self.Members[0].StructNames.push_back("S");
    s.Members = {Member(Scalar(4, true), "f", 0), Member(self, "self", 4)};
    Types["S"] = s;
  }

  // Variables and memory.
  void Var(const std::string& name, uint64_t address, const DataLableType& type) {
    Vars[name] = {address, type};
  }
  void Put(uint64_t address, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) Memory[address + i] = uint8_t(value >> (8 * i));
  }
  void PutDouble(uint64_t address, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Put(address, bits, 8);
  }

  bool CheckAdressValidance(uint64_t address, bool isRegister) override {
    return isRegister ? address < 64 : address < kMemorySize;
  }
  bool DefineFileByAddress(std::string* name) override {
    *name = Unit;
    return true;
  }
  bool CheckIfType(std::string text) override {
    text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
    return Types.count(text) != 0;
  }
  DataLableType DefineTypeByString(std::string name, bool* notFound) override {
    auto it = Types.find(name);
    if (it == Types.end()) {
      *notFound = true;
      return DataLableType();
    }
    return it->second;
  }
  uint64_t Print(const char* text, bool* failed, bool* isData) override {
    *failed = false;
    std::string t = text;
    if (t.empty()) return *failed = true, 0;
    bool isLabel = false;
    if (t[0] == '*') {
      *isData = true;
      uint64_t v = StrToNumb(t.c_str() + 1, &isLabel, isData, failed);
      return v;
    }
    if (t[0] >= '0' && t[0] <= '9') {
      *isData = true;
      return StrToNumb(text, &isLabel, isData, failed);
    }
    auto v = Vars.find(t);
    if (v != Vars.end()) {
      *isData = true;
      DataPrintingTypeWasSetByLabel = true;
      LabelType = v->second.second;
      return v->second.first;
    }
    auto c = CodeLabels.find(t);
    if (c != CodeLabels.end()) {
      *isData = false;
      return c->second;
    }
    *failed = true;
    return 0;
  }
  uint64_t StrToNumb(const char* text, bool* isLabel, bool* isData, bool* failed) override {
    std::string t = text;
    *isLabel = false;
    *isData = true;
    int base = 10;
    size_t start = 0;
    if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, start = 2;
    else if (t.size() > 1 && t[0] == '0') base = 8, start = 1;
    uint64_t v = 0;
    auto r = std::from_chars(t.data() + start, t.data() + t.size(), v, base);
    if (start == t.size() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
      *failed = true;
      return 0;
    }
    return v;
  }
  void fWriteAsNumb(uint64_t start, uint64_t, bool registers, bool, std::string* out, int,
                    bool isFloat, bool isDouble) override {
    uint64_t v = 0;
    if (registers) {
      v = Registers[start % 64];
    } else {
      for (int i = 0; i < DataPrintingType && i < 8; ++i) v |= uint64_t(Memory[start + i]) << (8 * i);
    }
    std::ostringstream text;
    if (isDouble) {
      double d;
      std::memcpy(&d, &v, 8);
      text << d;
    } else if (isFloat) {
      float f;
      uint32_t low = uint32_t(v);
      std::memcpy(&f, &low, 4);
      text << f;
    } else {
      text << v;
    }
    *out = "\t" + text.str();
  }

  std::string Unit;
  std::map<std::string, DataLableType> Types;
  std::map<std::string, std::pair<uint64_t, DataLableType>> Vars;
  std::map<std::string, uint64_t> CodeLabels;
  std::map<uint64_t, uint8_t> Memory;
  uint64_t Registers[64] = {};
};

// The program's data, laid out as a C compiler would for:
//   int x = 5, y = -3, i = 2; char c = -1; int a[3] = {10, 20, 30};
//   int m[3][4] = {{0,1,2,3},{10,11,12,13},{20,21,22,23}};
//   char *p = "hello"; int *ip = a, *iq = &a[2];
//   struct S { int f; struct S *self; } s = {7, &s}, *ps = &s; double dbl = 2.5;
// and bitfields, long doubles and a member array of pointers (below).
inline void LoadSampleProgram(FakeInterface& f) {
  DataLableType i32 = Scalar(4, true), ch = Scalar(1, true);
  f.Var("x", 0x100, i32);
  f.Put(0x100, 5, 4);
  f.Var("y", 0x104, i32);
  f.Put(0x104, uint32_t(-3), 4);
  f.Var("c", 0x108, ch);
  f.Put(0x108, 0xFF, 1);
  f.Put(0x10C, 99, 4);  // the word before a
  f.Var("a", 0x110, ArrayOf(i32, 3));
  f.Put(0x110, 10, 4);
  f.Put(0x114, 20, 4);
  f.Put(0x118, 30, 4);
  f.Var("i", 0x160, i32);
  f.Put(0x160, 2, 4);
  f.Var("m", 0x200, ArrayOf(ArrayOf(i32, 4), 3));
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) f.Put(0x200 + 16 * r + 4 * k, 10 * r + k, 4);
  f.Var("p", 0x120, ch.FormPointer());
  f.Put(0x120, 0x300, 4);
  for (int k = 0; k < 6; ++k) f.Put(0x300 + k, uint8_t("hello"[k]), 1);
  f.Var("ip", 0x124, i32.FormPointer());
  f.Put(0x124, 0x110, 4);
  f.Var("iq", 0x128, i32.FormPointer());
  f.Put(0x128, 0x118, 4);
  f.Var("s", 0x140, f.Types["S"]);
  f.Put(0x140, 7, 4);
  f.Put(0x144, 0x140, 4);
  f.Var("ps", 0x148, f.Types["S"].FormPointer());
  f.Put(0x148, 0x140, 4);
  f.Var("dbl", 0x150, Scalar(8, true, true, true));
  f.PutDouble(0x150, 2.5);
  f.Var("sizeof_x", 0x158, i32);
  f.Put(0x158, 42, 4);
  f.Var("label.1", 0x15C, i32);
  f.Put(0x15C, 77, 4);
  // gcc's bytes of struct __attribute__((packed)) { unsigned char c:3;
  // unsigned long long w:64; signed char t:5; } = {5, 0xFEDCBA9876543210, -9},
  // then unsigned a:3; int b:5 = {5, -7} at byte 12.
  DataLableType packed;
  packed.Size = 16;
  packed.Members = {Bitfield(Scalar(1, false), "c", 0, 0, 3), Bitfield(Scalar(8, false), "w", 0, 3, 64),
                    Bitfield(ch, "t", 8, 3, 5), Bitfield(Scalar(4, false), "a", 12, 0, 3),
                    Bitfield(i32, "b", 12, 3, 5)};
  f.Var("t", 0x500, packed);
  const uint8_t bytes[] = {0x85, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0xbf};
  for (size_t k = 0; k < sizeof bytes; ++k) f.Put(0x500 + k, bytes[k], 1);
  f.Put(0x50C, 5 | (25 << 3), 4);
  // long double ld = 1.25L, ldhuge past a double's range, ldtiny below it
  // (x87 values in 12-byte slots); a 16-byte floating q.
  DataLableType extended = Scalar(12, true, true);
  extended.IsExtended = true;
  const struct {
    const char* name;
    uint64_t significand;
    uint16_t top;
  } values[] = {{"ld", 0xA000000000000000u, 0x3FFF}, {"ldhuge", uint64_t(1) << 63, 0x7FFE}, {"ldtiny", 1, 0}};
  uint64_t at = 0x520;
  for (const auto& v : values) {
    f.Var(v.name, at, extended);
    f.Put(at, v.significand, 8);
    f.Put(at + 8, v.top, 2);
    at += 0x10;
  }
  f.Var("q", 0x560, Scalar(16, true, true));
  // struct { struct S *ptrs[2]; } pp = {0, &s}: a member array of pointers.
  DataLableType holder;
  holder.Size = 8;
  holder.Members = {Member(ArrayOf(f.Types["S"].FormPointer(), 2), "ptrs", 0)};
  f.Var("pp", 0x580, holder);
  f.Put(0x584, 0x140, 4);
  f.CodeLabels["main"] = 0x400;
  f.Registers[3] = 0x1122334455667788u;
  f.Registers[5] = 0x40490FDBu;  // 3.14159274f
}

}  // namespace expr_test
