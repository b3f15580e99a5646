// Everything one assembly builds, owned for the whole run by the driver;
// every stage borrows it.
//
//   CompilationUnitData unit;
//   Section* text = AddSection(*unit.sectab, unit.symtab.get(), unit.messageList, loc,
//                              unit.wordMap.get(".text"), SectionType::stPROGBITS, sfA | sfE, 0);
//
// Members are destroyed in the reverse order of their declaration: source
// information, images, relocations, symbols, sections, target, words, messages.
#pragma once

#include <memory>

#include "qv_word_map.h"
#include "qvas_architecture.h"
#include "qvas_message_list.h"
#include "qvas_relocation.h"
#include "qvas_section.h"
#include "qvas_section_image.h"
#include "qvas_source_info.h"
#include "qvas_symbol.h"

namespace qvas {

class CompilationUnitData {
public:
  CompilationUnitData();
  CompilationUnitData(const CompilationUnitData&) = delete;
  CompilationUnitData& operator=(const CompilationUnitData&) = delete;

  MessageList messageList;
  qv::WordMap wordMap;
  std::unique_ptr<Architecture> arch;  // installed by the driver
  std::unique_ptr<Sectab> sectab;      // reports its forming errors to messageList
  std::unique_ptr<Symtab> symtab;
  std::unique_ptr<Reltab> reltab;
  std::unique_ptr<SecImageTab> secImgtab;
  std::unique_ptr<SourceInfoList> sourceInfoList;
};

}  // namespace qvas
