// The global symbol table: resolution of repeated names by bind and COMMON
// size, the undefined/weak counters, value versions and PROVIDE entries.
#include <gtest/gtest.h>

#include <vector>

#include "objmodel_support.h"
#include "qvld_elfobject.h"

namespace {

using namespace qvld;

// Enters symbols into a global symbol table as if they came from several object files, and checks
// which one the entry keeps, the two counters and the stored values. elfSymbol makes an ELF symbol
// from a bind, a state and a size; enter adds a sequence of them under the name "x", one per
// object, so the winner can be told by its object. The later tests call the table directly for
// rejected binds, lookups, value versions and PROVIDE entries.
enum State { U, C, D };  // undefined, COMMON, defined

// One symbol of a resolution case. In the table below, size is nonzero only for COMMON, where it
// decides between two candidates.
struct Add {
  uint8_t bind;
  State state;
  uint64_t size;
};

GElf_Sym elfSymbol(const Add& add, int object) {
  GElf_Sym s{};
  s.st_info = GELF_ST_INFO(add.bind, STT_NOTYPE);
  // ELF section indexes: 0 is SHN_UNDEF, 0xFFF2 is SHN_COMMON, and 1 stands for an ordinary
  // section.
  s.st_shndx = add.state == U ? 0 : add.state == C ? 0xFFF2 : 1;
  // For COMMON, ELF keeps the alignment in st_value, here 4. Otherwise the value reveals its
  // object: object 2 gives 0x20.
  s.st_value = add.state == C ? 4 : 0x10 * object;
  s.st_size = add.size;
  return s;
}

class GlobalSymtabTest : public testing::Test {
protected:
  // Four objects limit a case to four adds, since enter uses the add's position as an index into
  // them.
  GlobalSymtabTest() {
    for (int i = 0; i < 4; ++i)
      objects.push_back(std::make_unique<ElfObject>(nullptr, "o" + std::to_string(i), symtab, &words));
  }

  // Enters the adds of "x" from objects 0, 1, ... in order; the last result.
  SymbolSPtr enter(const std::vector<Add>& adds, bool* lastOk) {
    // Each add overwrites lastOk, so only the outcome of the final one is visible. With no adds
    // the result is null and lastOk stays untouched.
    SymbolSPtr last;
    for (size_t i = 0; i < adds.size(); ++i)
      last = symtab->addSymbol(words.get("x"), loc, objects[i].get(), words.get(".text"), elfSymbol(adds[i], i), lastOk);
    return last;
  }

  // Declaration order matters: symtab takes the address of words, and the objects, which are given
  // both, are destroyed first.
  qv::WordMap words;
  LocationSPtr loc = std::make_shared<qv::Location>("o.o");
  GlobalSymtabSPtr symtab = std::make_shared<GlobalSymtab>(&words);
  std::vector<std::unique_ptr<ElfObject>> objects;
};

TEST_F(GlobalSymtabTest, ResolutionTable) {
  const uint8_t G = STB_GLOBAL, W = STB_WEAK;
  struct Case {
    const char* what;
    std::vector<Add> adds;
    int winner;  // object whose symbol the entry holds
    uint8_t bind;
    // Expected guSymbolCount and wdSymbolCount: entries still undefined, and entries whose
    // definition is only weak.
    int gu, wd;
    bool lastOk;
  };
  // The winner is an index into adds. "COMMON 8, then 4" keeps object 0 because the later size is
  // smaller, while in "COMMONs, then definition" object 2 wins although its size is 0.
  const Case cases[] = {
      {"reference, then definition", {{G, U, 0}, {G, D, 0}}, 1, G, 0, 0, true},
      {"COMMON 4, then 8", {{G, C, 4}, {G, C, 8}}, 1, G, 0, 0, true},
      {"COMMON 8, then 4", {{G, C, 8}, {G, C, 4}}, 0, G, 0, 0, true},
      {"COMMONs, then definition", {{G, C, 8}, {G, C, 4}, {G, D, 0}}, 2, G, 0, 0, true},
      {"definition, then COMMON", {{G, D, 0}, {G, C, 8}}, 0, G, 0, 0, true},
      {"weak, then global definition", {{W, D, 0}, {G, D, 0}}, 1, G, 0, 0, true},
      {"global, then weak definition", {{G, D, 0}, {W, D, 0}}, 0, G, 0, 0, true},
      {"two weak definitions", {{W, D, 0}, {W, D, 0}}, 0, W, 0, 1, true},
      {"two global definitions", {{G, D, 0}, {G, D, 0}}, 0, G, 0, 0, false},
      // Weakly defined now: it counts as such, so an archive member's
      // definition is still loaded and wins.
      {"reference, then weak definition", {{G, U, 0}, {W, D, 0}}, 1, W, 0, 1, true},
      {"reference, weak, then global definition", {{G, U, 0}, {W, D, 0}, {G, D, 0}}, 2, G, 0, 0, true},
      {"reference, then weak COMMON", {{G, U, 0}, {W, C, 4}}, 0, G, 1, 0, true},
      // A weak reference resolves like a global one.
      {"weak reference, then definition", {{W, U, 0}, {G, D, 0}}, 1, G, 0, 0, true},
      {"weak reference, then COMMON", {{W, U, 0}, {G, C, 4}}, 1, G, 0, 0, true},
      {"weak reference, then weak definition", {{W, U, 0}, {W, D, 0}}, 1, W, 0, 1, true},
      {"weak reference, then weak COMMON", {{W, U, 0}, {W, C, 4}}, 0, W, 1, 0, true},
      {"weak, then global reference", {{W, U, 0}, {G, U, 0}}, 1, G, 1, 0, true},
      {"weak COMMON keeps everything", {{W, C, 4}, {G, D, 0}}, 0, W, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs an empty table; otherwise the "x" of the row before would take part in the
    // resolution and in the counts.
    symtab = std::make_shared<GlobalSymtab>(&words);
    bool ok = false;
    SymbolSPtr entry = enter(c.adds, &ok);
    // Holds for the duplicate global definition too: that add reports failure through ok but still
    // returns the entry, which keeps the first definition.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, symtab->getExistingSymbol("x"));
    EXPECT_EQ(entry->elfObject(), objects[c.winner].get());
    EXPECT_EQ(entry->bind(), c.bind);
    // Taking over another object's symbol replaces the value and does not stack a second version.
    EXPECT_EQ(entry->valueCount(), 1u);
    EXPECT_EQ(symtab->guSymbolCount(), c.gu);
    EXPECT_EQ(symtab->wdSymbolCount(), c.wd);
    EXPECT_EQ(ok, c.lastOk);
  }
}

TEST_F(GlobalSymtabTest, UnexpectedBindsFailWithoutEntry) {
  bool ok = true;
  enter({{STB_GLOBAL, D, 0}}, &ok);
  GElf_Sym local = elfSymbol({STB_LOCAL, D, 0}, 1);
  // Unlike a duplicate definition, a local bind meeting an existing entry returns null.
  EXPECT_EQ(symtab->addSymbol(words.get("x"), loc, objects[1].get(), words.get(".text"), local, &ok), nullptr);
  EXPECT_FALSE(ok);

  // An existing entry of another bind.
  symtab->addSymbol(words.get("y"), loc, objects[0].get(), words.get(".text"), local, &ok);
  // The first symbol of a name is accepted even with a local bind; the clash shows only when the
  // global one arrives next.
  EXPECT_TRUE(ok);
  GElf_Sym global = elfSymbol({STB_GLOBAL, D, 0}, 1);
  EXPECT_EQ(symtab->addSymbol(words.get("y"), loc, objects[1].get(), words.get(".text"), global, &ok), nullptr);
  EXPECT_FALSE(ok);
}

TEST_F(GlobalSymtabTest, CountersAndSearchTest) {
  bool ok = false;
  EXPECT_FALSE(symtab->isGUOrWDSymbolFound());
  symtab->addSymbol("u", loc, objects[0].get(), ".text", elfSymbol({STB_GLOBAL, U, 0}, 0), &ok);
  symtab->addSymbol("w", loc, objects[0].get(), ".text", elfSymbol({STB_WEAK, D, 0}, 0), &ok);
  symtab->addSymbol("d", loc, objects[0].get(), ".text", elfSymbol({STB_GLOBAL, D, 0}, 0), &ok);
  EXPECT_TRUE(symtab->isGUOrWDSymbolFound());
  EXPECT_TRUE(symtab->isGUOrWDSymbolFound("u"));
  // Found although it is defined, because a weak definition counts as one that may still be
  // replaced.
  EXPECT_TRUE(symtab->isGUOrWDSymbolFound("w"));
  EXPECT_FALSE(symtab->isGUOrWDSymbolFound("d"));
  EXPECT_FALSE(symtab->isGUOrWDSymbolFound("absent"));
  EXPECT_EQ(symtab->getExistingSymbol("absent"), nullptr);
  EXPECT_FALSE(words.exist("absent"));  // a lookup interns nothing

  SymbolSPtr dot = symtab->getWithAddSymbol(".");
  // "u" was the only undefined entry; creating "." adds an undefined global without an object and
  // makes it two. Asking again returns the same entry.
  EXPECT_EQ(symtab->guSymbolCount(), 2);
  EXPECT_EQ(dot, symtab->getWithAddSymbol("."));
  EXPECT_EQ(dot->bind(), STB_GLOBAL);
  EXPECT_EQ(dot->elfObject(), nullptr);

  // Iteration follows creation order.
  std::string names;
  for (auto it = symtab->cbegin(); it != symtab->cend(); ++it) names += it->first->lexeme();
  // Sorted order would put '.' first, so this result does tell creation order apart from it.
  EXPECT_EQ(names, "uwd.");
}

TEST_F(GlobalSymtabTest, ValueVersions) {
  objmodel::Trees t;
  bool ok = false;
  SymbolSPtr x = enter({{STB_GLOBAL, D, 0}}, &ok);
  // The address from the object file is stored as an expression too: a number node in hexadecimal
  // view, tied to the symbol's section.
  auto initial = std::dynamic_pointer_cast<ENNode>(x->value()->expression()->expressionNode());
  ASSERT_NE(initial, nullptr);
  EXPECT_EQ(initial->section()->lexeme(), ".text");
  EXPECT_EQ(initial->view(), cvHEXADECIMAL);
  EXPECT_EQ(x->value()->expression()->location(), loc);

  // SIZE_MAX as the last argument appends a version. The object's own value is version 0, so two
  // appends give three versions and a current index of 2.
  EXPECT_TRUE(x->setValue(t.expr(t.num(1)), t.abs, false, SIZE_MAX));
  EXPECT_TRUE(x->setValue(t.expr(t.num(2)), t.abs, true, SIZE_MAX));
  EXPECT_EQ(x->valueCount(), 3u);
  EXPECT_EQ(x->currentValueIndex(), 2u);
  EXPECT_EQ(x->value()->shndx(), kShndxScript);
  EXPECT_TRUE(x->value()->hidden());
  // Gives version 1 a count to lose: overwriting it in place below must bring refCount back to 0.
  x->value(1)->incRefCount(2);
  EXPECT_TRUE(x->setValue(t.expr(t.num(3)), t.abs, false, 1));
  EXPECT_EQ(x->value(1)->refCount(), 0u);
  // Versions 0 to 2 exist, so index 3 is refused and nothing is appended, even though it would be
  // the next free one.
  EXPECT_FALSE(x->setValue(t.expr(t.num(4)), t.abs, false, 3));
  EXPECT_EQ(x->value(3), nullptr);

  GElf_Sym other = elfSymbol({STB_GLOBAL, D, 0}, 2);
  // Replacing the symbol drops the script versions along with the old object value, leaving a
  // single version from object 2, whose value is 0x10 * 2.
  x->replace(loc, objects[2].get(), words.get(".data"), other);
  EXPECT_EQ(x->valueCount(), 1u);
  EXPECT_EQ(x->value(1), nullptr);
  EXPECT_EQ(x->value(SIZE_MAX)->inclSection()->lexeme(), ".data");
  EXPECT_EQ(x->initialValue(), 0x20u);
}

TEST_F(GlobalSymtabTest, ProvideEntries) {
  objmodel::Trees t;
  symtab->addProvideSymbol("p", t.expr(t.num(1)), t.abs, false);
  symtab->addProvideSymbol("p", t.expr(t.num(2)), t.abs, true);
  SymbolSPtr p = symtab->getExistingProvideSymbol("p");
  ASSERT_NE(p, nullptr);
  // No object supplies a value here, so the first PROVIDE is itself version 0 and the second makes
  // two, where the same calls on "x" above gave three.
  EXPECT_EQ(p->valueCount(), 2u);
  EXPECT_EQ(p->currentValueIndex(), 1u);
  EXPECT_TRUE(p->value()->hidden());
  EXPECT_EQ(p->value(0)->shndx(), kShndxScript);
  EXPECT_EQ(symtab->getExistingSymbol("p"), nullptr);  // the PROVIDE table is apart
  EXPECT_EQ(symtab->cbegin(), symtab->cend());
}

}  // namespace
