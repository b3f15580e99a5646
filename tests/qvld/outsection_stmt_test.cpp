// What an output-section statement knows of the input sections its
// input-section statements matched: their flags, and the -v listing.
#include <gtest/gtest.h>

#include <regex>

#include "objmodel_support.h"
#include "qvld_inputfile.h"
#include "qvld_statement.h"
#include "script_harness.h"

#ifdef QV_AS_PATH

namespace {

using namespace qvld;

// Loads an assembled object through InputFile, builds an output-section statement by hand around
// two of its sections, and checks the combined flags and the printed listing. The section numbers
// come from a separate raw reading of the same file, so they do not rest on the loader. Each child
// statement is filled first and then moved into out, after which the local pointer is empty.
TEST(OutSectionStmt, FlagsAndMatchedSections) {
  const std::string dir = qv_test::makeTempDir("qvld_stmt_");
  qv::WordMap words;
  auto symtab = std::make_shared<GlobalSymtab>(&words);
  InputFile file(objmodel::assemble(dir, "main"));
  ASSERT_TRUE(file.openFile());
  ElfObject* object = file.load(0, symtab, &words);
  ASSERT_NE(object, nullptr);
  objmodel::Elf32File raw(file.getLocation());
  const uint16_t data = raw.index(".data"), text = raw.index(".text");

  OutSectionStmt out(nullptr, false);
  out.setName(words.get(".all"));
  EXPECT_EQ(out.flags(), 0u);
  auto matching = std::make_unique<InSectionStmt>(words.get("*"));
  matching->appendStatement(std::make_unique<WordStmt>(words.get(".data")));
  matching->appendInSectionLocation(std::make_unique<InSectionLocation>(object, data));
  matching->appendInSectionLocation(std::make_unique<InSectionLocation>(object, text));
  auto unmatched = std::make_unique<InSectionStmt>(words.get("none.o"));
  unmatched->appendStatement(std::make_unique<WordStmt>(words.get(".text")));
  out.appendStatement(std::move(matching));
  out.appendStatement(std::move(unmatched));
  // The flags are the union over the matched sections: .data brings SHF_WRITE and SHF_ALLOC, .text
  // brings SHF_ALLOC and SHF_EXECINSTR. The statement for none.o has no locations and adds
  // nothing.
  EXPECT_EQ(out.flags(), uint64_t(SHF_WRITE | SHF_ALLOC | SHF_EXECINSTR));

  qvld_test::CoutCapture listing;
  out.print(0);
  const std::string text_ = listing.text();
  std::ostringstream pointer;
  // The listing prints the address of the object, which differs from run to run, so the expected
  // text is built from the same pointer.
  pointer << static_cast<const void*>(object);
  const std::string location = file.getLocation();
  const std::string expected = "    * (\n"
                               "      .data\n"
                               "        Input sections:\n"
                               "          elfObject: " + pointer.str() + ": " + location + "; index = " +
                               std::to_string(data) + ": .data\n"
                               "          elfObject: " + pointer.str() + ": " + location + "; index = " +
                               std::to_string(text) + ": .text\n"
                               "    )\n"
                               "    none.o (\n"
                               "      .text\n"
                               "    )\n";
  // A substring search, because print also writes text around the two statements that this test
  // does not fix.
  EXPECT_NE(text_.find(expected), std::string::npos) << text_;
}

}  // namespace

#endif  // QV_AS_PATH
