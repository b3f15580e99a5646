// Numbers and "*" address arguments of the debugger's commands.
//
//   StrToNumb("0x10") == StrToNumb("020") == StrToNumb("16") == 16
//   StrToNumb("0x1G")       // prints "Invalid digit G", failed, 0
//   DefineAddress("*PSW")   // 48 on processor code 1; a label elsewhere
//   DefineAddress("Start")  // notAddress: not a "*" argument
//
// A text that is not a number is a label; the caller hands in the label
// lookup (the debug tables' `DefineAddrByLabel`), which answers all ones
// when the label is unknown.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

// Address of a label; sets *isData for a data label; all ones when unknown.
using LabelResolver = std::function<uint64_t(const char* name, bool* isData)>;

constexpr uint64_t kNoLabel = ~uint64_t(0);

// Reads a hexadecimal ("0x"), octal ("0...") or decimal number, or resolves
// a label. A wrong digit prints "Invalid digit " and the digit on `out`, a
// number past 64 bits "Wrong address"; both fail.
uint64_t StrToNumb(const char* text, bool* isLabel, bool* isData, bool* failed,
                   const LabelResolver& labels, std::ostream& out);

// The register number (as decimal text) when `text` names a register of
// processor `code`; `text` itself otherwise.
std::string DefineRegByName(const std::string& text, int code);

// Resolves a "*ADDR" argument. Any other text sets *notAddress (and
// *isLabel unless it starts with a decimal digit), gives 0 and, with
// `verbose`, prints "Argument <text> is not an address". *failed (when
// given) tells a "*" argument that did not resolve, so that the command
// runs nothing.
uint64_t DefineAddress(const char* text, bool* isLabel, bool* isData, bool* notAddress,
                       bool verbose, int code, const LabelResolver& labels, std::ostream& out,
                       bool* failed = nullptr);
