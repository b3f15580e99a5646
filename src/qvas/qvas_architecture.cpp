// The target-independent name tables of the assembler: the command
// `complete`, the directives, and the words of .type and .section.
//
//   .section .rodata, "aM", @progbits, 4     ; "progbits" -> stPROGBITS
//   .type main, @function                    ; "@function" -> stFUNC
//
// The image-filling operations live in qvas_architecture_image.cpp.
#include "qvas_architecture.h"

#include "qv_assert.h"

namespace qvas {
namespace {

// Fills the name tables of an Architecture and answers lookups in them. The static arrays below
// hold the fixed vocabulary; init() runs the virtual builders, which pass each row to an add
// function that turns the spelling into a word of mWordMap and stores an object or enum value
// under it. Commands and directives share one table, instrTab, so the lookups for commands filter
// it. Keys compare by word serial, not by spelling, so lookups need words from the same word map.
// Until init() has run, the tables are empty and lookups give null or stUNKNOWN.
enum class DirectiveKind { plain, terminated, string, expression };

// One row of the directive vocabulary; `kind` selects the add function, and with it the class of
// the stored entry and which of the other fields are read.
struct DirectiveEntry {
  const char* name;
  // Not read for string and expression rows, whose classes set DRV_INITMEMORY themselves.
  Instruction::Tag tag;
  DirectiveKind kind;
  // Bytes per character or value: .string16 has 2, .quad has 8. Plain and terminated rows leave it
  // 0.
  int width;            // string and expression kinds
  bool nullTerminated;  // string kind
};

using I = Instruction;
using K = DirectiveKind;

// In table order; ".alias" is not here: the parser takes it before lookups.
const DirectiveEntry kDirectives[] = {
    {".include", I::DRV_INCLUDE, K::plain, 0, false},
    {".align", I::DRV_ALIGN, K::plain, 0, false},
    {".p2align", I::DRV_P2ALIGN, K::plain, 0, false},
    {".end", I::DRV_END, K::plain, 0, false},
    {".err", I::DRV_ERR, K::plain, 0, false},
    {".error", I::DRV_ERROR, K::plain, 0, false},
    {".fail", I::DRV_FAIL, K::plain, 0, false},
    {".warning", I::DRV_WARNING, K::plain, 0, false},
    {".print", I::DRV_PRINT, K::plain, 0, false},
    {".size", I::DRV_SIZE, K::plain, 0, false},
    {".type", I::DRV_TYPE, K::plain, 0, false},
    {".data", I::DRV_SECTION, K::plain, 0, false},
    {".text", I::DRV_SECTION, K::plain, 0, false},
    {".bss", I::DRV_SECTION, K::plain, 0, false},
    {".lcomm", I::DRV_LCOMM, K::plain, 0, false},
    {".comm", I::DRV_COMM, K::plain, 0, false},
    {".equ", I::DRV_EQU, K::plain, 0, false},
    {".equiv", I::DRV_EQUIV, K::plain, 0, false},
    {".set", I::DRV_SET, K::plain, 0, false},
    {".globl", I::DRV_GLOBAL, K::plain, 0, false},
    {".global", I::DRV_GLOBAL, K::plain, 0, false},
    {".local", I::DRV_LOCAL, K::plain, 0, false},
    {".weak", I::DRV_WEAK, K::plain, 0, false},
    {".space", I::DRV_SPACE, K::plain, 0, false},
    {".skip", I::DRV_SPACE, K::plain, 0, false},
    {".fill", I::DRV_FILL, K::plain, 0, false},
    {".section", I::DRV_SECTION, K::plain, 0, false},
    {".subsection", I::DRV_SUBSECTION, K::plain, 0, false},
    {".ascii", I::DRV_INITMEMORY, K::string, 1, false},
    {".asciz", I::DRV_INITMEMORY, K::string, 1, true},
    {".string", I::DRV_INITMEMORY, K::string, 1, true},
    {".string8", I::DRV_INITMEMORY, K::string, 1, true},
    {".string16", I::DRV_INITMEMORY, K::string, 2, true},
    {".string32", I::DRV_INITMEMORY, K::string, 4, true},
    {".string64", I::DRV_INITMEMORY, K::string, 8, true},
    {".byte", I::DRV_INITMEMORY, K::expression, 1, false},
    {".short", I::DRV_INITMEMORY, K::expression, 2, false},
    {".long", I::DRV_INITMEMORY, K::expression, 4, false},
    {".quad", I::DRV_INITMEMORY, K::expression, 8, false},
    {".float", I::DRV_INITMEMORY, K::expression, 4, false},
    {".double", I::DRV_INITMEMORY, K::expression, 8, false},
    {".sleb128", I::DRV_SLEB128, K::plain, 0, false},
    {".uleb128", I::DRV_ULEB128, K::plain, 0, false},
    {".if", I::DRV_IFNE, K::terminated, 0, false},
    {".ifdef", I::DRV_IFDEF, K::terminated, 0, false},
    {".ifndef", I::DRV_IFNDEF, K::terminated, 0, false},
    {".ifnotdef", I::DRV_IFNDEF, K::terminated, 0, false},
    {".ifb", I::DRV_IFB, K::terminated, 0, false},
    {".ifnb", I::DRV_IFNB, K::terminated, 0, false},
    {".ifeq", I::DRV_IFEQ, K::terminated, 0, false},
    {".ifne", I::DRV_IFNE, K::terminated, 0, false},
    {".ifeqs", I::DRV_IFEQS, K::terminated, 0, false},
    {".ifnes", I::DRV_IFNES, K::terminated, 0, false},
    {".ifge", I::DRV_IFGE, K::terminated, 0, false},
    {".ifgt", I::DRV_IFGT, K::terminated, 0, false},
    {".ifle", I::DRV_IFLE, K::terminated, 0, false},
    {".iflt", I::DRV_IFLT, K::terminated, 0, false},
    {".else", I::DRV_ELSE, K::plain, 0, false},
    {".elseif", I::DRV_ELSEIF, K::plain, 0, false},
    {".endif", I::DRV_ENDIF, K::plain, 0, false},
    {".file", I::DRV_FILE, K::plain, 0, false},
    {".loc", I::DRV_LOC, K::plain, 0, false},
};

// Two spellings lead to each type. The "@" is part of the key here, unlike in the section types
// below, so a bare "function" is not found.
const struct {
  const char* name;
  SymbolType type;
} kSymbolTypes[] = {
    {"STT_NOTYPE", SymbolType::stNONE},   {"@notype", SymbolType::stNONE},
    {"STT_FUNC", SymbolType::stFUNC},     {"@function", SymbolType::stFUNC},
    {"STT_OBJECT", SymbolType::stOBJECT}, {"@object", SymbolType::stOBJECT},
    {"STT_COMMON", SymbolType::stCOMMON}, {"@common", SymbolType::stCOMMON},
};

// The bare words; .section takes the "@" before them itself.
const struct {
  const char* name;
  SectionType type;
} kSectionTypes[] = {
    {"progbits", SectionType::stPROGBITS},
    {"nobits", SectionType::stNOBITS},
    {"note", SectionType::stNOTE},
};

}  // namespace

// Keeps the pointer without owning it. The tables cannot be built here, because virtual calls in a
// base constructor do not reach a target's overrides; that is why init() is a separate step.
Architecture::Architecture(WordMap* wordMap) : mWordMap(wordMap) {
  QV_ASSERT(wordMap != nullptr, "null pointer");
}

Architecture::~Architecture() = default;

// Meant to run once per object: the tables are not cleared first, so a second run would fail the
// duplicate check at `complete`.
void Architecture::init() {
  initCommandTable();
  initDerictiveTable();
  initSymbolTypeTable();
  initSectionTypeTable();
  initRegisterTable();
}

// A target that overrides this has to call it as well, or enter `complete` itself, to keep that
// command.
void Architecture::initCommandTable() { addCommand("complete", Instruction::CMD_COMPLETE, CommandAttributes(0, 0)); }

void Architecture::initDerictiveTable() {
  for (const DirectiveEntry& d : kDirectives) {
    // There is no default case, so a new kind needs its own case or its rows stay out of the
    // table. The conditional directives, the terminated rows, all share DRV_ENDIF as their closing
    // tag.
    switch (d.kind) {
      case K::plain: addDerictive(d.name, d.tag); break;
      case K::terminated: addTerminatedDerictive(d.name, d.tag, Instruction::DRV_ENDIF); break;
      case K::string: addInitMemoryDerictive(d.name, d.width, d.nullTerminated); break;
      case K::expression: addInitMemoryDerictive(d.name, d.width); break;
    }
  }
}

void Architecture::initSymbolTypeTable() {
  for (const auto& t : kSymbolTypes) addSymbolType(t.name, t.type);
}

void Architecture::initSectionTypeTable() {
  for (const auto& t : kSectionTypes) addSectionType(t.name, t.type);
}

// Empty by default, so both getRegister() forms give null until a target adds registers.
void Architecture::initRegisterTable() {}

// Takes a command or directive into the shared table, so a command cannot reuse a directive's name
// either. emplace() leaves an existing entry in place and reports false, which the assertion
// catches.
void Architecture::enterInstruction(const std::shared_ptr<Instruction>& entry, const char* duplicateReason) {
  const bool added = instrTab.emplace(entry->name(), entry).second;
  QV_ASSERT(added, duplicateReason);
}

void Architecture::addCommand(const std::string& name, Instruction::Tag tag, const CommandAttributes& attributes) {
  enterInstruction(std::make_shared<Command>(mWordMap->get(name), tag, attributes), "command redefenition");
}

void Architecture::addDerictive(const std::string& name, Instruction::Tag tag) {
  enterInstruction(std::make_shared<Directive>(mWordMap->get(name), tag), "derictive redefenition");
}

void Architecture::addTerminatedDerictive(const std::string& name, Instruction::Tag tag,
                                          Instruction::Tag terminatingTag) {
  enterInstruction(std::make_shared<TerminatedDirective>(mWordMap->get(name), tag, terminatingTag),
                   "derictive redefenition");
}

// The overload without a null-termination flag makes the numeric form: ".long", 4 becomes an
// ExpressionInitMemoryDirective of width 4.
void Architecture::addInitMemoryDerictive(const std::string& name, int width) {
  enterInstruction(std::make_shared<ExpressionInitMemoryDirective>(mWordMap->get(name), width),
                   "derictive redefenition");
}

// The third argument alone selects the string form: ".string16", 2, true gives two-byte characters
// with a terminator.
void Architecture::addInitMemoryDerictive(const std::string& name, int width, bool nullTerminated) {
  enterInstruction(std::make_shared<StringInitMemoryDirective>(mWordMap->get(name), width, nullTerminated),
                   "derictive redefenition");
}

// Assignment replaces an earlier type of the same word without a check, unlike enterInstruction().
void Architecture::addSymbolType(const std::string& name, SymbolType type) {
  symbolType[mWordMap->get(name)] = type;
}

void Architecture::addSectionType(const std::string& name, SectionType type) {
  sectionType[mWordMap->get(name)] = type;
}

// Both maps share one object. Replacement works per map: after A with number 3 and then B with
// number 3, number 3 finds B, while the name A still finds the old register.
void Architecture::addRegister(const std::string& name, uint32_t number) {
  auto reg = std::make_shared<ArchRegister>(mWordMap->get(name), number);
  regName[reg->name()] = reg;
  regNumber[number] = reg;
}

// The table keeps ownership; callers get a plain pointer that must not outlive this object. The
// transparent comparator allows the search with a bare Word, without building a shared pointer.
const Instruction* Architecture::getInstruction(const Word& name) const {
  auto it = instrTab.find(name);
  return it == instrTab.end() ? nullptr : it->second.get();
}

// The cast relies on isCommand() being true just for Command objects, so a new Instruction
// subclass must keep to that.
const Command* Architecture::commandEntry(const Word& name) const {
  const Instruction* instruction = getInstruction(name);
  return instruction != nullptr && instruction->isCommand() ? static_cast<const Command*>(instruction) : nullptr;
}

std::vector<const Command*> Architecture::commands() const {
  std::vector<const Command*> list;
  for (const auto& entry : instrTab)
    if (entry.second->isCommand()) list.push_back(static_cast<const Command*>(entry.second.get()));
  return list;
}

// stUNKNOWN means the word is not in the table; "@notype" is a known word and gives stNONE, so the
// two results must be kept apart.
SymbolType Architecture::getSymbolType(const Word& name) const {
  auto it = symbolType.find(name);
  return it == symbolType.end() ? SymbolType::stUNKNOWN : it->second;
}

// Expects the word without its "@": "nobits" is found, "@nobits" gives stUNKNOWN.
SectionType Architecture::getSectionType(const Word& name) const {
  auto it = sectionType.find(name);
  return it == sectionType.end() ? SectionType::stUNKNOWN : it->second;
}

const ArchRegister* Architecture::getRegister(const Word& name) const {
  auto it = regName.find(name);
  return it == regName.end() ? nullptr : it->second.get();
}

// Uses find() because operator[] would insert a null entry for an unknown number and is not
// available on a const map.
const ArchRegister* Architecture::getRegister(uint32_t number) const {
  auto it = regNumber.find(number);
  return it == regNumber.end() ? nullptr : it->second.get();
}

}  // namespace qvas
