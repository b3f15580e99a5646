// Bit layout of the D6 command word, shared by the assembler that encodes it
// and the processor model that decodes it.
//
//   31..25 opcode | 24..23 operand format | 22..19 type | 18 paragraph end
//   17..12 spare  | 11..6  field F1       | 5..0  field F2
//
// The spare bits carry no meaning: the assembler writes 0, the model keeps
// what it reads so that a word packs back to itself.
//
// add_l @1, @2 as the last command of its paragraph:
//   packD6CommandWord({0x01, D6OperandFormat::ofDIRECT, 4, true, 1, 2}) == 0x02240042
// The word is stored little-endian and is followed by one 32-bit value word
// for each value field (V1 for F1, then V2 for F2).
#pragma once

#include <cstdint>

namespace qv {

constexpr uint32_t D6_OPCODE_SHIFT = 25;
constexpr uint32_t D6_OPCODE_MASK = 0x7F;
constexpr uint32_t D6_FORMAT_SHIFT = 23;
constexpr uint32_t D6_FORMAT_MASK = 0x3;
constexpr uint32_t D6_TYPE_SHIFT = 19;
constexpr uint32_t D6_TYPE_MASK = 0xF;
constexpr uint32_t D6_PARAGRAPH_END_BIT = 1u << 18;
constexpr uint32_t D6_SPARE_SHIFT = 12;
constexpr uint32_t D6_SPARE_MASK = 0x3F;
constexpr uint32_t D6_FIELD1_SHIFT = 6;
constexpr uint32_t D6_FIELD2_SHIFT = 0;
constexpr uint32_t D6_FIELD_MASK = 0x3F;

constexpr uint32_t D6_COMMAND_WORD_SIZE = 4;
constexpr uint32_t D6_VALUE_WORD_SIZE = 4;

// Operand type of a command: the element width and packing it works on.
enum D6CommandType : uint8_t {
  ctBYTE = 1,
  ctSHORT = 2,
  ctLONG = 4,
  ctFLOAT = 5,
  ctQUAD = 8,
  ctDOUBLE = 9,
  ctPACK_SHORT = 10,
  ctPACK_LONG = 12,
  ctPACK_FLOAT = 13,
};

// How F1 and F2 are to be read.
enum class D6OperandFormat : uint8_t {
  ofDIRECT = 0,          // F1 and F2: switchboard distances or register numbers
  ofDM_SWITCHBOARD = 1,  // F1 as above, F2 a switchboard distance read as a data-memory address
  ofVALUE2 = 2,          // F1 as above, F2 a value-field code with a V2 word
  ofVALUE12 = 3,         // F1 and F2 value-field codes with V1 and V2 words
};

struct D6CommandWord {
  uint32_t code = 0;
  D6OperandFormat format = D6OperandFormat::ofDIRECT;
  uint32_t type = 0;
  bool paragraphEnd = false;
  uint32_t field1 = 0;
  uint32_t field2 = 0;
  uint32_t spare = 0;
};

// Every field is cut to its width, so an out-of-range value never spills
// into its neighbours.
constexpr uint32_t packD6CommandWord(const D6CommandWord& w) {
  return ((w.code & D6_OPCODE_MASK) << D6_OPCODE_SHIFT) |
         ((static_cast<uint32_t>(w.format) & D6_FORMAT_MASK) << D6_FORMAT_SHIFT) |
         ((w.type & D6_TYPE_MASK) << D6_TYPE_SHIFT) |
         (w.paragraphEnd ? D6_PARAGRAPH_END_BIT : 0u) |
         ((w.spare & D6_SPARE_MASK) << D6_SPARE_SHIFT) |
         ((w.field1 & D6_FIELD_MASK) << D6_FIELD1_SHIFT) |
         ((w.field2 & D6_FIELD_MASK) << D6_FIELD2_SHIFT);
}

constexpr D6CommandWord unpackD6CommandWord(uint32_t word) {
  D6CommandWord w;
  w.code = (word >> D6_OPCODE_SHIFT) & D6_OPCODE_MASK;
  w.format = static_cast<D6OperandFormat>((word >> D6_FORMAT_SHIFT) & D6_FORMAT_MASK);
  w.type = (word >> D6_TYPE_SHIFT) & D6_TYPE_MASK;
  w.paragraphEnd = (word & D6_PARAGRAPH_END_BIT) != 0;
  w.field1 = (word >> D6_FIELD1_SHIFT) & D6_FIELD_MASK;
  w.field2 = (word >> D6_FIELD2_SHIFT) & D6_FIELD_MASK;
  w.spare = (word >> D6_SPARE_SHIFT) & D6_SPARE_MASK;
  return w;
}

// Number of value words that follow a command word of this format.
constexpr uint32_t d6ValueWordCount(D6OperandFormat format) {
  return format == D6OperandFormat::ofVALUE12 ? 2u : format == D6OperandFormat::ofVALUE2 ? 1u : 0u;
}

// A value field's 6-bit code: the register added to the value (0: none)
// shifted left by one, plus 1 when the sum addresses data memory.
constexpr uint32_t encodeD6ValueField(uint32_t reg, bool dataMemory) {
  return ((reg << 1) | (dataMemory ? 1u : 0u)) & D6_FIELD_MASK;
}
constexpr uint32_t d6ValueFieldRegister(uint32_t code) { return (code & D6_FIELD_MASK) >> 1; }
constexpr bool d6ValueFieldIsDataMemory(uint32_t code) { return (code & 1u) != 0; }

}  // namespace qv
