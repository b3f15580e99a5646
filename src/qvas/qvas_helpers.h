// Helpers that read calculated expressions, and the creation of a section
// together with its section symbol.
//
//   int64_t n;
//   if (AbsoluteExpression(abs, symtab, messages, e, false, &n, nullptr)) ...
//   AdjustValue(e, 1, symtab)            // .byte 0x1FF   -> 0xFF
//   TruncateToSignificantBytes(-129, 1)  // -129: the bits above the byte are all 1
#pragma once

#include <cstdint>
#include <memory>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvas_type.h"

namespace qvas {

class ENode;
class Expression;
class MessageList;
class Sectab;
class Section;
class Symtab;

// Calculates `e` against "*ABS*" and succeeds only for a number there (a
// real one only with `enableReal`); stores its value (a real's bits) and
// whether it is real through the non-null pointers. Otherwise records
// "bad or irreducible absolute expression" at `e` and returns false.
bool AbsoluteExpression(const Section* absSection, const Symtab* symtab, MessageList& messages, Expression* e,
                        bool enableReal, int64_t* result, bool* isReal);

// The number to store for a calculated expression in a field of `width`
// bytes: a section offset for a relocatable number, a symbol reference's
// constant, a real's single-precision bits for width 4. Null gives 0.
int64_t getResult(const Expression* e, uint32_t width);
// The same for the root of a calculated expression.
int64_t getResult(const ENode& root, uint32_t width);

// The number to store for an absolute number in a field of `width` bytes: a
// real's single-precision bits for width 4, else the value itself.
int64_t getAbsoluteResult(int64_t value, bool isReal, uint32_t width);

// The section of a calculated number; null for a symbol reference or no expression.
const Section* getResultSection(const Expression* e);

// Keeps `value` when the bits above its low `width` bytes are a plain sign
// extension, else only the low `width` bytes.
int64_t TruncateToSignificantBytes(int64_t value, uint32_t width);

int64_t AdjustValue(const Expression* e, uint32_t width);
int64_t AdjustValue(const ENode& root, uint32_t width);

// A deep copy of an expression tree.
std::shared_ptr<ENode> CopyENodeTree(const std::shared_ptr<ENode>& node);

// Creates a section and, with a symbol table, its section symbol; null (with
// the error recorded at `location`) when the name is already a defined symbol.
Section* AddSection(Sectab& sectab, Symtab* symtab, MessageList& messages, qv::LocationSPtr location,
                    const qv::WordSPtr& name, SectionType type, SectionFlag flags, uint32_t entrySize);

}  // namespace qvas
