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
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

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

class NullBuffer : public std::streambuf {
protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Points std::cout and std::cerr at a null buffer while it lives.
class Silence {
public:
  Silence() : mOut(std::cout.rdbuf(&mNull)), mErr(std::cerr.rdbuf(&mNull)) {}
  ~Silence() {
    std::cout.rdbuf(mOut);
    std::cerr.rdbuf(mErr);
  }

private:
  NullBuffer mNull;
  std::streambuf* mOut;
  std::streambuf* mErr;
};

std::string gWorkDir;

void removeWorkDir() {
  if (gWorkDir.empty()) return;
  std::remove((gWorkDir + "/fuzz_inc.ld").c_str());
  rmdir(gWorkDir.c_str());
}

const std::string& workDir() {
  if (gWorkDir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qvld-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror("qvld fuzz: mkdtemp");
      std::abort();
    }
    gWorkDir = pattern;
    std::atexit(removeWorkDir);
    std::ofstream out(gWorkDir + "/fuzz_inc.ld", std::ios::binary);
    out << kIncludedText;
    if (!out) std::abort();
  }
  return gWorkDir;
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
    Silence silence;
    parseAndCalculate(text, true);
    parseAndCalculate(text, false);
  }
  // Each run adds its file names to the process-wide table; starting every
  // run from an empty table keeps runs independent and memory flat.
  qv::FileNameVector::get().clear();
  return 0;
}
