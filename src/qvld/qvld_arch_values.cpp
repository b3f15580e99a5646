// Final values: object symbols become addresses, script symbols are computed
// (a value relative to an output section gets that section's VMA once), data
// statements and fills are computed, then ASSERT and DEBUG run.
//
//   SECTIONS { .data 0x200 : { *(.data) z = .; } .end : { LONG(z) } }
//
// with 0x10 bytes of .data gives z = 0x210 and the LONG the bytes 10 02 00 00.
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "qv_assert.h"
#include "qvld_arch_code_gen.h"

namespace qvld {

bool ArchCodeGen::recalculateObjectSymbolValues() {
  for (OutSectionStmt* stmt : outSectionStatements()) {
    OutSecFullDataSPtr osfd = outSection(stmt);
    if (!osfd) continue;
    for (auto piece = osfd->cbegin(); piece != osfd->cend(); ++piece) {
      auto osid = std::dynamic_pointer_cast<OutSecImplicitData>(*piece);
      if (osid && !recalculatePieceSymbols(osid, osfd->vma())) return false;
    }
  }
  resolveProvidedReferences();
  for (Symbol* symbol : mGlobalSymtab->symbols())
    if (!finishGlobalSymbol(symbol)) return false;
  return true;
}

// One pass over an object's symbols, made on the first of its pieces:
// scanning the whole list for each piece cost a large link dearly.
// The positions lie in one array, section after section, so that an object
// of many sections costs no array per section.
ArchCodeGen::SymbolPositions ArchCodeGen::symbolsDefinedIn(ElfObject* object, uint64_t sectionIndex) {
  auto found = mSymbolsBySection.find(object);
  if (found == mSymbolsBySection.end()) {
    const size_t sections = object->e_shnum();
    auto sectionOf = [&](size_t i) -> size_t {
      const Symbol* symbol = object->mSymtab[i];
      return symbol && symbol->elfObject() == object ? symbol->value(0)->shndx() : sections;
    };
    SymbolsBySection table;
    table.first.assign(sections + 1, 0);
    for (size_t i = 1; i < object->mSymtab.size(); ++i)
      if (sectionOf(i) < sections) ++table.first[sectionOf(i) + 1];
    for (size_t s = 0; s < sections; ++s) table.first[s + 1] += table.first[s];
    table.symbols.resize(table.first[sections]);
    std::vector<uint32_t> next(table.first.begin(), table.first.end() - 1);
    for (size_t i = 1; i < object->mSymtab.size(); ++i)
      if (sectionOf(i) < sections) table.symbols[next[sectionOf(i)]++] = static_cast<uint32_t>(i);
    found = mSymbolsBySection.emplace(object, std::move(table)).first;
  }
  const SymbolsBySection& table = found->second;
  if (sectionIndex + 1 >= table.first.size()) return {nullptr, nullptr};
  const uint32_t* all = table.symbols.data();
  return {all + table.first[sectionIndex], all + table.first[sectionIndex + 1]};
}

// An object's symbols (their first version: a number) become addresses.
bool ArchCodeGen::recalculatePieceSymbols(const OutSecImplicitDataSPtr& osid, uint64_t vma) {
  ElfObject* object = osid->elfObject();
  for (uint32_t i : symbolsDefinedIn(object, osid->index())) {
    Value* value = object->mSymtab[i]->value(0);
    if (value->isFinalAddress()) continue;  // a symbol of a piece entered twice
    bool ok = true;
    const uint64_t address = recalculateObjectSymbolValue(osid, static_cast<uint64_t>(value->number()), vma, &ok);
    if (!ok) {
      error(osid->lastError());
      return false;
    }
    value->setAddress(address, mAbsWord, true);
    value->setFinalAddress();
  }
  return true;
}

// An object's reference to a name that only PROVIDE defines takes the
// provided value, as a script reference does.
void ArchCodeGen::resolveProvidedReferences() {
  for (Symbol* symbol : mGlobalSymtab->symbols()) {
    Value* value = symbol->value();
    if (value->shndx() != kShndxUndef) continue;
    SymbolSPtr provided = mGlobalSymtab->getExistingProvideSymbol(symbol->name());
    if (!provided) continue;
    for (size_t i = 0; i < provided->valueCount(); ++i) {
      const Value* candidate = provided->value(i);
      if (candidate->shndx() == kShndxUndef || !candidate->expression()) continue;
      value->set(candidate->expression(), candidate->inclSection(), candidate->hidden(), candidate->shndx());
      break;
    }
  }
}

// A value not final yet: a script's expression, or an object's number that
// no placed piece made an address (absolute, or in a section left out).
bool ArchCodeGen::finishGlobalSymbol(Symbol* symbol) {
  if (symbol == mLocationCounter.get()) return true;
  Value* value = symbol->value();
  if (value->shndx() == kShndxUndef || !value->hasValue() || value->isFinalAddress()) return true;
  uint64_t result = 0;
  WordSPtr numberSection;
  bool isAddress = false;
  if (value->isNumber()) {
    result = static_cast<uint64_t>(value->number());
    numberSection = value->inclSection();
    isAddress = value->isNumberAddress();
  } else {
    if (!eval_expr(value->expression(), false, &result, value->inclSection())) return false;
    auto number = ENode::as<ENNode>(value->expression()->expressionNode());
    QV_ASSERT(number, "calculated expression is not a number");
    numberSection = number->section();
    isAddress = number->isAddress();
  }
  // Only a plain number is taken relative to the section the assignment is
  // written in; an address (ADDR, ABSOLUTE, a symbol's) stays as it is.
  const bool absolute = !numberSection || numberSection == mAbsWord;
  const WordSPtr& section = absolute && !isAddress && value->inclSection() ? value->inclSection() : numberSection;
  if (value->shndx() == kShndxScript) mScriptSymbolSection[symbol] = section ? section : mAbsWord;
  const bool relative = section && section != mAbsWord;
  if (relative) {
    OutSecFullDataSPtr osfd = mOutSectionMap.get(section, 0);
    if (osfd) result += osfd->vma();
  }
  value->setAddress(result, mAbsWord, isAddress || relative);
  return true;
}

bool ArchCodeGen::calculateScriptExpressions() {
  for (OutSectionStmt* stmt : outSectionStatements()) {
    OutSecFullDataSPtr osfd = outSection(stmt);
    if (!osfd) continue;
    // The section's fill, until a FILL statement sets the pattern of the
    // gaps after it.
    uint64_t fill = 0;
    if (stmt->fill() && !eval_abs_expr(stmt->fill(), false, &fill)) return false;
    auto change = osfd->fills().cbegin();
    auto takeFills = [&](const OutSecData* after) {
      for (; change != osfd->fills().cend() && change->after == after; ++change)
        if (!eval_abs_expr(change->fill, false, &fill, stmt->name())) return false;
      return true;
    };
    if (!takeFills(nullptr)) return false;
    for (auto piece = osfd->cbegin(); piece != osfd->cend(); ++piece) {
      if (auto data = std::dynamic_pointer_cast<OutSecExplicitData>(*piece)) {
        if (!eval_abs_expr(data->expression(), false, nullptr, stmt->name())) return false;
      } else if (auto gap = std::dynamic_pointer_cast<OutSecGapData>(*piece)) {
        gap->setFill(static_cast<uint32_t>(fill));
      }
      if (!takeFills(piece->get())) return false;
    }
  }
  return true;
}

bool ArchCodeGen::evalScriptOtherCommands(BlockStmt* block, const WordSPtr& section) {
  for (const StatementUPtr& child : *block) {
    if (auto expr = Statement::as<ExprStmt>(child.get())) {
      auto call = expr->expr() ? ENode::as<EFNode>(expr->expr()->expressionNode()) : nullptr;
      if (call && call->operation() == Token::TAG_FUNC_ASSERT && !eval_expr(expr->expr(), false, nullptr, section))
        return false;
    } else if (auto outSection = Statement::as<OutSectionStmt>(child.get())) {
      if (!evalScriptOtherCommands(outSection, outSection->name())) return false;
    } else if (auto cmd = Statement::as<CommandStmt>(child.get())) {
      if (cmd->tag() == Token::TAG_CMD_SECTIONS && !evalScriptOtherCommands(cmd)) return false;
      if (cmd->tag() == Token::TAG_CMD_DEBUG) std::cout << formatDebug(cmd, section) << std::flush;
    }
  }
  return true;
}

namespace {

char escaped(char c) {
  switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return 0;
  }
}

std::string formatValue(char form, uint64_t v) {
  char text[32];
  switch (form) {
    case 'u': std::snprintf(text, sizeof text, "%" PRIu64, v); break;
    case 'x': std::snprintf(text, sizeof text, "0x%" PRIx64, v); break;
    case 'X': std::snprintf(text, sizeof text, "0x%" PRIX64, v); break;
    case 'o': std::snprintf(text, sizeof text, "0%" PRIo64, v); break;
    default: std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(v)); break;
  }
  return text;
}

}  // namespace

// One DEBUG line: "sp=%x1" with 255 gives "sp=0xff".
std::string ArchCodeGen::formatDebug(CommandStmt* cmd, const WordSPtr& section) {
  QV_ASSERT(cmd->size() > 0 && Statement::as<WordStmt>(cmd->front().get()), "invalid argument for DEBUG command\n");
  std::vector<ExpressionSPtr> values;
  for (auto it = std::next(cmd->begin()); it != cmd->end(); ++it)
    if (auto expr = Statement::as<ExprStmt>(it->get())) values.push_back(expr->expr());

  const std::string& format = static_cast<WordStmt*>(cmd->front().get())->word()->lexeme();
  std::string out;
  bool inConversion = false;
  char form = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (inConversion) {
      if (c == 'd' || c == 'u' || c == 'x' || c == 'X' || c == 'o') {
        form = c;
        continue;
      }
      inConversion = false;
      if (c >= '0' && c <= '9') {
        const size_t n = static_cast<size_t>(c - '0');
        uint64_t v = 0;
        if (n == 0 || n > values.size() || !eval_expr(values[n - 1], false, &v, section))
          out += "???";
        else
          out += formatValue(form, v);
      } else if (c == '%' && form == 0) {
        out += '%';
      } else {
        out += '%';
        if (form) out += form;
        out += c;
      }
      continue;
    }
    if (c == '%') {
      inConversion = true;
      form = 0;
    } else if (c == '\\' && i + 1 < format.size()) {
      const char next = format[++i];
      if (next == '\\')
        out += '\\';
      else if (char control = escaped(next))
        out += control;
      else
        out += std::string("\\") + next;
    } else {
      out += c;
    }
  }
  if (inConversion) out += form ? std::string("%") + form : std::string("%");
  return out + "\n";
}

}  // namespace qvld
