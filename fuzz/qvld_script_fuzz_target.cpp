// libFuzzer entry point: parses arbitrary text as an in-memory linker script,
// prints the settings listing to a null stream, and calculates every parsed
// expression over empty tables, once in constant-only mode and once not.
//
//   input bytes  ->  Parser::parse(settings, text)  ->  Settings::print
//                ->  ExpressionCalculator::calculate(each expression)
//
// The search path holds a private directory with "fuzz_inc.ld", so that
// scripts saying  INCLUDE fuzz_inc.ld  reach a real included file. An empty
// input is skipped: an empty text means "read the script file".
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "qv_fuzz_support.h"
#include "qv_location.h"
#include "qvld_expression_calculator.h"
#include "qvld_parser.h"
#include "qvld_settings.h"
#include "qvld_statement.h"

namespace {

const char kIncludedText[] =
    "/* included by the fuzz inputs */\n"
    "inc_sym = 0x100;\n"
    "MEMORY { inc (rx) : ORIGIN = 0, LENGTH = 1K }\n";

// The private directory, made once with the included script in it.
const std::string& workDir() {
  static const std::string& dir = qv_fuzz::workDir("qvld-fuzz");
  static const bool ready = qv_fuzz::writeFile(dir + "/fuzz_inc.ld", kIncludedText, sizeof kIncludedText - 1);
  if (!ready) std::abort();
  return dir;
}

// Every expression of the statement tree below `statement`.
void collectExpressions(const qvld::Statement& statement, std::vector<qvld::ExpressionSPtr>& out) {
  using namespace qvld;
  if (auto* a = dynamic_cast<const AssignmentStmt*>(&statement)) out.push_back(a->value());
  if (auto* e = dynamic_cast<const ExprStmt*>(&statement)) out.push_back(e->expr());
  if (auto* m = dynamic_cast<const MemoryRegionStmt*>(&statement)) out.insert(out.end(), {m->origin(), m->length()});
  if (auto* p = dynamic_cast<const PHDRSStmt*>(&statement)) out.insert(out.end(), {p->type(), p->lma(), p->flags()});
  if (auto* o = dynamic_cast<const OutSectionStmt*>(&statement))
    out.insert(out.end(), {o->vma(), o->lma(), o->align(), o->subAlign(), o->fill()});
  if (auto* block = dynamic_cast<const BlockStmt*>(&statement))
    for (const auto& child : *block) collectExpressions(*child, out);
}

void parseAndCalculate(const std::string& text, bool isOnlyConstantExpression) {
  qvld::Settings settings;
  settings.mPathName.emplace_back(workDir(), true);
  qvld::Parser parser;
  parser.parse(&settings, text);
  if (isOnlyConstantExpression) {
    settings.print();
    std::cout << std::dec << std::nouppercase << std::setfill(' ');
  }
  std::vector<qvld::ExpressionSPtr> expressions;
  collectExpressions(settings.mProgStmt, expressions);
  auto symtab = std::make_shared<qvld::GlobalSymtab>(&settings.mWordMap);
  qvld::ExpressionCalculator calculator(symtab, settings.mWordMap.get("*ABS*"), &settings.mPHdrs,
                                        &settings.mMemoryMap, &settings.mOutSectionMap, isOnlyConstantExpression);
  for (const auto& expression : expressions) calculator.calculate(expression.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    qv_fuzz::Silence silence;
    parseAndCalculate(text, true);
    parseAndCalculate(text, false);
  }
  // Each run adds its file names to the process-wide table; starting every
  // run from an empty table keeps runs independent and memory flat.
  qv::FileNameVector::get().clear();
  return 0;
}
