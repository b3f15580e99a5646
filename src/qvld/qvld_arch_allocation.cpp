// Input-section allocation: each section of each loaded object goes to the
// first input-section statement that matches it; a section left over joins
// the output section of its name, or becomes an orphan output section placed
// beside statements of like flags.
//
//   SECTIONS { .text 0 : { *(.text) } .data : { libc.a:(.data) *(EXCLUDE_FILE(a.o) .data) } }
//
// libc.a:x.o's .data goes to the first statement; a.o's .data matches
// nothing and joins ".data" at its end; a.o's .rodata becomes the orphan
// ".rodata" after ".data". R_VOSTREL_PLT_32 entries of the relocation
// sections each get an 8-byte .got.plt entry of two LONGs.
#include <cctype>
#include <iostream>

#include "qv_assert.h"
#include "qv_file_stat.h"
#include "qv_helpers.h"
#include "qvld_allocation_targets.h"
#include "qvld_arch_code_gen.h"
#include "qvld_pattern.h"

namespace qvld {

namespace {

struct FlagName {
  const char* name;
  uint64_t flag;
};

const FlagName kSectionFlags[] = {
    {"SHF_WRITE", SHF_WRITE},  {"SHF_ALLOC", SHF_ALLOC},     {"SHF_EXECINSTR", SHF_EXECINSTR},
    {"SHF_MERGE", SHF_MERGE},  {"SHF_STRINGS", SHF_STRINGS},
};

bool isSections(const Statement* stmt) {
  auto cmd = Statement::as<CommandStmt>(stmt);
  return cmd && cmd->tag() == Token::TAG_CMD_SECTIONS;
}

}  // namespace

bool ArchCodeGen::allocateInputSections() {
  mAllocationTargets = std::make_unique<AllocationTargets>(mSettings->mProgStmt);
  collectWrittenInputs();
  size_t position = 0;
  for (const auto& file : *mInputFile) {
    for (auto it = file->cbegin(); it != file->cend(); ++it) {
      ElfObject* object = it->second.get();
      m_got_plt_key[object] = GotPltKey(position, it->first);
      const FileName name = fileNameOf(object->getLocation());
      for (uint64_t index = 1; index < object->e_shnum(); ++index)
        if (!allocateInputSection(object, static_cast<uint16_t>(index), name)) return false;
    }
    ++position;
  }
  // The tables of the allocation stay until the generator goes, which the
  // program leaves to the end of the process: freeing them entry by entry
  // costs a few per cent of a link of many sections.
  if (m_got_plt_idx.empty()) return true;

  for (OutSectionStmt* stmt : outSectionStatements())
    if (stmt->strName() == ".got.plt") {
      m_got_plt_outSection = stmt;
      break;
    }
  if (!m_got_plt_outSection) {
    error("qv-ld: fatal error: .got.plt output section not found\n");
    return false;
  }
  // Objects by input order (file list, member offset), entries by key.
  std::map<const Symbol*, Elf32_Addr> entryOffset;
  for (auto& byObject : m_got_plt_idx) {
    ElfObject* object = nullptr;
    for (const auto& key : m_got_plt_key)
      if (key.second == byObject.first) object = const_cast<ElfObject*>(key.first);
    QV_ASSERT(object, "got.plt object not loaded");
    for (auto& entry : byObject.second) {
      const Symbol* symbol = getSymbol(object, entry.second.symIdx);
      if (!symbol) return false;
      auto found = entryOffset.find(symbol);
      if (found == entryOffset.end()) {
        const Elf32_Addr offset = static_cast<Elf32_Addr>(m_got_plt_entryData.size() * 4 * GOT_PLT_ENTRY_LONG_COUNT);
        found = entryOffset.emplace(symbol, offset).first;
        auto command = std::make_unique<CommandStmt>(
            KWToken::create(Token::TAG_OSCMD_LONG, mSettings->mWordMap.get("LONG"), mLinkerLocation));
        for (int i = 0; i < GOT_PLT_ENTRY_LONG_COUNT; ++i) {
          auto zero = std::make_shared<ENNode>(0, cvHEXADECIMAL, mLinkerLocation, mAbsWord);
          command->appendStatement(std::make_unique<ExprStmt>(std::make_shared<Expression>(mLinkerLocation, zero)));
        }
        m_got_plt_entryData.emplace_back(symbol, command.get());
        m_got_plt_outSection->appendStatement(std::move(command));
      }
      // Provisional: the layout replaces it by the LONG piece's offset.
      entry.second.relOffset = found->second;
      mGotPltEntrySymbol.emplace_back(&entry.second, symbol);
    }
  }
  return true;
}

bool ArchCodeGen::allocateInputSection(ElfObject* object, uint16_t index, const FileName& file) {
  const Elf64_Shdr* shdr = object->getShdr(index);
  if (!shdr) return true;
  switch (shdr->sh_type) {
    case SHT_NULL:
    case SHT_SYMTAB:
    case SHT_HASH:
    case SHT_DYNAMIC:
    case SHT_DYNSYM:
      return true;
    case SHT_RELA:
    case SHT_REL:
      return checkRelocationSectionForPLTEntry(object, index);
    case SHT_STRTAB: {
      if (index == object->e_shstrndx()) return true;
      const Elf64_Shdr* symtab = object->mSymtabIndex ? object->getShdr(object->mSymtabIndex) : nullptr;
      if (symtab && symtab->sh_link == index) return true;
      break;
    }
    default:
      break;
  }

  const std::string name = object->getSectionName(index);
  OutSectionStmt* target = nullptr;
  InSectionStmt* chosen = matchWritten(shdr, name, file, &target);
  // The first match in script order wins, a home of left-overs' too: it
  // takes only sections of its own name (or its pattern's, for a name of
  // wildcard characters), from any file.
  auto consider = [&](const AllocationTargets::Home* home) {
    if (!home || (target && !mAllocationTargets->before(home->section, target))) return;
    target = home->section;
    chosen = home->input;
  };
  consider(mAllocationTargets->homeNamed(name));
  for (const AllocationTargets::Home& home : mAllocationTargets->wildcardHomes())
    if (pattern(home.section->strName()).match(name)) consider(&home);
  if (!chosen) chosen = homeForLeftOver(object, index, &target);
  chosen->appendInSectionLocation(std::make_unique<InSectionLocation>(object, index));
  mAllocationTargets->received(target, shdr->sh_flags);
  return true;
}

// The first input-section statement of the script's own output sections,
// in script order, that takes the section; null when none does.
InSectionStmt* ArchCodeGen::matchWritten(const Elf64_Shdr* shdr, const std::string& name, const FileName& file,
                                         OutSectionStmt** target) {
  for (const WrittenInput& written : mWrittenInputs) {
    InSectionStmt* input = written.input;
    if (written.filter && !matchFlags(written.filter, shdr)) continue;
    if (!input->locationPattern()) continue;
    if (written.file ? !written.file->match(file.member) : !matchPattern(input->locationPattern()->lexeme(), file))
      continue;
    if (matchNames(written, name, file)) {
      *target = written.section;
      return input;
    }
  }
  return nullptr;
}

// The input-section statements of the script's own output sections in
// script order, each with the INPUT_SECTION_FLAGS in effect for it.
void ArchCodeGen::collectWrittenInputs() {
  mWrittenInputs.clear();
  for (OutSectionStmt* section : mAllocationTargets->written()) {
    CommandStmt* filter = nullptr;
    for (const StatementUPtr& child : *section) {
      if (auto cmd = Statement::as<CommandStmt>(child.get())) {
        if (cmd->tag() == Token::TAG_OSCMD_INPUT_SECTION_FLAGS) filter = cmd;
      } else if (auto input = Statement::as<InSectionStmt>(child.get())) {
        mWrittenInputs.push_back({section, filter, input, nullptr, {}});
        compileWrittenInput(mWrittenInputs.back());
      }
    }
  }
}

// The patterns of the statement, compiled once: the file pattern when it
// has no archive part, and each name pattern.
void ArchCodeGen::compileWrittenInput(WrittenInput& written) {
  const WordSPtr& location = written.input->locationPattern();
  if (location && location->lexeme().find(':') == std::string::npos) written.file = &pattern(location->lexeme());
  for (const StatementUPtr& item : *written.input) {
    if (auto exclude = Statement::as<CommandStmt>(item.get())) {
      QV_ASSERT(exclude->tag() == Token::TAG_ISCMD_EXCLUDE_FILE, "input section allocation internal error");
      written.items.push_back({exclude, nullptr});
      continue;
    }
    auto ws = Statement::as<WordStmt>(item.get());
    QV_ASSERT(ws, "input section allocation internal error");
    written.items.push_back({nullptr, &pattern(ws->word()->lexeme())});
  }
}

// An EXCLUDE_FILE guards only the name patterns written after it.
bool ArchCodeGen::matchNames(const WrittenInput& written, const std::string& name, const FileName& file) {
  for (const WrittenItem& item : written.items) {
    if (item.exclude) {
      for (const StatementUPtr& excludedFile : *item.exclude) {
        auto ws = Statement::as<WordStmt>(excludedFile.get());
        QV_ASSERT(ws, "null pointer");
        if (matchPattern(ws->word()->lexeme(), file)) return false;
      }
      continue;
    }
    if (item.name->match(name)) return true;
  }
  return false;
}

ArchCodeGen::FileName ArchCodeGen::fileNameOf(const std::string& location) {
  size_t from = 0;
  if (location.size() > 1 && location[1] == ':' && std::isalpha(static_cast<unsigned char>(location[0]))) from = 2;
  const size_t colon = location.find(':', from);
  FileName name;
  if (colon == std::string::npos) {
    name.member = qv::FileStat(location).fileName();
  } else {
    name.archive = qv::FileStat(location.substr(0, colon)).fileName();
    name.member = location.substr(colon + 1);
  }
  return name;
}

const Pattern& ArchCodeGen::pattern(const std::string& text) {
  auto found = mPatterns.find(text);
  if (found == mPatterns.end()) found = mPatterns.emplace(text, Pattern(text)).first;
  return found->second;
}

bool ArchCodeGen::matchPattern(const std::string& locationPattern, const FileName& file) {
  const size_t patternColon = locationPattern.find(':');
  if (patternColon == std::string::npos) return pattern(locationPattern).match(file.member);
  if (locationPattern.size() == 1) return false;
  const std::string a = locationPattern.substr(0, patternColon);
  const std::string m = locationPattern.substr(patternColon + 1);
  if (a.empty()) return file.archive.empty() && pattern(m).match(file.member);
  if (m.empty()) return !file.archive.empty() && pattern(a).match(file.archive);
  return !file.archive.empty() && pattern(a).match(file.archive) && pattern(m).match(file.member);
}

bool ArchCodeGen::matchFlags(CommandStmt* inputSectionFlags, const Elf64_Shdr* shdr) {
  bool negate = false;
  for (const StatementUPtr& child : *inputSectionFlags) {
    auto ws = Statement::as<WordStmt>(child.get());
    QV_ASSERT(ws, "null pointer");
    const std::string& word = ws->word()->lexeme();
    if (word == "!") {
      negate = true;
      continue;
    }
    bool known = false;
    bool set = false;
    for (const FlagName& flag : kSectionFlags)
      if (word == flag.name) {
        known = true;
        set = (shdr->sh_flags & flag.flag) != 0;
      }
    if (negate ? (!known || set) : (known && !set)) return false;
    negate = false;
  }
  return true;
}

// A section that no pattern takes joins the output section the script
// wrote of its name, at its end, so that two output sections never share a
// name; without one it becomes an orphan.
InSectionStmt* ArchCodeGen::homeForLeftOver(ElfObject* object, uint16_t index, OutSectionStmt** home) {
  const WordSPtr name = mSettings->mWordMap.get(object->getSectionName(index));
  OutSectionStmt* written = mAllocationTargets->writtenNamed(name->lexeme());
  if (!written) return addOutSectionDescription(object, index, home);
  auto input = std::make_unique<InSectionStmt>(mAnyFile);
  input->appendStatement(std::make_unique<WordStmt>(name));
  InSectionStmt* result = input.get();
  written->appendStatement(std::move(input));
  mAllocationTargets->takesLeftOvers(written, result);
  *home = written;
  return result;
}

InSectionStmt* ArchCodeGen::addOutSectionDescription(ElfObject* object, uint16_t index, OutSectionStmt** made) {
  ProgStmt& prog = mSettings->mProgStmt;
  CommandStmt* first = nullptr;
  CommandStmt* last = nullptr;
  for (const StatementUPtr& top : prog)
    if (isSections(top.get())) {
      last = static_cast<CommandStmt*>(top.get());
      if (!first) first = last;
    }
  if (!first) {
    auto cmd = std::make_unique<CommandStmt>(
        KWToken::create(Token::TAG_CMD_SECTIONS, mSettings->mWordMap.get("SECTIONS"), mLinkerLocation));
    first = last = cmd.get();
    prog.appendStatement(std::move(cmd));
  }

  const WordSPtr name = mSettings->mWordMap.get(object->getSectionName(index));
  const uint64_t flags = object->getSectionFlags(index);
  auto orphan = std::make_unique<OutSectionStmt>(mLinkerLocation, true);
  orphan->setName(name);
  auto input = std::make_unique<InSectionStmt>(mAnyFile);
  input->appendStatement(std::make_unique<WordStmt>(name));
  InSectionStmt* result = input.get();
  orphan->appendStatement(std::move(input));
  *made = orphan.get();

  // The place: after the last statement in script order of like flags; for
  // allocated data without one, after the last of the other kind of data.
  const FlagClass kind = flagClass(flags);
  OutSectionStmt* after = mAllocationTargets->last(kind);
  if (!after && kind == FlagClass::writable) after = mAllocationTargets->last(FlagClass::readOnly);
  if (!after && kind == FlagClass::readOnly) after = mAllocationTargets->last(FlagClass::writable);
  CommandStmt* where = nullptr;
  BlockStmt::iterator at;
  if (after) {
    const AllocationTargets::Place& place = mAllocationTargets->placeOf(after);
    where = place.command;
    at = std::next(place.at);
  } else if (kind == FlagClass::notAllocated) {
    where = first;
    at = first->end();
  } else {
    where = last;
    at = last->begin();
  }
  OutSectionStmt* placed = orphan.get();
  mOutSectionStatementsKnown = false;
  mAllocationTargets->inserted(placed, where, where->insertStatement(at, std::move(orphan)));
  return result;
}

bool ArchCodeGen::checkRelocationSectionForPLTEntry(ElfObject* object, uint16_t relIndex) {
  const Elf64_Shdr* shdr = object->getShdr(relIndex);
  if (shdr->sh_link != object->mSymtabIndex) {
    error("qv-ld: fatal error: " + object->getLocation() + ": invalid symtab index in relocation section header\n");
    return false;
  }
  if (shdr->sh_size > UINT32_MAX) {
    error("qv-ld: fatal error: " + object->getLocation() + ": elf object damaged or corrupted\n");
    return false;
  }
  GotPltIndex* entries = nullptr;
  const auto plts = object->pltRelocationsOf(relIndex);
  for (const ElfObject::PltRelocation* plt = plts.first; plt != plts.second; ++plt) {
    if (!entries) entries = &m_got_plt_idx[m_got_plt_key.at(object)];
    (*entries)[{relIndex, plt->entryIndex}] = _GOT_PLT_Entry(0, plt->info >> 8, shdr->sh_info, plt->offset);
  }
  return true;
}

Symbol* ArchCodeGen::getSymbol(ElfObject* object, uint64_t symIndex) {
  if (symIndex < object->mSymtab.size() && object->mSymtab[symIndex]) return object->mSymtab[symIndex];
  error("qv-ld: fatal error: " + object->getLocation() + ": symbol index is out of range\n");
  return nullptr;
}

}  // namespace qvld
