// Address ranges of units, functions and lexical blocks that DWARF gives
// by a range list (DW_AT_ranges): DWARF 2 to 4 from .debug_ranges, DWARF 5
// from .debug_rnglists. libdwarf 20210528 follows a .debug_ranges list's
// offset wherever it points, so each list is first checked in the
// section's own bytes (qvdbg_dwarf_tree_sections.h); it finds a DWARF 5
// list's table by walking every table, so those lists are read here, from
// the tables indexed once. A list that fails the check, or one of whose
// addresses cannot be read, is not read, and its entry then holds no
// address at all.
//
// A list is read once for everything that names it (however many
// functions share one list, of however many ranges), keyed by where it
// lies and what its unit adds to it; a function finds the range that holds
// its entry through an index of the list's ranges made once.
//
//   DW_TAG_compile_unit  DW_AT_low_pc 0  DW_AT_ranges -> [0x8049030, 0x804908a]
//                                                        [0x8049016, 0x8049029]
//   DW_TAG_subprogram "hot"  DW_AT_ranges              -> [0x8049030, 0x804904f]
//                                                        [0x8049016, 0x8049029]
//                            answers by name at 0x8049030, its first range's start
#include <libdwarf/dwarf.h>

#include <algorithm>
#include <queue>

#include "qvdbg_dwarf_tree.h"

namespace {

// The range [start, end) of the list, as first and last address; an empty
// range holds nothing, and addresses past 32 bits are not the model's.
void AddRange(TAddressRanges* ranges, uint64_t start, uint64_t end) {
  if (end <= start || start > 0xFFFFFFFFu) return;
  ranges->push_back({static_cast<uint32_t>(start),
                     static_cast<uint32_t>(std::min<uint64_t>(end - 1, 0xFFFFFFFFu))});
}

}  // namespace

// The section's bytes as libdwarf is given them (inflated when compressed);
// null when the image has no such section or it cannot be read.
const DebugSection* TDWarfTree::ReadableSection(const char* name) {
  const DebugSection* section = DwarfObject->Find(name);
  return section != nullptr && section->Readable() ? section : nullptr;
}

// What the unit's lists need: its base address (the low_pc of the unit's
// entry, to which .debug_ranges adds its offsets), for DWARF 5 lists given
// by index the table its DW_AT_rnglists_base names, and the .debug_addr
// table its DW_AT_addr_base names.
void TDWarfTree::StartUnitRanges(Dwarf_Die unit, Dwarf_Half addressSize) {
  UnitAddressSize = addressSize;
  UnitBase = 0;
  Dwarf_Addr low = 0;
  if (Checked(dwarf_lowpc(unit, &low, &Err)) == DW_DLV_OK) UnitBase = low;
  UnitHasRnglistsBase = ReadUnitBase(unit, DW_AT_rnglists_base, &UnitRnglistsBase);
  UnitHasAddrBase = ReadUnitBase(unit, DW_AT_addr_base, &UnitAddrBase);
}

// A section offset the unit's entry gives by `name`, of any offset or
// constant form.
bool TDWarfTree::ReadUnitBase(Dwarf_Die unit, Dwarf_Half name, uint64_t* base) {
  *base = 0;
  Dwarf_Attribute attr = nullptr;
  if (Checked(dwarf_attr(unit, name, &attr, &Err)) != DW_DLV_OK) return false;
  Dwarf_Off offset = 0;
  Dwarf_Unsigned value = 0;
  bool read = false;
  if (Checked(dwarf_global_formref(attr, &offset, &Err)) == DW_DLV_OK) {
    *base = offset;
    read = true;
  } else if (ReadConstant(attr, &value)) {
    *base = value;
    read = true;
  }
  dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
  return read;
}

// An index (DW_FORM_rnglistx) is read as a constant: libdwarf's reference
// reader gives something else for it.
TDWarfTree::RangeList* TDWarfTree::ReadRanges(Dwarf_Attribute attr, Dwarf_Die die) {
  Dwarf_Half form = 0;
  if (Checked(dwarf_whatform(attr, &form, &Err)) != DW_DLV_OK) return &UnreadRangeList;
  Dwarf_Unsigned value = 0;
  if (form == DW_FORM_rnglistx) {
    if (UnitVersion < 5 || Checked(dwarf_formudata(attr, &value, &Err)) != DW_DLV_OK) return &UnreadRangeList;
  } else {
    Dwarf_Off offset = 0;
    if (Checked(dwarf_global_formref(attr, &offset, &Err)) == DW_DLV_OK)
      value = offset;
    else if (!ReadConstant(attr, &value))
      return &UnreadRangeList;
  }
  RangeListKey key;
  key.dwarf5 = UnitVersion >= 5;
  key.offset = value;
  if (key.dwarf5 && form == DW_FORM_rnglistx &&
      (!RangeLists || !UnitHasRnglistsBase || !RangeLists->ListOffset(UnitRnglistsBase, value, &key.offset)))
    return &UnreadRangeList;
  key.base = UnitBase;
  key.addressSize = UnitAddressSize;
  key.hasAddrBase = key.dwarf5 && UnitHasAddrBase;
  key.addrBase = key.hasAddrBase ? UnitAddrBase : 0;
  auto found = RangeListsRead.find(key);
  if (found != RangeListsRead.end()) return &found->second;
  auto ranges = std::make_shared<TAddressRanges>();
  RangeList list;
  list.readable = key.dwarf5 ? ReadRangeList(key.offset, ranges.get()) : ReadDebugRanges(die, key.offset, ranges.get());
  if (!list.readable) ranges->clear();
  if (CodeAtZeroRemoved)  // a range that starts at 0 is removed code
    ranges->erase(std::remove_if(ranges->begin(), ranges->end(),
                                 [](const TAddressRange& range) { return range.Low == 0; }),
                  ranges->end());
  list.ranges = std::move(ranges);
  return &RangeListsRead.emplace(key, std::move(list)).first->second;
}

// libdwarf gives the pairs as they stand: offsets from the unit's base
// address, which a base-address entry replaces.
bool TDWarfTree::ReadDebugRanges(Dwarf_Die die, uint64_t offset, TAddressRanges* ranges) {
  const DebugSection* section = ReadableSection(".debug_ranges");
  if (section == nullptr || !DebugRangesSound(section->Span(), offset, UnitAddressSize))
    return false;
  Dwarf_Ranges* entries = nullptr;
  Dwarf_Signed count = 0;
  Dwarf_Unsigned bytes = 0;
  if (Checked(dwarf_get_ranges_a(Dbg, offset, die, &entries, &count, &bytes, &Err)) != DW_DLV_OK)
    return false;
  uint64_t base = UnitBase;
  for (Dwarf_Signed i = 0; i < count; ++i) {
    const Dwarf_Ranges& entry = entries[i];
    if (entry.dwr_type == DW_RANGES_END) break;
    if (entry.dwr_type == DW_RANGES_ADDRESS_SELECTION)
      base = entry.dwr_addr2;
    else
      AddRange(ranges, base + entry.dwr_addr1, base + entry.dwr_addr2);
  }
  dwarf_ranges_dealloc(Dbg, entries, count);
  return true;
}

// The entries in turn: a base address (given, or by .debug_addr index)
// applies to the offset pairs after it, starting from the unit's; an entry
// whose .debug_addr entry is missing makes the whole list unreadable.
bool TDWarfTree::ReadRangeList(uint64_t offset, TAddressRanges* ranges) {
  std::vector<RangeListEntry> entries;
  if (!RangeLists || !RangeLists->ReadList(offset, &entries)) return false;
  const DebugSection* addr = nullptr;
  auto address = [&](uint64_t index, uint64_t* value) {
    if (addr == nullptr) addr = ReadableSection(".debug_addr");
    return addr != nullptr && UnitHasAddrBase &&
           DebugAddrEntry(addr->Span(), UnitAddrBase, index, UnitAddressSize, value);
  };
  uint64_t base = UnitBase;
  for (const RangeListEntry& e : entries) {
    uint64_t start = 0, end = 0;
    switch (e.kind) {
      case DW_RLE_base_addressx:
        if (!address(e.first, &base)) return false;
        continue;
      case DW_RLE_base_address:
        base = e.first;
        continue;
      case DW_RLE_startx_endx:
        if (!address(e.first, &start) || !address(e.second, &end)) return false;
        break;
      case DW_RLE_startx_length:
        if (!address(e.first, &start)) return false;
        end = start + e.second;
        break;
      case DW_RLE_offset_pair:
        start = base + e.first;
        end = base + e.second;
        break;
      case DW_RLE_start_end:
        start = e.first;
        end = e.second;
        break;
      case DW_RLE_start_length:
        start = e.first;
        end = start + e.second;
        break;
      default:
        return false;
    }
    AddRange(ranges, start, end);
  }
  return true;
}

// A function answers by name at its entry: DW_AT_entry_pc (an address, or
// an offset from low_pc or the first range's start), else low_pc, else
// the first range's start. Its addresses are its ranges; low_pc..high_pc
// become a range of their own when the entry lies elsewhere, so that the
// function still holds all of them. An unreadable or empty list leaves
// the entry without any address.
void TDWarfTree::SettleAddresses(TMeshOfDatalines& r, const EntryFacts& facts) {
  const bool hasLow = facts.hasLowPc && r.LowAddress != TMeshOfDatalines::kNoAddress;
  if (r.Ranges && r.Ranges->empty()) {
    r.LowAddress = r.HighAddress = TMeshOfDatalines::kNoAddress;
    return;
  }
  uint64_t base = TMeshOfDatalines::kNoAddress;
  if (hasLow)
    base = r.LowAddress;
  else if (r.Ranges)
    base = r.Ranges->front().Low;
  if (base == TMeshOfDatalines::kNoAddress) return;
  uint64_t entry = base;
  if (facts.hasEntryPc) entry = facts.entryIsOffset ? base + facts.entryPc : facts.entryPc;
  if (entry > 0xFFFFFFFFu) return;  // not an address of the model
  if (!r.Ranges && entry != r.LowAddress && r.HighAddress != TMeshOfDatalines::kNoAddress &&
      r.LowAddress <= r.HighAddress)
    r.Ranges = std::make_shared<TAddressRanges>(TAddressRanges{{r.LowAddress, r.HighAddress}});
  r.LowAddress = static_cast<uint32_t>(entry);
  if (!r.Ranges) return;
  // The last address of the range that holds the entry (low_pc..high_pc
  // made a range is the only one).
  r.HighAddress = facts.rangeList != nullptr ? EndOfRangeHolding(*facts.rangeList, entry) : r.Ranges->front().High;
}

// A short list is looked through. For a long one, each range opens at its
// first address and closes past its last; between two such bounds the same
// ranges hold every address, and the last of them in the list is kept.
// Made once per list, so that functions sharing a list of many ranges find
// their entry's range each in logarithmic time.
uint32_t TDWarfTree::EndOfRangeHolding(RangeList& list, uint64_t address) {
  constexpr size_t kLookedThrough = 16;
  const TAddressRanges& ranges = *list.ranges;
  if (ranges.size() <= kLookedThrough) {
    uint32_t end = ranges.front().High;
    for (const TAddressRange& range : ranges)
      if (range.Low <= address && address <= range.High) end = range.High;
    return end;
  }
  if (list.holders.empty()) {
    std::vector<std::pair<uint64_t, int64_t>> bounds;  // address, position (opening) or -1 - position (closing)
    for (size_t i = 0; i < ranges.size(); ++i) {
      bounds.push_back({ranges[i].Low, static_cast<int64_t>(i)});
      bounds.push_back({uint64_t{ranges[i].High} + 1, -1 - static_cast<int64_t>(i)});
    }
    std::sort(bounds.begin(), bounds.end());
    std::priority_queue<int64_t> open;
    std::vector<bool> closed(ranges.size(), false);
    for (size_t i = 0; i < bounds.size();) {
      const uint64_t at = bounds[i].first;
      for (; i < bounds.size() && bounds[i].first == at; ++i) {
        if (bounds[i].second >= 0)
          open.push(bounds[i].second);
        else
          closed[static_cast<size_t>(-1 - bounds[i].second)] = true;
      }
      while (!open.empty() && closed[static_cast<size_t>(open.top())]) open.pop();
      list.holders.push_back({at, open.empty() ? -1 : open.top()});
    }
  }
  auto after = std::upper_bound(list.holders.begin(), list.holders.end(), address,
                                [](uint64_t a, const std::pair<uint64_t, int64_t>& h) { return a < h.first; });
  if (after == list.holders.begin() || std::prev(after)->second < 0) return ranges.front().High;
  return ranges[static_cast<size_t>(std::prev(after)->second)].High;
}
