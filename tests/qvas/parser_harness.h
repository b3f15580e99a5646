// A compilation unit with a small test target, and a parser that exposes its
// state, for tests that run the parser over short sources.
//
//   ParserHarness h;
//   h.parse("x: expr x + 1\n");
//   h.expressions()        // {"x+1"}
//   h.messages()           // "t.s:1:4: error: ..." lines, sorted
//
// The test target adds commands that drive the parser's hooks directly:
//   expr E         parses the expression E and records it
//   set N, E       gives symbol N the definition E (as .set does)
//   emit K         appends K bytes to the current section
//   block A        opens a new data block aligned to A
//   section NAME   makes the section NAME current
//   check ...      checkAndMovenPast(',') and records the look-ahead after it
//   string X, symbol X   isNotString / isNotSymbol on X
//   nop            a plain command: the base parser rejects it
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qvas_architecture.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_expression.h"
#include "qvas_helpers.h"
#include "qvas_options.h"
#include "qvas_parser.h"
#include "qvas_section.h"
#include "qvas_symbol.h"
#include "qv_test_support.h"
#include "file_names_support.h"

namespace qvas_test {

using namespace qvas;

class TestArchitecture : public Architecture {
public:
  explicit TestArchitecture(qv::WordMap* words) : Architecture(words) { init(); }

protected:
  void initCommandTable() override {
    Architecture::initCommandTable();
    for (const char* name : {"nop", "expr", "set", "emit", "block", "section", "check", "string", "symbol"})
      addCommand(name, Instruction::CMD_ARG0, CommandAttributes(1, 0));
  }
};

class TestParser : public Parser {
public:
  using Parser::Parser;
  using Parser::mAbsSection;
  using Parser::mCurSection;

  // Hooks the test commands in; "nop" and "complete" go to the base.
  bool handleTestCommands = true;
  std::vector<std::unique_ptr<Expression>> parsed;  // by "expr"; null after a syntax error
  std::vector<const Section*> parsedIn;              // the section each stood in
  std::vector<std::string> lookAfter;                // by "check", "string", "symbol"

protected:
  void parseCommand(const Command* command, qv::LocationSPtr location) override {
    const std::string name = command->asString();
    if (!handleTestCommands || name == "nop" || name == "complete") {
      Parser::parseCommand(command, location);
    } else if (name == "expr") {
      parsed.push_back(parseExpression());
      parsedIn.push_back(mCurSection);
      finishLine(parsed.back() != nullptr);
    } else if (name == "set") {
      auto symbol = mCuData->symtab->getSymbol(std::static_pointer_cast<IdToken>(mLook)->word());
      move();
      move();  // the comma
      auto value = parseExpression();
      if (value) symbol->setValue(std::move(value));
      finishLine(true);
    } else if (name == "emit") {
      mCurSection->addFiller(static_cast<uint32_t>(std::static_pointer_cast<NumberToken>(mLook)->value()), 1, nullptr);
      move();
      finishLine(true);
    } else if (name == "block") {
      mCurSection->setAlignment(static_cast<uint32_t>(std::static_pointer_cast<NumberToken>(mLook)->value()), 0,
                                nullptr);
      move();
      finishLine(true);
    } else if (name == "check") {
      checkAndMovenPast(',', "comma");
      lookAfter.push_back(mLook->asString());
      move('\n');
    } else if (name == "string") {
      lookAfter.push_back(isNotString() ? "not a string" : "string");
      move('\n');
    } else if (name == "symbol") {
      lookAfter.push_back(isNotSymbol() ? "not a symbol" : "symbol");
      move('\n');
    } else if (name == "section") {
      mCurSection = mCuData->sectab->get(std::static_pointer_cast<IdToken>(mLook)->word());
      move();
      finishLine(true);
    }
  }

private:
  void finishLine(bool check) {
    if (check)
      isNewLine();
    else
      move('\n');
  }
};

class ParserHarness {
public:
  ParserHarness() {
    qvas_test::startFileNames();
    unit.arch = std::make_unique<TestArchitecture>(&unit.wordMap);
    auto loc = std::make_shared<qv::Location>();
    AddSection(*unit.sectab, nullptr, unit.messageList, loc, word("*ABS*"), SectionType::stABS, sfN, 0);
    AddSection(*unit.sectab, nullptr, unit.messageList, loc, word("*COMMON*"), SectionType::stCOMMON, sfN, 0);
    AddSection(*unit.sectab, unit.symtab.get(), unit.messageList, loc, word(".text"), SectionType::stPROGBITS,
               sfA | sfE, 0);
    AddSection(*unit.sectab, unit.symtab.get(), unit.messageList, loc, word(".data"), SectionType::stPROGBITS,
               sfA | sfW, 0);
    AddSection(*unit.sectab, unit.symtab.get(), unit.messageList, loc, word(".bss"), SectionType::stNOBITS,
               sfA | sfW, 0);
    parser = std::make_unique<TestParser>(&options, &unit);
  }

  // Writes `text` to a file of that name in the test's temporary directory
  // and returns its path.
  static std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = dir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Parses `text` as the main file "t.s".
  void parse(const std::string& text) {
    options.inputFileName = writeFile("t.s", text);
    parser->parse();
  }

  // The messages as qv-as prints them, with the temporary directory cut
  // out of the file names.
  std::string messages() const {
    std::ostringstream out;
    unit.messageList.print(out);
    return qv_test::withoutPrefix(out.str(), dir());
  }

  // The texts of the expressions recorded by "expr"; "<null>" for a failed parse.
  std::vector<std::string> expressions() const {
    std::vector<std::string> texts;
    for (const auto& e : parser->parsed) {
      std::ostringstream out;
      if (e)
        e->print(out);
      else
        out << "<null>";
      texts.push_back(out.str());
    }
    return texts;
  }

  qv::WordSPtr word(const std::string& text) { return unit.wordMap.get(text); }
  Section* section(const std::string& name) { return unit.sectab->get(word(name)); }
  Symbol* symbol(const std::string& name) { return unit.symtab->getExistingSymbol(word(name)); }

  // Forms the sections and returns the listing lines of section `name`.
  std::string listing(const std::string& name) {
    EXPECT_TRUE(unit.sectab->form());
    std::ostringstream out;
    out << *section(name);
    return out.str();
  }

  static std::string dir() {
    static const std::string path = qv_test::makeTempDir("qvas_parser_");
    return path;
  }

  Options options;
  CompilationUnitData unit;
  std::unique_ptr<TestParser> parser;
};

// A source, the listing of one section after it is parsed and the messages.
struct ListingCase {
  std::string source;
  std::string listing;
  std::string messages;
};

inline void expectListing(const ListingCase& c, const std::string& sectionName = ".text") {
  ParserHarness h;
  h.parse(c.source);
  EXPECT_EQ(h.messages(), c.messages) << c.source;
  EXPECT_EQ(h.listing(sectionName), c.listing) << c.source;
}

}  // namespace qvas_test
