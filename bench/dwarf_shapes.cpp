// Writes images of the hostile debug-table shapes of the tests
// (tests/common/hostile_images.h), for the debug-table benchmark at the
// tests' sizes and, smaller, for the fuzz seeds (fuzz/make_seeds.sh):
//
//   dwarf_shapes shared-ranges FILE [F P]    F functions (1,000) naming one list of P pairs (10,000) in .debug_ranges
//   dwarf_shapes shared-rnglists FILE [F P]  the same in .debug_rnglists (DWARF 5)
//   dwarf_shapes tables FILE [T F]           T range-list tables (40,000), F functions (40,000) naming lists of the last
//   dwarf_shapes lying FILE [K C]            K compressed headers (200) over one zlib stream of C bytes and
//                                            one more (100 MiB), each claiming C
//   dwarf_shapes line-files FILE [N 0]       a DWARF 5 line table of N distinct files (100,000)
//   dwarf_shapes stmt-entries FILE [E R]     E labels (2,000) with DW_AT_stmt_list of a table of R rows (2,000)
//   dwarf_shapes expr-type FILE [V N]        V variables (1,000) of a type whose DW_AT_location is an
//   dwarf_shapes expr-type5 FILE [V N]         expression of N operations (100,000); DWARF 4, or 5
//   dwarf_shapes origins FILE [V N]          V variables (1,000) naming through DW_AT_abstract_origin one
//                                            variable whose location is such an expression
//   dwarf_shapes shared-loc FILE [V E]       V variables (10,000) of structures whose member's
//                                            DW_AT_data_member_location names one .debug_loc list of E entries (10,000)
// Every image of these last has a variable v, an int holding 3.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "hostile_images.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::cerr << "usage: dwarf_shapes SHAPE FILE [N M] (shapes above)\n";
    return 1;
  }
  const std::string shape = argv[1];
  auto size = [&](int at, unsigned long otherwise) {
    return argc == 5 ? std::strtoul(argv[at], nullptr, 10) : otherwise;
  };
  std::string image;
  if (shape == "shared-ranges" || shape == "shared-rnglists")
    image = hostile::sharedRangeList(size(3, 1000), size(4, 10000), shape == "shared-rnglists");
  else if (shape == "tables")
    image = hostile::manyRangeListTables(size(3, 40000), size(4, 40000));
  else if (shape == "line-files")
    image = hostile::manyLineTableFiles(size(3, 100000));
  else if (shape == "stmt-entries")
    image = hostile::stmtListOnEntries(size(3, 2000), size(4, 2000));
  else if (shape == "expr-type" || shape == "expr-type5")
    image = hostile::typeOfLongExpression(size(3, 1000), size(4, 100000), shape == "expr-type" ? 4 : 5);
  else if (shape == "origins")
    image = hostile::originsOfLongExpression(size(3, 1000), size(4, 100000));
  else if (shape == "shared-loc")
    image = hostile::sharedMemberLocationList(size(3, 10000), size(4, 10000));
  else if (shape == "lying")
    image = hostile::compressedHeadersOverOneStream(size(3, 200), hostile::zlibStream("", size(4, 100ul << 20) + 1),
                                                    static_cast<uint32_t>(size(4, 100ul << 20)));
  if (image.empty()) {
    std::cerr << "dwarf_shapes: no shape " << shape << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << image;
  return out ? 0 : 1;
}
