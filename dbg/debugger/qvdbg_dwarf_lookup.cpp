// Queries over the debug tables. Lookups by name use the ordered tables;
// lookups by address scan a table in key order, since only BlocksByEnd is
// keyed by an address.
#include "qvdbg_dwarf_lookup.h"

#include <algorithm>
#include <cstring>

// The cut falls after the last "/": for "/src/sum.s" rfind gives 4 and the text from 5 on is
// "sum.s". A name that ends in "/" gives an empty string.
std::string RemoveFilePath(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void CopyName(char* out, const std::string& text) {
  size_t n = std::min(text.size(), kNameBufferSize - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

namespace dwarf_lookup {

DataLableType TypeByName(const TDWarfTree& tree, const std::string& key, bool* notFound) {
  // A reference's key is tried first; one with no entry in TypesByEntry is not yet a failure, but
  // goes on to the lookup by name below.
  if (const DataLableType* referenced = ReferencedType(tree, key)) return *referenced;
  auto found = tree.Types.find(key);  // the first entered under the key
  if (found == tree.Types.end()) {
    // Written only on failure, so the caller must set the flag to false before the call.
    if (notFound != nullptr) *notFound = true;
    return DataLableType();
  }
  return found->second;
}

const DataLableType* ReferencedType(const TDWarfTree& tree, const std::string& key) {
  uint64_t offset = 0;
  if (!IsTypeEntryKey(key, &offset)) return nullptr;
  auto found = tree.TypesByEntry.find(offset);
  return found == tree.TypesByEntry.end() ? nullptr : &found->second;
}

bool IsTypeName(const TDWarfTree& tree, const std::string& text) {
  std::string key = text;
  // Drops the stars wherever they stand but keeps blanks: "int**" becomes "int", while "int *"
  // becomes "int " and needs a key with that blank. References' keys are not resolved here.
  key.erase(std::remove(key.begin(), key.end(), '*'), key.end());
  return tree.Types.count(key) != 0;
}

std::string CodeLabelAt(const TDWarfTree& tree, uint64_t address) {
  std::string name;
  for (const auto& entry : tree.CodeLabelsByName)
    if (entry.second->LowAddress == address) name = entry.second->Name;
  return name;
}

bool CodeLabelEndAt(const TDWarfTree& tree, uint64_t address, uint64_t* end) {
  for (const auto& entry : tree.CodeLabelsByName) {
    // The first match ends the scan, while CodeLabelAt keeps the last one; where labels share an
    // address, the two can speak of different labels.
    if (entry.second->LowAddress != address) continue;
    *end = entry.second->HighAddress;
    return true;
  }
  return false;
}

std::string DataLabelAt(const TDWarfTree& tree, uint64_t address) {
  std::string name;
  for (const auto& entry : tree.DataLabelsByName) {
    const TMeshOfDatalines& label = *entry.second;
    // ApplyLocation leaves LocationValue at 0 when it refuses a location, so without the refusal
    // test a lookup of address 0 could name such a variable.
    if (label.LocationRefusal.empty() && !label.IsExternDeclaration && label.LocationValue == address)
      name = label.Name;
  }
  return name;
}

const TMeshOfDatalines* LineAt(const TDWarfTree& tree, uint64_t address) {
  for (const auto& entry : tree.LinesByNumber)
    if (entry.second->LowAddress == address) return entry.second;
  return nullptr;
}

bool AddressOfLine(const TDWarfTree& tree, const std::string& file, uint64_t line,
                   uint64_t* address) {
  std::string shortName = RemoveFilePath(file);
  auto range = tree.LinesByNumber.equal_range(line);
  for (auto it = range.first; it != range.second; ++it) {
    // Directories are ignored, so among files of one short name the first record of this line
    // wins. A line with no record gives an empty range, and *address stays as it was.
    if (RemoveFilePath(it->second->Name) != shortName) continue;
    *address = it->second->LowAddress;
    return true;
  }
  return false;
}

bool AddressOfLineInUnit(const TDWarfTree& tree, uint32_t unitIndex, const std::string& file,
                         uint64_t line, uint64_t* address) {
  auto range = tree.LinesByNumber.equal_range(line);
  // The first pass accepts only the wanted unit, the second any unit. In a single pass, a record
  // of unit 1 standing before one of unit 3 would win even when unit 3 was asked for.
  for (bool anyUnit : {false, true}) {
    for (auto it = range.first; it != range.second; ++it) {
      const TMeshOfDatalines* r = it->second;
      if (r->Name != file || (!anyUnit && r->UnitIndex != unitIndex)) continue;
      *address = r->LowAddress;
      return true;
    }
  }
  return AddressOfLine(tree, file, line, address);
}

bool EpilogueAddressFrom(const TDWarfTree& tree, const std::string& file, uint64_t line,
                         uint64_t* address) {
  const TMeshOfDatalines* best = nullptr;
  auto range = tree.EpilogueLinesByFile.equal_range(file);
  for (auto it = range.first; it != range.second; ++it) {
    const TMeshOfDatalines* r = it->second;
    if (r->LineNumber >= line && (best == nullptr || r->LineNumber < best->LineNumber)) best = r;
  }
  if (best == nullptr) return false;
  *address = best->LowAddress;
  return true;
}

// An entry of a block of a range list stands for the range that ends at
// its key.
bool BlockAt(const TDWarfTree& tree, uint64_t address, uint64_t* low, uint64_t* high) {
  // Blocks that end below the address can't hold it, so the scan starts at the first end not below
  // it: with ends 0x80 and 0xA0, address 0x90 starts at 0xA0. It goes on past blocks that start
  // above the address.
  for (auto it = tree.BlocksByEnd.lower_bound(address); it != tree.BlocksByEnd.end(); ++it) {
    const TMeshOfDatalines* r = it->second;
    TAddressRange range{r->LowAddress, r->HighAddress};
    if (r->Ranges) {
      // The list's pointer together with the range's end finds the start, since one list has
      // several ranges and the end alone could belong to another list.
      auto found = tree.BlockRangeStarts.find({r->Ranges.get(), static_cast<uint32_t>(it->first)});
      if (found == tree.BlockRangeStarts.end()) continue;
      range = {found->second, found->first.second};
    }
    // Both bounds are inclusive: High is the last address of the block, which agrees with
    // lower_bound stopping at an end equal to the address.
    if (range.Low <= address && address <= range.High) {
      *low = range.Low;
      *high = range.High;
      return true;
    }
  }
  return false;
}

const TMeshOfDatalines* UnitAt(const TDWarfTree& tree, uint64_t address) {
  for (const auto& entry : tree.UnitsByName)
    if (entry.second->Holds(address)) return entry.second;
  return nullptr;
}

int InlinedDepthAt(const TDWarfTree& tree, uint64_t address) {
  return DeepestCopyAt(tree.InlinedCopies, address, 0);
}

const TMeshOfDatalines* UnitByIndex(const TDWarfTree& tree, uint32_t index) {
  for (const auto& entry : tree.UnitsByName)
    if (entry.second->UnitIndex == index) return entry.second;
  return nullptr;
}

}  // namespace dwarf_lookup
