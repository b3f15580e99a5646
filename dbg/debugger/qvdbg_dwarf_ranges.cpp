// Address ranges of units, functions and lexical blocks that DWARF gives
// by a range list (DW_AT_ranges): DWARF 2 to 4 from .debug_ranges, DWARF 5
// from .debug_rnglists. libdwarf 20210528 follows a list's offset or index
// wherever it points, so each list is first checked in the section's own
// bytes (qvdbg_dwarf_tree_sections.h); a list that fails the check, or
// whose addresses libdwarf cannot give, is not read, and its entry then
// holds no address at all.
//
//   DW_TAG_compile_unit  DW_AT_low_pc 0  DW_AT_ranges -> [0x8049030, 0x804908a]
//                                                        [0x8049016, 0x8049029]
//   DW_TAG_subprogram "hot"  DW_AT_ranges              -> [0x8049030, 0x804904f]
//                                                        [0x8049016, 0x8049029]
//                            answers by name at 0x8049030, its first range's start
#include <libdwarf/dwarf.h>

#include <algorithm>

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
// entry, to which .debug_ranges adds its offsets) and, for DWARF 5 lists
// given by index, the table its DW_AT_rnglists_base names.
void TDWarfTree::StartUnitRanges(Dwarf_Die unit, Dwarf_Half addressSize) {
  UnitAddressSize = addressSize;
  UnitBase = 0;
  Dwarf_Addr low = 0;
  if (Checked(dwarf_lowpc(unit, &low, &Err)) == DW_DLV_OK) UnitBase = low;
  UnitHasRnglistsBase = false;
  UnitRnglistsBase = 0;
  Dwarf_Attribute attr = nullptr;
  if (Checked(dwarf_attr(unit, DW_AT_rnglists_base, &attr, &Err)) != DW_DLV_OK) return;
  Dwarf_Off offset = 0;
  Dwarf_Unsigned value = 0;
  if (Checked(dwarf_global_formref(attr, &offset, &Err)) == DW_DLV_OK) {
    UnitRnglistsBase = offset;
    UnitHasRnglistsBase = true;
  } else if (ReadConstant(attr, &value)) {
    UnitRnglistsBase = value;
    UnitHasRnglistsBase = true;
  }
  dwarf_dealloc(Dbg, attr, DW_DLA_ATTR);
}

// An index (DW_FORM_rnglistx) is read as a constant: libdwarf's reference
// reader gives something else for it.
bool TDWarfTree::ReadRanges(Dwarf_Attribute attr, Dwarf_Die die, TAddressRanges* ranges) {
  Dwarf_Half form = 0;
  if (Checked(dwarf_whatform(attr, &form, &Err)) != DW_DLV_OK) return false;
  Dwarf_Unsigned value = 0;
  if (form == DW_FORM_rnglistx) {
    if (UnitVersion < 5 || Checked(dwarf_formudata(attr, &value, &Err)) != DW_DLV_OK) return false;
  } else {
    Dwarf_Off offset = 0;
    if (Checked(dwarf_global_formref(attr, &offset, &Err)) == DW_DLV_OK)
      value = offset;
    else if (!ReadConstant(attr, &value))
      return false;
  }
  return UnitVersion >= 5 ? ReadRangeList(attr, form, value, ranges)
                          : ReadDebugRanges(die, value, ranges);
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

// libdwarf gives each entry's addresses with its base and its .debug_addr
// entries applied; an entry whose .debug_addr entry is missing makes the
// whole list unreadable.
bool TDWarfTree::ReadRangeList(Dwarf_Attribute attr, Dwarf_Half form, uint64_t value,
                               TAddressRanges* ranges) {
  const DebugSection* section = ReadableSection(".debug_rnglists");
  if (section == nullptr) return false;
  uint64_t offset = value;
  if (form == DW_FORM_rnglistx &&
      (!UnitHasRnglistsBase ||
       !RangeListOffset(section->Span(), UnitRnglistsBase, value, &offset)))
    return false;
  if (!RangeListSound(section->Span(), offset)) return false;
  Dwarf_Rnglists_Head head = nullptr;
  Dwarf_Unsigned count = 0, at = 0;
  if (Checked(dwarf_rnglists_get_rle_head(attr, form, value, &head, &count, &at, &Err)) !=
      DW_DLV_OK)
    return false;
  bool read = at == offset;  // the list that was checked
  for (Dwarf_Unsigned i = 0; read && i < count; ++i) {
    unsigned length = 0, kind = 0;
    Dwarf_Unsigned raw1 = 0, raw2 = 0, start = 0, end = 0;
    Dwarf_Bool unavailable = 0;
    read = Checked(dwarf_get_rnglists_entry_fields_a(head, i, &length, &kind, &raw1, &raw2,
                                                     &unavailable, &start, &end, &Err)) ==
               DW_DLV_OK &&
           !unavailable;
    if (!read || kind == DW_RLE_end_of_list) break;
    if (kind != DW_RLE_base_address && kind != DW_RLE_base_addressx) AddRange(ranges, start, end);
  }
  dwarf_dealloc_rnglists_head(head);
  return read;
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
  // The last address of the range that holds the entry.
  r.HighAddress = r.Ranges->front().High;
  for (const TAddressRange& range : *r.Ranges)
    if (range.Low <= entry && entry <= range.High) r.HighAddress = range.High;
}
