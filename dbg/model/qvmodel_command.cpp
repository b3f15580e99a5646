// Command records to and from command words, and the type suffixes of
// command names.
#include "qvmodel_command.h"

#include "qv_d6_command_word.h"

namespace qvmodel {

// Translates between packed command words and the model's flat records through the shared pack and
// unpack functions, and turns a type code into its name suffix.
TComandRecord TComandRecord::FromWord(uint32_t word) {
  const qv::D6CommandWord w = qv::unpackD6CommandWord(word);
  TComandRecord r;
  r.F2 = w.field2;
  r.F1 = w.field1;
  r.size = static_cast<uint32_t>(w.format);
  r.cmp = w.paragraphEnd ? 1 : 0;
  r.top = w.type;
  r.cop = w.code;
  r.spare = w.spare;
  return r;
}

uint32_t TComandRecord::Word() const {
  qv::D6CommandWord w;
  w.code = cop;
  // Only the low bits survive here and in cmp: a cmp of 2 packs as no paragraph end.
  w.format = static_cast<qv::D6OperandFormat>(size & qv::D6_FORMAT_MASK);
  w.type = top;
  w.paragraphEnd = (cmp & 1) != 0;
  w.field1 = F1;
  w.field2 = F2;
  w.spare = spare;
  return qv::packD6CommandWord(w);
}

void append_optype(const TComandRecord* record, std::string* text) {
  static const char* const kSuffix[16] = {
      nullptr, "_b ", "_s ", nullptr, "_l ", "_f ", nullptr, nullptr,
      "_q ",   "_d ", "_ps ", nullptr, "_pl ", "_pf ", nullptr, nullptr,
  };
  // The mask keeps the index inside the table, so top 20 reads entry 4, "_l ".
  if (const char* suffix = kSuffix[record->top & 0xF]) text->append(suffix);
}

}  // namespace qvmodel
