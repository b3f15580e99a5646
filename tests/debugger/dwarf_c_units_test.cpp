// qv-dbg's places on a C program of five units (tests/fixtures/debugger/
// c_units: a header with a static function in two units, a header of
// another folder, #line, a function and a variable declared before their
// definition, an inlined static function whose address is also taken, a
// .bss array; two functions with a static local of one name, a function
// split into a hot and a cold part; two units named u.c in two folders),
// built by gcc at DWARF 2 to 5, -O0, -O1 and -O2, with function sections,
// and by clang at DWARF 4 and 5, -O0 and -O2 (DWARF 5 variables are indexes
// into .debug_addr, range lists indexes into .debug_rnglists). Every
// expected address comes from the image's symbol table (nm) or its DWARF
// as llvm-dwarfdump reads it. The compiler's assembly gets basic_block on
// every .loc, so that every row is a line record.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "dbg_image.h"
#include "dwarf_test_support.h"
#include "qvdbg_dwarf_tree_sections.h"
#include "qvdbg_interface.h"
#include "qvmodel_model.h"

namespace dwarf_test {
namespace {

std::string hexUpper(uint64_t value) {
  std::ostringstream text;
  text << std::hex << std::uppercase << value;
  return text.str();
}
std::string hexLower(uint64_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

struct Variant {
  const char* name;
  const char* compiler;
  const char* flags;
};

// Test names show the variant's name.
void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

const Variant kVariants[] = {
    {"gcc_dwarf2_O0", "gcc", "-gdwarf-2 -O0"}, {"gcc_dwarf3_O0", "gcc", "-gdwarf-3 -O0"},
    {"gcc_dwarf4_O0", "gcc", "-gdwarf-4 -O0"}, {"gcc_dwarf5_O0", "gcc", "-gdwarf-5 -O0"},
    {"gcc_dwarf2_O1", "gcc", "-gdwarf-2 -O1"}, {"gcc_dwarf3_O1", "gcc", "-gdwarf-3 -O1"},
    {"gcc_dwarf4_O1", "gcc", "-gdwarf-4 -O1"}, {"gcc_dwarf5_O1", "gcc", "-gdwarf-5 -O1"},
    {"clang_dwarf5_O0", "clang", "-gdwarf-5 -O0 -fno-addrsig"},
    {"gcc_dwarf4_O2", "gcc", "-gdwarf-4 -O2"}, {"gcc_dwarf5_O2", "gcc", "-gdwarf-5 -O2"},
    {"gcc_dwarf4_O0_sections", "gcc", "-gdwarf-4 -O0 -ffunction-sections"},
    {"gcc_dwarf5_O0_sections", "gcc", "-gdwarf-5 -O0 -ffunction-sections"},
    {"clang_dwarf4_O2", "clang", "-gdwarf-4 -O2 -fno-addrsig"},
    {"clang_dwarf5_O2", "clang", "-gdwarf-5 -O2 -fno-addrsig"},
};

// One row of a line table, as llvm-dwarfdump decodes it.
struct LineRow {
  size_t unit;  // 1-based, in table order (the units' order)
  std::string file;  // short name
  uint64_t line, address;
};

// One debugging information entry as llvm-dwarfdump prints it: its tag,
// its name (or its abstract origin's), its parent, and the text of each
// attribute (the lines of a list joined by newlines).
struct Entry {
  std::string tag, name;
  int parent = -1;
  std::map<std::string, std::string> attrs;

  bool has(const std::string& attr) const { return attrs.count(attr) != 0; }
  std::string attr(const std::string& attr) const {
    auto it = attrs.find(attr);
    return it == attrs.end() ? std::string() : it->second;
  }
  // The address in "(0x08049030)".
  uint64_t address(const std::string& attr) const {
    const std::string text = this->attr(attr);
    const size_t at = text.find("0x");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at), nullptr, 16);
  }
  // Its addresses: the [start, end) pairs of DW_AT_ranges, else low_pc to
  // high_pc; none without either.
  std::vector<std::pair<uint64_t, uint64_t>> ranges() const {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    if (has("DW_AT_ranges")) {
      std::istringstream lines(attr("DW_AT_ranges"));
      for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("[0x"), comma = line.find(", 0x");
        if (open == std::string::npos || comma == std::string::npos) continue;
        const uint64_t start = std::stoull(line.substr(open + 1), nullptr, 16);
        const uint64_t end = std::stoull(line.substr(comma + 2), nullptr, 16);
        if (end > start) out.push_back({start, end});
      }
    } else if (has("DW_AT_low_pc") && has("DW_AT_high_pc")) {
      out.push_back({address("DW_AT_low_pc"), address("DW_AT_high_pc")});
    }
    return out;
  }
};

// The fixture program built by one variant, with what nm and
// llvm-dwarfdump read from it.
class CUnitsImage {
 public:
  explicit CUnitsImage(const Variant& v) : dir_(qv_test::makeTempDir("qvdbg_cunits_")) {
    const std::string fixtures = std::string(QV_FIXTURES_DIR) + "/debugger/c_units/";
    std::string build = "cd '" + dir_ + "' && cp -r '" + fixtures + ".' . && for u in m g s x/u y/u; do " +
                        v.compiler + " -m32 " + v.flags + " -S $u.c -o $u.s && " +
                        "sed -i 's/^\\(\\s*\\.loc\\s[^#]*\\)/\\1 basic_block /' $u.s && " +
                        v.compiler + " -m32 " + v.flags + " -c $u.s -o $u.o || exit 1; done && " +
                        "ld -m elf_i386 -e 0 -o image m.o g.o s.o x/u.o y/u.o && echo built";
    log_ = qv_test::run(build + " 2>&1");
    built_ = log_.find("built") != std::string::npos;
    if (built_) ReadSymbols(), ReadLineTables(), ReadUnits(), ReadEntries();
  }
  bool built() const { return built_; }
  const std::string& log() const { return log_; }
  std::string path() const { return dir_ + "image"; }
  std::string dir() const { return dir_; }
  // Address of the nth symbol `name` in address order (m.o is linked
  // first, so its statics come first); false when there is none.
  bool symbol(const std::string& name, size_t nth, uint64_t* address) const {
    auto it = symbols_.find(name);
    if (it == symbols_.end() || nth >= it->second.size()) return false;
    *address = it->second[nth];
    return true;
  }
  size_t symbolCount(const std::string& name) const {
    auto it = symbols_.find(name);
    return it == symbols_.end() ? 0 : it->second.size();
  }
  const std::vector<LineRow>& rows() const { return rows_; }
  const std::vector<std::string>& unitNames() const { return unitNames_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void ReadSymbols() {
    std::istringstream nm(qv_test::run("nm -n '" + path() + "'"));
    for (std::string line; std::getline(nm, line);) {
      std::istringstream words(line);
      std::string address, kind, name;
      if (words >> address >> kind >> name) symbols_[name].push_back(std::stoull(address, nullptr, 16));
    }
  }
  void ReadLineTables() {
    std::istringstream dump(qv_test::run("llvm-dwarfdump --debug-line '" + path() + "'"));
    std::map<uint64_t, std::string> files;
    uint64_t file = 0;
    size_t unit = 0;
    for (std::string line; std::getline(dump, line);) {
      if (line.rfind("debug_line[", 0) == 0) {
        ++unit;
        files.clear();
      } else if (line.rfind("file_names[", 0) == 0) {
        file = std::stoull(line.substr(11));
      } else if (line.find("name: \"") != std::string::npos) {
        const size_t open = line.find('"');
        files[file] = RemoveFilePath(line.substr(open + 1, line.rfind('"') - open - 1));
      } else if (line.rfind("0x", 0) == 0 && line.find("end_sequence") != std::string::npos) {
        // Rows at their sequence's end address cover no byte.
        const uint64_t end = std::stoull(line, nullptr, 16);
        while (!rows_.empty() && rows_.back().unit == unit && rows_.back().address == end) rows_.pop_back();
      } else if (line.rfind("0x", 0) == 0) {
        std::istringstream words(line);
        std::string address;
        uint64_t row = 0, column = 0, fileIndex = 0;
        if (words >> address >> row >> column >> fileIndex)
          rows_.push_back({unit, files[fileIndex], row, std::stoull(address, nullptr, 16)});
      }
    }
  }
  void ReadUnits() {
    std::istringstream dump(qv_test::run("llvm-dwarfdump --debug-info --verbose '" + path() + "'"));
    bool inUnit = false;
    for (std::string line; std::getline(dump, line);) {
      if (line.find("DW_TAG_") != std::string::npos && line.find("DW_AT_") == std::string::npos)
        inUnit = line.find("DW_TAG_compile_unit") != std::string::npos;
      if (inUnit && line.find("DW_AT_name") != std::string::npos) {
        const size_t close = line.rfind('"'), open = line.rfind('"', close - 1);
        unitNames_.push_back(line.substr(open + 1, close - open - 1));
        inUnit = false;
      }
    }
  }

  // Entries start at "0x...: DW_TAG_...", two columns deeper per level;
  // attribute lines follow; a list's lines continue its attribute.
  void ReadEntries() {
    std::istringstream dump(qv_test::run("llvm-dwarfdump --debug-info '" + path() + "'"));
    std::vector<int> open;  // the entry of each level
    std::string last;       // the attribute being read
    for (std::string line; std::getline(dump, line);) {
      const size_t tag = line.find("DW_TAG_");
      const size_t text = line.find_first_not_of(' ');
      if (line.rfind("0x", 0) == 0) {
        last.clear();
        if (tag == std::string::npos) continue;  // NULL or a unit header
        const size_t depth = (tag - 12) / 2;
        open.resize(depth);
        Entry e;
        e.tag = line.substr(tag);
        e.parent = depth == 0 ? -1 : open.back();
        open.push_back(static_cast<int>(entries_.size()));
        entries_.push_back(e);
      } else if (text != std::string::npos && line.compare(text, 6, "DW_AT_") == 0 && !entries_.empty()) {
        const size_t tab = line.find('\t', text);
        last = line.substr(text, tab - text);
        entries_.back().attrs[last] = tab == std::string::npos ? "" : line.substr(tab + 1);
      } else if (text != std::string::npos && !last.empty()) {
        entries_.back().attrs[last] += "\n" + line.substr(text);
      } else {
        last.clear();
      }
    }
    for (Entry& e : entries_) {
      const std::string named = e.has("DW_AT_name") ? e.attr("DW_AT_name") : e.attr("DW_AT_abstract_origin");
      const size_t open = named.find('"'), close = named.rfind('"');
      if (open != std::string::npos && close > open) e.name = named.substr(open + 1, close - open - 1);
    }
  }

  std::string dir_, log_;
  bool built_ = false;
  std::vector<Entry> entries_;
  std::map<std::string, std::vector<uint64_t>> symbols_;
  std::vector<LineRow> rows_;
  std::vector<std::string> unitNames_;
};

// Each test process builds the variants it uses once.
const CUnitsImage& imageOf(const Variant& v) {
  static std::map<std::string, std::unique_ptr<CUnitsImage>> images;
  std::unique_ptr<CUnitsImage>& image = images[v.name];
  if (!image) image = std::make_unique<CUnitsImage>(v);
  return *image;
}

class CUnitsTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    image = &imageOf(GetParam());
    ASSERT_TRUE(image->built()) << image->log();
    dbg = std::make_unique<dbg_test::LoadedInterface>(image->path());
    ASSERT_TRUE(dbg->loaded()) << dbg->output();
    // Every form of every version loads without a word: what is not read
    // (a variable's location list, say) is refused when it is named.
    EXPECT_EQ(dbg->output().find("Can`t"), std::string::npos) << dbg->output();
  }
  TInterface& iface() { return **dbg; }
  // Where the break, jump and info symbol commands put a name, or what
  // they say when the image holds no such symbol.
  std::string Found(const std::string& name, size_t nth, bool data) {
    uint64_t a = 0;
    if (!image->symbol(name, nth, &a)) return "Can`t find " + name + " label\n";
    return name + " found in 0x" + hexUpper(a) + (data ? " of .data section\n" : " of .text section\n");
  }
  std::string Jumped(const std::string& name, size_t nth) {
    uint64_t a = 0;
    if (!image->symbol(name, nth, &a)) return "Can`t find \"" + name + "\" label\n";
    return "Jump to  0x" + hexUpper(a) + "\n";
  }

  const CUnitsImage* image = nullptr;
  std::unique_ptr<dbg_test::LoadedInterface> dbg;
};

// A function called from the unit linked before the one that defines it,
// a function declared before its definition, one inlined and also kept
// out of line (an abstract and a concrete instance at -O1): the
// definition answers, never the declaration's missing address.
TEST_P(CUnitsTest, DefinitionsAnswerForTheirNames) {
  uint64_t g = 0;
  ASSERT_TRUE(image->symbol("g", 0, &g));
  const struct {
    std::string command, output;
  } cases[] = {
      {"info symbol g", Found("g", 0, false)},
      // Breakpoints go on 4-byte words, where D6 commands start.
      {"b g", g % 4 == 0 ? "Set breakpoint at g(0x" + hexLower(g) + ")\n" : "Wrong address\n"},
      {"j g", "Jump to  0x" + hexUpper(g) + "\n"},
      {"info symbol cube", Found("cube", 0, false)},
      {"info symbol main", Found("main", 0, false)},
      {"info symbol ev", Found("ev", 0, true)},
      {"j main", Jumped("main", 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(dbg->Run(c.command), c.output);
  }
}

// Variables at their addresses in every version (DWARF 5's by .debug_addr
// index from clang), and their values read there: a constant folded away
// at -O1 has no address and is not found.
TEST_P(CUnitsTest, VariablesAtTheirAddresses) {
  for (const char* name : {"gv", "ev", "zed", "fp", "st"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dbg->Run(std::string("info symbol ") + name), Found(name, 0, true));
  }
  // The value the evaluator reads for gv is the one at gv's address.
  uint64_t gv = 0;
  ASSERT_TRUE(image->symbol("gv", 0, &gv));
  auto value = [](const std::string& printed) { return printed.substr(printed.find(" = ")); };
  EXPECT_EQ(value(dbg->Run("p gv")), value(dbg->Run("p *(int*)0x" + hexUpper(gv))));
}

// Every line of every file (the main files, both copies of h.h, the other
// folder's util.h and the #line file gen.y), selected with f, resolves to
// the first row of that line in the unit f selects (the first by name
// listing the file), or in another unit when that one has none; and every
// row's address leads back to the lowest line the table gives it.
TEST_P(CUnitsTest, LinesOfTheSelectedFile) {
  const std::vector<LineRow>& rows = image->rows();
  ASSERT_FALSE(rows.empty());
  std::vector<size_t> byName;  // units in name order
  for (size_t u = 1; u <= image->unitNames().size(); ++u) byName.push_back(u);
  std::sort(byName.begin(), byName.end(), [&](size_t a, size_t b) {
    return image->unitNames()[a - 1] < image->unitNames()[b - 1];
  });
  auto selects = [&](const std::string& file) {
    for (size_t u : byName)
      for (const LineRow& r : rows)
        if (r.unit == u && r.file == file) return u;
    return size_t(0);
  };
  std::map<std::pair<std::string, uint64_t>, bool> seen;
  for (const LineRow& row : rows) {
    if (seen[{row.file, row.line}]) continue;
    seen[{row.file, row.line}] = true;
    SCOPED_TRACE(row.file + ":" + std::to_string(row.line));
    const size_t unit = selects(row.file);
    const LineRow* expected = nullptr;
    for (bool anyUnit : {false, true})
      for (const LineRow& r : rows)
        if (expected == nullptr && r.file == row.file && r.line == row.line && (anyUnit || r.unit == unit))
          expected = &r;
    ASSERT_EQ(dbg->Run("f " + row.file), "Working with " + row.file + "\n");
    bool failed = true;
    TInterface::TAddressArgument arg;
    const uint64_t address =
        iface().ResolveAddressArgument(std::to_string(row.line).c_str(), &failed, &arg);
    EXPECT_FALSE(failed);
    EXPECT_EQ(address, expected->address);
    EXPECT_EQ(arg.File, row.file);
  }
  for (const LineRow& row : rows) {
    const LineRow* lowest = nullptr;
    for (const LineRow& r : rows)
      if (r.address == row.address && (lowest == nullptr || r.line < lowest->line)) lowest = &r;
    char file[kNameBufferSize];
    uint64_t line = 0;
    bool epilogue = false;
    SCOPED_TRACE("0x" + hexUpper(row.address));
    ASSERT_TRUE(iface().DefinePositionInFileByAddress(file, &line, row.address, &epilogue));
    EXPECT_EQ(RemoveFilePath(file), lowest->file);
    EXPECT_EQ(line, lowest->line);
  }
}

// Lines of headers and #line files in one session, and the messages of
// lines that have no command.
TEST_P(CUnitsTest, JumpsToLinesOfHeadersAndLineFiles) {
  auto jumped = [&](const std::string& file, uint64_t line, size_t unit) {
    for (const LineRow& r : image->rows())
      if (r.file == file && r.line == line && r.unit == unit) return "Jump to  0x" + hexUpper(r.address) + "\n";
    return std::string("none");
  };
  // clang -O2 inlines twice without a row of util.h: that file is not
  // listed at all then.
  const bool utilRows = std::any_of(image->rows().begin(), image->rows().end(),
                                    [](const LineRow& r) { return r.file == "util.h"; });
  const struct {
    std::string command, output;
    bool util;
  } cases[] = {
      {"f gen.y", "Working with gen.y\n", false},
      {"j 100", jumped("gen.y", 100, 1), false},
      {"f util.h", "Working with util.h\n", true},
      {"j 4", jumped("util.h", 4, 1), true},
      {"b 1", "Can`t find any command at line № 1 util.h\n", true},
      {"f m.c", "Working with m.c\n", false},
      {"j 26", jumped("m.c", 26, 1), false},
      {"b 100", "Can`t find any command at line № 100 m.c\n", false},
  };
  for (const auto& c : cases) {
    if (c.util && !utilRows) continue;
    SCOPED_TRACE(c.command);
    EXPECT_EQ(dbg->Run(c.command), c.output);
  }
}

// Statics: a function of the selected header, as the unit that f selects
// compiled it (g.c's comes first by name; m.o is linked first, so g.c's
// copy is the second in address order); a variable of the executing unit,
// else of the selected file's unit. At -O1 sq is inlined everywhere and
// st folded away: there is nothing to find.
TEST_P(CUnitsTest, StaticsOfTheSelectedFile) {
  const struct {
    std::string command, output;
  } steps[] = {
      {"f h.h", "Working with h.h\n"},
      {"j sq", Jumped("sq", 1)},
      {"f m.c", "Working with m.c\n"},
      {"j sq", Jumped("sq", 0)},
      {"info symbol st", Found("st", 0, true)},
      {"j g", Jumped("g", 0)},  // executing g.c: its st, whatever is selected
      {"info symbol st", Found("st", 1, true)},
      {"j *0x0", "Jump to 0x0\n"},  // executing no unit: the selected file's
      {"info symbol st", Found("st", 0, true)},
      {"f g.c", "Working with g.c\n"},
      {"info symbol st", Found("st", 1, true)},
      {"info symbol cube", "Can`t find cube label\n"},  // static in m.c
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command);
    EXPECT_EQ(dbg->Run(s.command), s.output);
  }
}

// Each unit holds exactly its addresses: low_pc to high_pc, or the ranges
// of its range list (every gcc -O2 unit, every unit of function sections,
// clang's units of several parts). The unit the program runs in, which
// decides the statics in sight, is the one whose ranges hold the next
// paragraph; an address of no unit is in none.
TEST_P(CUnitsTest, UnitsHoldExactlyTheirAddresses) {
  std::vector<const Entry*> units;
  for (const Entry& e : image->entries())
    if (e.tag == "DW_TAG_compile_unit") units.push_back(&e);
  ASSERT_EQ(units.size(), 5u);
  auto unitOf = [&](uint64_t address) {
    for (const Entry* u : units)
      for (const auto& r : u->ranges())
        if (r.first <= address && address < r.second) return u->name;
    return std::string();
  };
  std::set<uint64_t> probes;
  for (const Entry* u : units) {
    ASSERT_FALSE(u->ranges().empty()) << u->name;
    for (const auto& r : u->ranges()) probes.insert({r.first - 1, r.first, r.second - 1, r.second});
  }
  for (uint64_t address : probes) {
    SCOPED_TRACE("0x" + hexUpper(address));
    const TMeshOfDatalines* unit = dwarf_lookup::UnitAt(*iface().DwarfTree, address);
    EXPECT_EQ(unit != nullptr ? unit->Name : std::string(), unitOf(address));
  }
  for (const Entry* u : units) {
    ASSERT_EQ(dbg->Run("j *0x" + hexUpper(u->ranges().back().first)),
              "Jump to 0x" + hexUpper(u->ranges().back().first) + "\n");
    std::string name;
    EXPECT_TRUE(iface().DefineFileByAddress(&name));
    EXPECT_EQ(name, u->name);
  }
}

// A function answers by name at its entry, its symbol's address: low_pc,
// or the start of the first range of a function given by a range list
// (gcc -O2 splits hot into a hot and a cold part). Its block is the part
// that holds an address.
TEST_P(CUnitsTest, FunctionsAnswerAtTheirEntries) {
  std::map<std::string, int> functions;
  for (const Entry& e : image->entries())
    if (e.tag == "DW_TAG_subprogram" && !e.ranges().empty()) ++functions[e.name];
  size_t split = 0;
  for (const Entry& e : image->entries()) {
    if (e.tag != "DW_TAG_subprogram" || e.ranges().empty() || functions[e.name] != 1 ||
        image->symbolCount(e.name) != 1)
      continue;
    SCOPED_TRACE(e.name);
    uint64_t entry = 0;
    ASSERT_TRUE(image->symbol(e.name, 0, &entry));
    EXPECT_EQ(entry, e.ranges().front().first);
    EXPECT_EQ(dbg->Run("info symbol " + e.name), Found(e.name, 0, false));
    EXPECT_EQ(dbg->Run("j " + e.name), Jumped(e.name, 0));
    for (const auto& r : e.ranges()) {
      uint64_t low = 0, high = 0;
      EXPECT_TRUE(iface().DefineLexicalBlockByAddress(&low, &high, static_cast<unsigned>(r.second - 1)));
      EXPECT_EQ(low, r.first);
      EXPECT_EQ(high, r.second - 1);
    }
    if (e.ranges().size() > 1) ++split;
  }
  if (std::string(GetParam().compiler) == "gcc" && std::string(GetParam().flags).find("-O2") != std::string::npos) {
    EXPECT_NE(split, 0u);  // hot's cold part
  }
}

// What the debugger makes of a location as llvm-dwarfdump prints it
// ("(DW_OP_fbreg -20)"), in a function whose frame base is `frameBase`.
struct ExpectedLocation {
  enum Kind { Fixed, Register, Refused } kind = Refused;
  bool known = false;  // Fixed: the address is printed (not an index)
  uint64_t address = 0;
  unsigned reg = 0;
  int64_t offset = 0;
};
ExpectedLocation expectedLocation(const std::string& location, const std::string& frameBase) {
  ExpectedLocation e;
  auto inner = [](const std::string& text) {
    const size_t open = text.find('('), close = text.rfind(')');
    return open == std::string::npos || close <= open ? std::string() : text.substr(open + 1, close - open - 1);
  };
  auto offsetOf = [](const std::string& op) {
    const size_t sign = op.find_last_of("+-");
    return sign == std::string::npos ? 0 : std::stoll(op.substr(sign));
  };
  const std::string op = inner(location), base = inner(frameBase);
  // A list's entries, or several operations: nothing to read.
  if (location.find("[0x") != std::string::npos || op.find(", ") != std::string::npos) return e;
  if (op.rfind("DW_OP_addr ", 0) == 0) {
    e.kind = ExpectedLocation::Fixed;
    e.known = true;
    e.address = std::stoull(op.substr(11), nullptr, 16);
  } else if (op.rfind("DW_OP_addrx ", 0) == 0) {
    e.kind = ExpectedLocation::Fixed;
  } else if (op.rfind("DW_OP_breg", 0) == 0 && op.size() > 10 && std::isdigit(static_cast<unsigned char>(op[10]))) {
    e.kind = ExpectedLocation::Register;
    e.reg = static_cast<unsigned>(std::stoul(op.substr(10)));
    e.offset = offsetOf(op);
  } else if (op.rfind("DW_OP_fbreg ", 0) == 0 && base.rfind("DW_OP_reg", 0) == 0 &&
             base.find(", ") == std::string::npos && std::isdigit(static_cast<unsigned char>(base[9]))) {
    e.kind = ExpectedLocation::Register;
    e.reg = static_cast<unsigned>(std::stoul(base.substr(9)));
    e.offset = offsetOf(op);
  }
  return e;
}

// Each local or parameter of a function, right after a jump to it (names
// that one variable only has): one at a fixed address is read there; one
// at an offset from a register (DW_OP_bregN, or DW_OP_fbreg where the
// frame base is one register, as clang's) takes the register path, the
// register's value less the offset, in sight from its declaration's line
// on; every other one (gcc's frame base DW_OP_call_frame_cfa, registers,
// computed values, location lists) is refused by name and never read at an
// address.
TEST_P(CUnitsTest, LocalsAreReadOnlyWhereTheyAre) {
  const std::vector<Entry>& entries = image->entries();
  std::map<std::string, int> variables, functions;
  for (const Entry& e : entries) {
    if (e.tag == "DW_TAG_variable" || e.tag == "DW_TAG_formal_parameter") ++variables[e.name];
    if (e.tag == "DW_TAG_subprogram" && !e.ranges().empty()) ++functions[e.name];
  }
  std::map<ExpectedLocation::Kind, size_t> seen;
  for (const Entry& v : entries) {
    if ((v.tag != "DW_TAG_variable" && v.tag != "DW_TAG_formal_parameter") || v.name.empty() ||
        variables[v.name] != 1 || !v.has("DW_AT_location") || v.parent < 0)
      continue;
    const Entry& f = entries[v.parent];
    if (f.tag != "DW_TAG_subprogram" || functions[f.name] != 1) continue;
    SCOPED_TRACE(f.name + ": " + v.name + " " + v.attr("DW_AT_location"));
    ASSERT_EQ(dbg->Run("j " + f.name).rfind("Jump to  0x", 0), 0u);
    const std::string out = dbg->Run("info symbol " + v.name);
    const ExpectedLocation e = expectedLocation(v.attr("DW_AT_location"), f.attr("DW_AT_frame_base"));
    ++seen[e.kind];
    switch (e.kind) {
      case ExpectedLocation::Refused:
        EXPECT_EQ(out.rfind("Can`t read " + v.name + ": ", 0), 0u) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        break;
      case ExpectedLocation::Fixed:
        if (e.known) {
          EXPECT_EQ(out, v.name + " found in 0x" + hexUpper(e.address) + " of .data section\n");
        } else {
          EXPECT_EQ(out.rfind(v.name + " found in 0x", 0), 0u) << out;
        }
        break;
      case ExpectedLocation::Register: {
        // A data address: 32 bits, the same in info symbol and in p &.
        const uint64_t address =
            (iface().Bridge.PrintReg(e.reg) - static_cast<uint64_t>(e.offset)) & 0xFFFFFFFFu;
        if (out != "Can`t find " + v.name + " label\n") {
          EXPECT_EQ(out, v.name + " found in 0x" + hexUpper(address) + " of .data section\n");
          std::ostringstream pointer;
          pointer << " &" << v.name << " = 0x" << std::hex << std::setw(8) << std::setfill('0') << address << "\n";
          EXPECT_EQ(dbg->Run("p &" + v.name), pointer.str());
        }
        break;
      }
    }
  }
  EXPECT_FALSE(seen.empty());
  if (std::string(GetParam().compiler) == "gcc") {
    EXPECT_NE(seen[ExpectedLocation::Refused], 0u);
  }
}

// Statics of one name: the function whose addresses hold the next
// paragraph decides (first's calls is 10, second's 20), then the unit the
// program runs in, told by its addresses and not by its file's short name
// (x/u.c's counter is 1, y/u.c's 2); with the program in no unit, the
// selected file's unit (f u.c selects the first u.c by name, x's).
TEST_P(CUnitsTest, StaticsOfOneNameByFunctionThenUnit) {
  // A static local's address: from its location, else (an index into
  // .debug_addr) from clang's symbol "function.name".
  auto staticOf = [&](const std::string& function, const std::string& name) {
    const std::vector<Entry>& entries = image->entries();
    for (const Entry& e : entries) {
      if (e.name != name || e.parent < 0 || entries[e.parent].name != function) continue;
      const ExpectedLocation l = expectedLocation(e.attr("DW_AT_location"), "");
      uint64_t address = 0;
      if (l.known) return name + " found in 0x" + hexUpper(l.address) + " of .data section\n";
      if (image->symbol(function + "." + name, 0, &address))
        return name + " found in 0x" + hexUpper(address) + " of .data section\n";
    }
    return std::string("no address for ") + function + "'s " + name;
  };
  const struct {
    std::string command, output;
  } steps[] = {
      {"j first", Jumped("first", 0)},
      {"p calls", " calls = 0x0000000a\n"},
      {"info symbol calls", staticOf("first", "calls")},
      {"j second", Jumped("second", 0)},
      {"p calls", " calls = 0x00000014\n"},
      {"info symbol calls", staticOf("second", "calls")},
      {"j fx", Jumped("fx", 0)},  // x/u.o is linked before y/u.o
      {"p counter", " counter = 0x00000001\n"},
      {"info symbol counter", Found("counter", 0, true)},
      {"j fy", Jumped("fy", 0)},
      {"p counter", " counter = 0x00000002\n"},
      {"info symbol counter", Found("counter", 1, true)},
      {"f u.c", "Working with u.c\n"},
      {"j *0x0", "Jump to 0x0\n"},
      {"p counter", " counter = 0x00000001\n"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command);
    EXPECT_EQ(dbg->Run(s.command), s.output);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, CUnitsTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return std::string(info.param.name);
                         });

// The labels of a header are those declared in it (DWARF 5 numbers its
// files from 0 and writes the declaration file as an implicit constant):
// at -O0, the header's function and its parameter.
TEST(CUnitsLabelsTest, LabelsOfAHeader) {
  const struct {
    std::string command, output;
  } steps[] = {
      {"f h.h", "Working with h.h\n"},       {"l", ".data x\n.text sq\n"},
      {"f util.h", "Working with util.h\n"}, {"l", ".data v\n.text twice\n"},
      {"f gen.y", "Working with gen.y\n"},   {"l", ""},
  };
  for (const Variant& v : kVariants) {
    if (std::string(v.flags).find("-O0") == std::string::npos) continue;
    SCOPED_TRACE(v.name);
    const CUnitsImage& image = imageOf(v);
    ASSERT_TRUE(image.built()) << image.log();
    dbg_test::LoadedInterface dbg(image.path());
    for (const auto& s : steps) {
      SCOPED_TRACE(s.command);
      EXPECT_EQ(dbg.Run(s.command), s.output);
    }
  }
}

// The zeros of a segment whose memory is larger than its file bytes (the
// .bss of zed): read as zeros, not as memory never loaded.
TEST(CUnitsZeroFillTest, BssReadsZero) {
  const CUnitsImage& image = imageOf(kVariants[2]);
  ASSERT_TRUE(image.built()) << image.log();
  ASSERT_NE(qv_test::run("readelf -lW '" + image.path() + "' | awk '$1 == \"LOAD\" && $5 != $6'"), "");
  uint64_t zed = 0;
  ASSERT_TRUE(image.symbol("zed", 0, &zed));
  dbg_test::LoadedInterface dbg(image.path());
  auto* model = dynamic_cast<qvmodel::TModelD6*>(dbg->Bridge.Model);
  ASSERT_NE(model, nullptr);
  for (uint64_t i = 0; i < 16; ++i) EXPECT_EQ(model->ProgramMemory.Read(zed + i), 0) << i;
  auto value = [](const std::string& printed) { return printed.substr(printed.find(" = ")); };
  EXPECT_EQ(value(dbg.Run("p zed[1]")), value(dbg.Run("p (int)0")));
}

// What cannot be read is refused with a message, not read as a wrong
// address: a .debug_addr index past the table's end; a DWARF 5 line table
// whose first file names a directory past the table (found by the fuzzer:
// libdwarf composes that name from memory past its table), whose unit is
// then left out. Compressed line tables are read: their files are walked
// from the inflated bytes; so are compressed range lists.
TEST(CUnitsRefusalTest, UnreadableDwarf5FormsAreRefused) {
  const CUnitsImage& clang = imageOf(kVariants[8]);
  ASSERT_TRUE(clang.built()) << clang.log();
  // gv's location, DW_OP_addrx 1 in an exprloc of 2 bytes, made index 0x7F.
  const std::string bad = clang.dir() + "bad_index";
  {
    OpenImage open(clang.path());
    size_t names = 0;
    elf_getshdrstrndx(open.elf(), &names);
    std::ifstream in(clang.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (Elf_Scn* scn = elf_nextscn(open.elf(), nullptr); scn != nullptr; scn = elf_nextscn(open.elf(), scn)) {
      GElf_Shdr header;
      gelf_getshdr(scn, &header);
      if (std::string(elf_strptr(open.elf(), names, header.sh_name)) != ".debug_info") continue;
      const size_t at = bytes.find(std::string("\x02\xA1\x01", 3), header.sh_offset);
      ASSERT_LT(at, header.sh_offset + header.sh_size);
      bytes[at + 2] = 0x7F;
    }
    std::ofstream(bad, std::ios::binary) << bytes;
  }
  ASSERT_NE(qv_test::run("llvm-dwarfdump --debug-info '" + bad + "'").find("DW_OP_addrx 0x7f"),
            std::string::npos);
  {
    LoadedTree t(bad);
    EXPECT_EQ(t.output, "Can`t read the address of gv: its .debug_addr entry is missing\n");
    EXPECT_EQ(t.tree->DataLabelsByName.count("gv"), 0u);
    EXPECT_EQ(t.tree->DataLabelsByName.count("ev"), 1u);
  }
  {
    const std::string seed = std::string(QV_FIXTURES_DIR) + "/../../fuzz/dwarf_corpus/dwarf5_directory_past_table.bin";
    ASSERT_NE(qv_test::run("llvm-dwarfdump --debug-line '" + seed + "'").find("dir_index: 3"),
              std::string::npos);
    LoadedTree t(seed);
    EXPECT_EQ(t.output,
              "Can`t read included files information\n");
    EXPECT_EQ(t.tree->CodeLabelsByName.count("g"), 1u);  // the second unit's
  }

  for (const char* compression : {"zlib-gabi", "zlib-gnu"}) {
    // gcc at -O0; gcc -O2 at DWARF 4 and clang -O2 at DWARF 5, whose units
    // are range lists.
    for (size_t variant : {3, 2, 9, 14}) {
      SCOPED_TRACE(std::string(compression) + " " + kVariants[variant].name);
      const CUnitsImage& gcc = imageOf(kVariants[variant]);
      ASSERT_TRUE(gcc.built()) << gcc.log();
      const std::string packed = gcc.dir() + "packed_" + compression;
      ASSERT_EQ(qv_test::run(std::string("objcopy --compress-debug-sections=") + compression +
                             " '" + gcc.path() + "' '" + packed + "' 2>&1"),
                "");
      ASSERT_EQ(qv_test::run("readelf -SW '" + packed + "' | grep -c ' \\.debug_line '"),
                compression == std::string("zlib-gnu") ? "0\n" : "1\n");
      LoadedTree t(packed);
      EXPECT_EQ(t.output, "");
      EXPECT_EQ(t.tree->LinesByNumber.size(), gcc.rows().size());
      EXPECT_EQ(records(t.tree->Units).size(), 5u);
      // The units hold the rows' addresses as they do unpacked.
      LoadedTree plain(gcc.path());
      auto unitAt = [](const TDWarfTree& tree, uint64_t address) {
        const TMeshOfDatalines* unit = dwarf_lookup::UnitAt(tree, address);
        return unit != nullptr ? unit->Name : std::string();
      };
      for (const LineRow& row : gcc.rows())
        EXPECT_EQ(unitAt(*t.tree, row.address), unitAt(*plain.tree, row.address)) << std::hex << row.address;
    }
  }
}

// Split debug information (gcc -gsplit-dwarf, DWARF 4 and 5): the units'
// entries are in .dwo files, which are not read, and the image says so.
// An image whose .debug_info is gone (its .debug_line kept) says that its
// unit cannot be read, on a line of its own.
TEST(CUnitsRefusalTest, SplitDwarfAndAMissingDebugInfo) {
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    const std::string dir = qv_test::makeTempDir("qvdbg_cunits_split_");
    const std::string fixtures = std::string(QV_FIXTURES_DIR) + "/debugger/c_units/";
    ASSERT_EQ(qv_test::run("cd '" + dir + "' && cp -r '" + fixtures + ".' . && gcc -m32 " + version +
                           " -O0 -gsplit-dwarf -c m.c g.c && ld -m elf_i386 -e 0 -o image m.o g.o 2>&1 && ls m.dwo"),
              "m.dwo\n");
    LoadedTree t(dir + "image");
    EXPECT_EQ(t.output, "Split debug information (.dwo files) is not read; units left out: 2\n");
    EXPECT_EQ(t.tree->Units.Next, nullptr);
  }
  const CUnitsImage& gcc = imageOf(kVariants[2]);
  ASSERT_TRUE(gcc.built()) << gcc.log();
  const std::string stripped = gcc.dir() + "no_info";
  ASSERT_EQ(qv_test::run("objcopy --remove-section .debug_info '" + gcc.path() + "' '" + stripped + "' 2>&1"), "");
  dbg_test::LoadedInterface dbg(stripped);
  EXPECT_EQ(dbg.output(), "Error occurred while reading compilation unit\n");
  EXPECT_EQ(dbg.Run("f"), "Available files: \n");
}

// An image whose .debug_line was removed keeps its units and their names,
// silently: functions, globals, statics of units and of functions answer
// as they do with the lines, by where the program runs; only files and
// lines are missing.
TEST(CUnitsNoLinesTest, NamesWithoutDebugLine) {
  for (size_t variant : {2, 8}) {  // gcc DWARF 4, clang DWARF 5 (names in .debug_line_str)
    const CUnitsImage& image = imageOf(kVariants[variant]);
    SCOPED_TRACE(kVariants[variant].name);
    ASSERT_TRUE(image.built()) << image.log();
    const std::string stripped = image.dir() + "no_lines";
    ASSERT_EQ(qv_test::run("objcopy --remove-section=.debug_line '" + image.path() + "' '" + stripped + "' 2>&1"),
              "");
    ASSERT_EQ(qv_test::run("readelf -SW '" + stripped + "' | grep -c ' \\.debug_line '"), "0\n");
    const std::vector<std::string> commands = {
        "info symbol st", "info symbol cube", "info symbol gv", "p gv", "j fy", "info symbol counter",
        "p counter", "j second", "info symbol calls", "p calls", "j first", "p calls", "j g",
        "info symbol st", "info symbol sq"};
    std::vector<std::string> expected;
    {
      dbg_test::LoadedInterface lines(image.path());
      for (const std::string& c : commands) expected.push_back(lines.Run(c));
    }
    dbg_test::LoadedInterface dbg(stripped);
    EXPECT_EQ(dbg.output(), "");
    EXPECT_EQ(records(dbg->DwarfTree->Units).size(), 5u);
    EXPECT_TRUE(dbg->DwarfTree->LinesByNumber.empty());
    for (size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE(commands[i]);
      EXPECT_EQ(expected[i].find("Can`t"), std::string::npos) << expected[i];
      EXPECT_EQ(dbg.Run(commands[i]), expected[i]);
    }
    EXPECT_EQ(dbg.Run("f"), "Available files: \n");
    EXPECT_EQ(dbg.Run("l"), "");
    EXPECT_EQ(dbg.Run("b 26"), "Can`t find any command at line № 26 m.c\n");
  }
}

// The walk of a line program for its rows' file registers, on hand-made
// tables: a version 5 header (no file entries needed: the walk skips the
// header by its length) and then the program.
TEST(RowFileRegistersTest, FileOfEachRow) {
  auto table = [](const Bytes& program, uint16_t version = 5) {
    Bytes header{1, 1, 1, 0xFB, 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    if (version < 4) header.erase(header.begin() + 1);  // no maximum operations field
    Bytes body{uint8_t(version), uint8_t(version >> 8)};
    if (version >= 5) body.insert(body.end(), {4, 0});
    u32(body, static_cast<uint32_t>(header.size()));
    body.insert(body.end(), header.begin(), header.end());
    body.insert(body.end(), program.begin(), program.end());
    Bytes out;
    u32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  const uint8_t kSpecial = 0x13, kCopy = DW_LNS_copy, kSetFile = DW_LNS_set_file;
  const Bytes endSequence{0, 1, DW_LNE_end_sequence};
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const struct {
    const char* what;
    Bytes bytes;
    bool ok;
    std::vector<uint64_t> files;
  } cases[] = {
      {"rows before any set_file are file 1", table(join({{kSpecial, kCopy}, endSequence})), true, {1, 1, 1}},
      {"set_file 0 is file 0", table(join({{kSetFile, 0, kSpecial, kSetFile, 2, kCopy}, endSequence})), true, {0, 2, 2}},
      {"an end of sequence starts the next at file 1",
       table(join({{kSetFile, 3, kSpecial}, endSequence, {kSpecial}, endSequence})), true, {3, 3, 1, 1}},
      {"operands: fixed_advance_pc's two bytes, LEB128s, an extended set_address",
       table(join({{DW_LNS_fixed_advance_pc, 0x04, 0x01, DW_LNS_advance_pc, 0x80, 0x01, 0, 5,
                    DW_LNE_set_address, 1, 2, 3, 4, kSetFile, 0x82, 0x01, kSpecial}, endSequence})),
       true, {0x82, 0x82}},
      {"version 3 header", table(join({{kSetFile, 2, kSpecial}, endSequence}), 3), true, {2, 2}},
      {"an operand past the end", table({kSetFile}), false, {}},
      {"an extended opcode longer than the table", table({0, 9, DW_LNE_set_address, 1}), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint64_t> files;
    EXPECT_EQ(RowFileRegisters({c.bytes.data(), c.bytes.size()}, 0, &files), c.ok);
    if (c.ok) {
      EXPECT_EQ(files, c.files);
    }
  }
  // The table at an offset; a length past the section; an offset past it.
  Bytes two = table({kSpecial});
  const Bytes second = table({kSetFile, 7, kSpecial});
  two.insert(two.end(), second.begin(), second.end());
  std::vector<uint64_t> files;
  EXPECT_TRUE(RowFileRegisters({two.data(), two.size()}, two.size() - second.size(), &files));
  EXPECT_EQ(files, std::vector<uint64_t>{7});
  EXPECT_FALSE(RowFileRegisters({second.data(), second.size() - 1}, 0, &files));
  EXPECT_FALSE(RowFileRegisters({second.data(), second.size()}, second.size(), &files));
}

// The check of a DWARF 5 line-table header before libdwarf reads it: one
// directory and one file, each named inline or by offset into
// .debug_line_str, the file with a directory index.
TEST(Dwarf5HeaderSoundTest, DirectoriesFilesAndNames) {
  const Bytes lineStr{'/', 'd', 0, 'a', '.', 'c', 0, 'x'};  // "x" has no end
  struct Header {
    Bytes directoryFormats{1, DW_LNCT_path, DW_FORM_string};
    Bytes directories{1, '/', 'd', 0};
    Bytes fileFormats{2, DW_LNCT_path, DW_FORM_string, DW_LNCT_directory_index, DW_FORM_udata};
    Bytes files{1, 'a', '.', 'c', 0, 0};
  };
  auto table = [](const Header& h) {
    Bytes header{1, 1, 1, 0xFB, 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    for (const Bytes* part : {&h.directoryFormats, &h.directories, &h.fileFormats, &h.files})
      header.insert(header.end(), part->begin(), part->end());
    Bytes body{5, 0, 4, 0};
    u32(body, static_cast<uint32_t>(header.size()));
    body.insert(body.end(), header.begin(), header.end());
    body.push_back(DW_LNS_copy);
    Bytes out;
    u32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  const Header sound;
  Header byOffset;
  byOffset.directoryFormats = {1, DW_LNCT_path, DW_FORM_line_strp};
  byOffset.directories = {1, 0, 0, 0, 0};
  byOffset.fileFormats = {2, DW_LNCT_path, DW_FORM_line_strp, DW_LNCT_directory_index, DW_FORM_data1};
  byOffset.files = {1, 3, 0, 0, 0, 0};
  Header pastDirectories = sound;
  pastDirectories.files.back() = 1;
  Header noDirectory = sound;
  noDirectory.directories = {0};
  noDirectory.files.back() = 0;
  Header nameUnended = byOffset;
  nameUnended.files = {1, 7, 0, 0, 0, 0};
  Header namePast = byOffset;
  namePast.files = {1, 8, 0, 0, 0, 0};
  Header unknownForm = sound;
  unknownForm.fileFormats = {2, DW_LNCT_path, DW_FORM_strx1, DW_LNCT_directory_index, DW_FORM_udata};
  Header unnamed = sound;
  unnamed.fileFormats = {1, DW_LNCT_directory_index, DW_FORM_udata};
  unnamed.files = {1, 0};
  Header cutShort = sound;
  cutShort.files = {2, 'a', '.', 'c', 0, 0};
  const struct {
    const char* what;
    Header header;
    bool sound;
  } cases[] = {
      {"names inline", sound, true},
      {"names by offset", byOffset, true},
      {"a directory index past the directories", pastDirectories, false},
      {"no directory 0", noDirectory, false},
      {"a name without its end", nameUnended, false},
      {"a name past .debug_line_str", namePast, false},
      {"a form of no line-table header", unknownForm, false},
      {"files without names", unnamed, false},
      {"more files than the header holds", cutShort, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = table(c.header);
    EXPECT_EQ(LineTableVersion({bytes.data(), bytes.size()}, 0), 5u);
    EXPECT_EQ(Dwarf5HeaderSound({bytes.data(), bytes.size()}, 0, {lineStr.data(), lineStr.size()}, {}),
              c.sound);
  }
}

// The range-list tables that libdwarf loads with the first unit: they
// must follow one another and fill the section.
TEST(RangeListsSoundTest, TablesFillTheSection) {
  auto table = [](uint32_t offsets, const Bytes& lists, uint16_t version = 5) {
    Bytes body{uint8_t(version), uint8_t(version >> 8), 4, 0};
    u32(body, offsets);
    for (uint32_t i = 0; i < offsets; ++i) u32(body, 0);
    body.insert(body.end(), lists.begin(), lists.end());
    Bytes out;
    u32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  const Bytes list{DW_RLE_offset_pair, 0, 4, DW_RLE_end_of_list};
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Bytes wide{0xFF, 0xFF, 0xFF, 0xFF, 16, 0, 0, 0, 0, 0, 0, 0, 5, 0, 4, 0, 1, 0, 0, 0};
  wide.insert(wide.end(), 8, 0);  // one 8-byte offset
  Bytes offsetsPast = table(0, list);
  offsetsPast[8] = 2;  // two offsets, in four bytes of lists
  Bytes pastSection = table(0, list);
  pastSection[0] += 1;
  const struct {
    const char* what;
    Bytes bytes;
    bool sound;
  } cases[] = {
      {"empty section", {}, true},
      {"one table", table(1, list), true},
      {"two tables", join(table(0, list), table(2, join(list, list))), true},
      {"64-bit table", wide, true},
      {"a byte after the last table", join(table(0, list), {0}), false},
      {"length past the section", pastSection, false},
      {"offsets past the table", offsetsPast, false},
      {"version 4", table(0, list, 4), false},
      {"cut in the length", {0x10, 0}, false},
      {"address size 5", [&] { Bytes b = table(0, list); b[6] = 5; return b; }(), false},
      {"a segment selector", [&] { Bytes b = table(0, list); b[7] = 4; return b; }(), false},
      {"an entry of no kind", table(0, {DW_RLE_offset_pair, 0, 4, 0x9F}), false},
      {"an entry cut short", table(0, {DW_RLE_start_end, 0, 0, 0, 0, 1}), false},
      {"an offset past the table", [&] { Bytes b = table(1, list); b[12] = 9; return b; }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RangeListsSound({c.bytes.data(), c.bytes.size()}), c.sound);
  }
}

// gcc -O2 puts main in a section of its own: the unit's range is a range
// list. Sound tables load; a table cut short stops the units before
// libdwarf reads it.
TEST(CUnitsRefusalTest, RangeListTables) {
  const Variant o2{"gcc_dwarf5_O2", "gcc", "-gdwarf-5 -O2"};
  const CUnitsImage& image = imageOf(o2);
  ASSERT_TRUE(image.built()) << image.log();
  ASSERT_NE(qv_test::run("readelf -SW '" + image.path() + "'").find(".debug_rnglists"), std::string::npos);
  {
    LoadedTree t(image.path());
    EXPECT_EQ(records(t.tree->Units).size(), 5u);
  }
  const std::string cut = image.dir() + "cut";
  std::ofstream(image.dir() + "cut_table", std::ios::binary) << std::string("\x10\0\0\0\5\0", 6);
  ASSERT_EQ(qv_test::run("objcopy --update-section .debug_rnglists='" + image.dir() + "cut_table' '" +
                         image.path() + "' '" + cut + "' 2>&1"),
            "");
  LoadedTree t(cut);
  EXPECT_EQ(t.output, "Error occurred while reading compilation unit\n");
  EXPECT_EQ(t.tree->Units.Next, nullptr);
  EXPECT_EQ(t.tree->Types.size(), kBuiltinTypeEntries);
}

}  // namespace
}  // namespace dwarf_test
