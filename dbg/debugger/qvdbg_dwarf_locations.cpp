// Locations of variables as the debug tables read them. A location is read
// only when it is one operation that gives an address or an offset from a
// register; any other form leaves the variable with the reason why it is
// not read, so that a lookup refuses it by name and never reads it at a
// made-up address.
//
//   DW_OP_addr 0x804c008     at 0x804c008
//   DW_OP_addrx 2            at entry 2 of .debug_addr
//   DW_OP_breg5 -12          register 5, offset -12
//   DW_OP_bregx 33 0         register 33, offset 0
//   DW_OP_fbreg -12          the frame base's register, offset -12, where the
//                            function's DW_AT_frame_base is DW_OP_reg5 (or
//                            another single register operation)
//   DW_OP_fbreg -12          refused where it is DW_OP_call_frame_cfa
//   DW_OP_reg3               refused: "it is kept in a register ..."
//   DW_OP_addr X, DW_OP_stack_value, pieces, location lists ...   refused
#include <libdwarf/dwarf.h>

#include <cstdio>

#include "qvdbg_dwarf_tree.h"

namespace {

// Operations that say why a variable has no single place in memory,
// wherever one stands in its expression; the first reason in this order
// that one of them gives is the one told.
struct OperationReason {
  Dwarf_Small first, last;  // a run of operation codes
  const char* why;
};
const OperationReason kNoPlace[] = {
    {DW_OP_stack_value, DW_OP_stack_value, "it has no address: its location computes its value"},
    {DW_OP_implicit_value, DW_OP_implicit_value, "it has no address: its location holds its value"},
    {DW_OP_implicit_pointer, DW_OP_implicit_pointer, "it has no address: it is an implicit pointer"},
    {DW_OP_GNU_implicit_pointer, DW_OP_GNU_implicit_pointer,
     "it has no address: it is an implicit pointer"},
    {DW_OP_piece, DW_OP_piece, "it is kept in pieces"},
    {DW_OP_bit_piece, DW_OP_bit_piece, "it is kept in pieces"},
    {DW_OP_entry_value, DW_OP_entry_value, "its location needs values of the function's entry"},
    {DW_OP_GNU_entry_value, DW_OP_GNU_entry_value,
     "its location needs values of the function's entry"},
    {DW_OP_GNU_parameter_ref, DW_OP_GNU_parameter_ref,
     "its location needs values of the function's caller"},
    {DW_OP_reg0, DW_OP_reg31, "it is kept in a register, not in memory"},
    {DW_OP_regx, DW_OP_regx, "it is kept in a register, not in memory"},
};

const char* const kLocationList = "its place changes as the program runs (a location list)";
const char* const kUnreadable = "its location can`t be read";
const char* const kEmpty = "it is optimised out (its location is empty)";
const char* const kNoFrameBase = "its address is an offset from a frame base that its function does not give";

// At most this many operations are named in a refusal.
constexpr size_t kNamedOperations = 3;

bool IsAddressOperation(Dwarf_Small atom) {
  return atom == DW_OP_addr || atom == DW_OP_addrx || atom == DW_OP_GNU_addr_index;
}

// An operation whose operand is an index into .debug_addr, not the address.
bool IsAddressIndexOperation(Dwarf_Small atom) {
  return atom == DW_OP_addrx || atom == DW_OP_GNU_addr_index;
}

std::string OperationName(Dwarf_Small atom) {
  const char* name = nullptr;
  if (dwarf_get_OP_name(atom, &name) == DW_DLV_OK && name != nullptr) return name;
  char text[16];
  std::snprintf(text, sizeof text, "DW_OP_0x%02x", unsigned(atom));
  return text;
}

// The names of the first operations, as "DW_OP_addr, DW_OP_plus_uconst".
template <class Operations>
std::string OperationNames(const Operations& operations) {
  std::string names;
  for (size_t i = 0; i < operations.size() && i < kNamedOperations; ++i)
    names += (i == 0 ? "" : ", ") + OperationName(operations[i].atom);
  if (operations.size() > kNamedOperations) names += ", ...";
  return names;
}

}  // namespace

// Where a function's variables given by DW_OP_fbreg are: its frame base,
// read only when it is one register operation.
std::shared_ptr<const TDWarfTree::FrameBase> TDWarfTree::ReadFrameBase(Dwarf_Attribute attr) {
  auto frame = std::make_shared<FrameBase>();
  const std::string offset = "its address is an offset from a frame base ";
  Operations held;
  if (IsLocationList(attr)) {
    frame->Refusal = offset + "that changes as the program runs (a location list)";
    return frame;
  }
  if (!LocationOperations(attr, &held)) {
    frame->Refusal = offset + "that can`t be read";
    return frame;
  }
  const std::vector<LocationOperation>& operations = *held;
  if (operations.size() == 1) {
    const LocationOperation& op = operations.front();
    if (op.atom >= DW_OP_reg0 && op.atom <= DW_OP_reg31) {
      frame->Register = op.atom - DW_OP_reg0;
      return frame;
    }
    if (op.atom == DW_OP_regx && op.op1 <= 0x7FFFFFFF) {
      frame->Register = static_cast<int32_t>(op.op1);
      return frame;
    }
  }
  frame->Refusal = offset + "that is not a register (" +
                  (operations.empty() ? std::string("empty") : OperationNames(operations)) + ")";
  return frame;
}

void TDWarfTree::ApplyLocation(Dwarf_Attribute attr, Dwarf_Die die, TMeshOfDatalines& r,
                               EntryFacts* facts) {
  r.HasLocation = true;
  r.LocationRegister = -1;
  r.LocationValue = 0;
  r.LocationRefusal.clear();
  Operations operations;
  if (IsLocationList(attr))
    r.LocationRefusal = kLocationList;
  else if (!LocationOperations(attr, &operations))
    r.LocationRefusal = kUnreadable;
  else
    ClassifyLocation(*operations, die, r, facts);
}

// One operation: a fixed address (an index into .debug_addr is looked up
// there: one that does not resolve refuses the variable, since any other
// value would be a wrong one), or a register and the offset the register
// path subtracts. Anything else names the operation that makes it no place.
void TDWarfTree::ClassifyLocation(const std::vector<LocationOperation>& operations,
                                  Dwarf_Die die, TMeshOfDatalines& r, EntryFacts* facts) {
  auto inRegister = [&r](uint64_t reg, uint64_t offset) {
    if (reg > 0x7FFFFFFF) return false;
    r.LocationRegister = static_cast<int32_t>(reg);
    r.LocationValue = static_cast<uint32_t>(offset);
    return true;
  };
  if (operations.empty()) {
    r.LocationRefusal = kEmpty;
    return;
  }
  if (operations.size() == 1) {
    const LocationOperation& op = operations.front();
    if (IsAddressOperation(op.atom)) {
      uint64_t address = op.op1;
      Dwarf_Addr indexed = 0;
      if (IsAddressIndexOperation(op.atom)) {
        if (Checked(dwarf_debug_addr_index_to_addr(die, op.op1, &indexed, &Err)) != DW_DLV_OK) {
          facts->locationRefused = true;
          return;
        }
        address = indexed;
      }
      r.LocationValue = static_cast<uint32_t>(address);
      return;
    }
    if (op.atom >= DW_OP_breg0 && op.atom <= DW_OP_breg31 &&
        inRegister(op.atom - DW_OP_breg0, op.op1))
      return;
    if (op.atom == DW_OP_bregx && inRegister(op.op1, op.op2)) return;
    if (op.atom == DW_OP_fbreg) {
      const FrameBase* frame = Enclosing.Frame.get();
      if (frame == nullptr)
        r.LocationRefusal = kNoFrameBase;
      else if (frame->Register < 0)
        r.LocationRefusal = frame->Refusal;
      else
        inRegister(static_cast<uint64_t>(frame->Register), op.op1);
      return;
    }
  }
  for (const OperationReason& reason : kNoPlace) {
    for (const LocationOperation& op : operations) {
      if (op.atom < reason.first || op.atom > reason.last) continue;
      r.LocationRefusal = std::string(reason.why) + " (" + OperationName(op.atom) + ")";
      return;
    }
  }
  r.LocationRefusal =
      "its location is an expression that is not read (" + OperationNames(operations) + ")";
}
