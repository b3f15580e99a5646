// Names shared by every stage of qv-as: the version text and the standard
// section names.
#pragma once

namespace qvas {

constexpr const char* ASSEMBLER_VERSION = "QV D6 assembler version 1.0.0";

constexpr const char* ABS_SECTION_NAME = "*ABS*";
constexpr const char* UND_SECTION_NAME = "*UND*";
constexpr const char* COMMON_SECTION_NAME = "*COMMON*";
constexpr const char* TEXT_SECTION_NAME = ".text";
constexpr const char* DATA_SECTION_NAME = ".data";
constexpr const char* BSS_SECTION_NAME = ".bss";
constexpr const char* STRTAB_SECTION_NAME = ".strtab";
constexpr const char* SYMTAB_SECTION_NAME = ".symtab";
constexpr const char* DEBUG_INFO_SECTION_NAME = ".debug_info";
constexpr const char* DEBUG_ABBREV_SECTION_NAME = ".debug_abbrev";
constexpr const char* DEBUG_LINE_SECTION_NAME = ".debug_line";

}  // namespace qvas
