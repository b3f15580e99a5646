// The end of the 32-bit address space: a section may end exactly at 2^32 (a
// reset vector at the top of memory), and an empty section may lie there;
// only what passes 2^32 is refused.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "ld_link_support.h"

namespace {

using qvld_test::Layout;
using qvld_test::LinkDir;

// Each row links the same a.o, with four bytes in .text and four in .data, under its own script. A
// good row is checked three ways: the section listing, the bytes in the image, and the segment
// addresses readelf reports.
TEST(LdAddressSpace, SectionsUpToTheEndOfTheSpace) {
  LinkDir d("ld_top_");
  d.assemble("a", ".text\n.long 1\n.data\n.long 2\n");
  struct Case {
    const char* what;
    std::string script;
    std::string data;  // the line of .data, or the error
    int status;
  };
  // Keeps .text at address 0, so .data alone decides whether the top of the space is reached.
  const std::string text = ".text 0 : { *(.text) } ";
  // The sums behind the rows: 0xFFFFFFFC + 4 and 0xFFFFFFF0 + 4 + 12 both give exactly 0x100000000
  // and pass; 0xFFFFFFFD + 4 and 0xFFFFFFF0 + 4 + 13 end one byte later and fail. An empty .bss
  // then gets the nine-digit address 100000000. The region error points at column 10, where the
  // name top starts.
  const Case cases[] = {
      {"4 bytes at 0xFFFFFFFC", "SECTIONS { " + text + ".data 0xFFFFFFFC : { *(.data) } .bss : { *(.bss) } }",
       ".data vma=FFFFFFFC lma=FFFFFFFC size=00000004\n.bss vma=100000000 lma=100000000 size=00000000\n", 0},
      {"4 bytes and 12 more at 0xFFFFFFF0",
       "SECTIONS { " + text + ".data 0xFFFFFFF0 : { *(.data) . = . + 12; } .bss : { *(.bss) } }",
       ".data vma=FFFFFFF0 lma=FFFFFFF0 size=00000010\n.bss vma=100000000 lma=100000000 size=00000000\n", 0},
      {"a region of the last 4 bytes, then an empty .bss in it",
       "MEMORY { top (rwx) : ORIGIN = 0xFFFFFFFC, LENGTH = 4 }\n"
       "SECTIONS { " + text + ".data : { *(.data) } > top .bss : { *(.bss) } > top }",
       ".data vma=FFFFFFFC lma=FFFFFFFC size=00000004\n.bss vma=100000000 lma=100000000 size=00000000\n", 0},
      {"one byte past", "SECTIONS { " + text + ".data 0xFFFFFFFD : { *(.data) } }",
       "qv-ld: error: image section '.data' will not fit in region '*DEFAULT*'\n", 1},
      {"13 more bytes", "SECTIONS { " + text + ".data 0xFFFFFFF0 : { *(.data) . = . + 13; } }",
       "qv-ld: error: image section '.data' will not fit in region '*DEFAULT*'\n", 1},
      {"a section with bytes after the end",
       "SECTIONS { " + text + ".data 0xFFFFFFFC : { *(.data) } .more : { LONG(1) } }",
       "qv-ld: error: image section '.more' will not fit in region '*DEFAULT*'\n", 1},
      {"a region one byte too long", "MEMORY { top (rwx) : ORIGIN = 0xFFFFFFFC, LENGTH = 5 }\nSECTIONS { " + text + "}",
       "qv-ld: error: link.ld:1:10: memory region 'top' does not fit below 4 GiB\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Layout l = d.link(c.script + "\n", {"a.o"});
    EXPECT_EQ(l.status, c.status);
    // A refused link is judged by its message alone; the checks below need a finished image.
    if (c.status != 0) {
      EXPECT_EQ(l.err, c.data);
      continue;
    }
    EXPECT_EQ(l.err, "");
    // Cuts off the .text line that comes before .data in the listing.
    EXPECT_EQ(l.sections.substr(l.sections.find(".data")), c.data);
    // The image holds the four bytes at the top, in a segment of their own.
    EXPECT_EQ(d.sectionBytes("image.bin", ".data").substr(0, 4), std::string("\x02\0\0\0", 4));
    std::string vma = c.data.substr(std::string(".data vma=").size(), 8);
    // The listing has upper-case hex digits, readelf lower-case ones.
    for (char& ch : vma) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string segments = qv_test::run("readelf -l -W " + d.path("image.bin"));
    // The address appears twice in a row because the virtual and physical addresses are equal
    // here.
    EXPECT_NE(segments.find("0x" + vma + " 0x" + vma), std::string::npos) << segments;
    qvld_test::writeLinkSeed("top_of_memory_" + std::to_string(&c - cases), c.script + "\n",
                             {qv_test::readFile(d.path("a.o"))});
  }
}

}  // namespace
