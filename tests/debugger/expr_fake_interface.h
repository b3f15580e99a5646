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

}  // namespace expr_test
