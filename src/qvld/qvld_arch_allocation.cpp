// Input-section allocation: each section of each loaded object goes to the
// first input-section statement that matches it, or becomes an orphan output
// section placed beside statements of like flags.
//
//   SECTIONS { .text 0 : { *(.text) } .data : { libc.a:(.data) *(EXCLUDE_FILE(a.o) .data) } }
//
// a.o's .data matches nothing and becomes the orphan ".data" after ".data";
// libc.a:x.o's .data goes to the first statement. R_VOSTREL_PLT_32 entries of
// the relocation sections each get an 8-byte .got.plt entry of two LONGs.
#include <cctype>
#include <iostream>

#include "qv_assert.h"
#include "qv_file_stat.h"
#include "qv_helpers.h"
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

bool hasFlags(uint64_t flags, uint64_t set, uint64_t clear) { return (flags & set) == set && (flags & clear) == 0; }

bool isSections(const Statement* stmt) {
  auto cmd = dynamic_cast<const CommandStmt*>(stmt);
  return cmd && cmd->tag() == Token::TAG_CMD_SECTIONS;
}

}  // namespace

bool ArchCodeGen::allocateInputSections() {
  mAllocationTargets = outSectionStatements();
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
  mAllocationTargets.clear();
  mPatterns.clear();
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
          auto zero = std::make_shared<ENNode>(NumberToken::createHexadecimal(0, mLinkerLocation), mAbsWord);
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
  InSectionStmt* chosen = nullptr;
  for (OutSectionStmt* section : mAllocationTargets) {
    CommandStmt* filter = nullptr;
    for (const StatementUPtr& child : *section) {
      if (auto cmd = dynamic_cast<CommandStmt*>(child.get())) {
        if (cmd->tag() == Token::TAG_OSCMD_INPUT_SECTION_FLAGS) filter = cmd;
        continue;
      }
      auto input = dynamic_cast<InSectionStmt*>(child.get());
      if (!input || (filter && !matchFlags(filter, shdr))) continue;
      if (!input->locationPattern() || !matchPattern(input->locationPattern()->lexeme(), file)) continue;
      for (const StatementUPtr& item : *input) {
        if (auto exclude = dynamic_cast<CommandStmt*>(item.get())) {
          QV_ASSERT(exclude->tag() == Token::TAG_ISCMD_EXCLUDE_FILE, "input section allocation internal error");
          bool excluded = false;
          for (const StatementUPtr& excludedFile : *exclude) {
            auto ws = dynamic_cast<WordStmt*>(excludedFile.get());
            QV_ASSERT(ws, "null pointer");
            if (matchPattern(ws->word()->lexeme(), file)) {
              excluded = true;
              break;
            }
          }
          if (excluded) break;
          continue;
        }
        auto ws = dynamic_cast<WordStmt*>(item.get());
        QV_ASSERT(ws, "input section allocation internal error");
        if (pattern(ws->word()->lexeme()).match(name)) {
          chosen = input;
          break;
        }
      }
      if (chosen) break;
    }
    if (chosen) break;
  }
  if (!chosen) {
    chosen = addOutSectionDescription(object, index);
    mAllocationTargets = outSectionStatements();
  }
  chosen->appendInSectionLocation(std::make_unique<InSectionLocation>(object, index));
  return true;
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
    auto ws = dynamic_cast<WordStmt*>(child.get());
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

InSectionStmt* ArchCodeGen::addOutSectionDescription(ElfObject* object, uint16_t index) {
  ProgStmt& prog = mSettings->mProgStmt;
  std::vector<CommandStmt*> sections;  // last to first
  for (auto it = prog.rbegin(); it != prog.rend(); ++it)
    if (isSections(it->get())) sections.push_back(static_cast<CommandStmt*>(it->get()));
  if (sections.empty()) {
    auto cmd = std::make_unique<CommandStmt>(
        KWToken::create(Token::TAG_CMD_SECTIONS, mSettings->mWordMap.get("SECTIONS"), mLinkerLocation));
    sections.push_back(cmd.get());
    prog.appendStatement(std::move(cmd));
  }

  const WordSPtr name = mSettings->mWordMap.get(object->getSectionName(index));
  const uint64_t flags = object->getSectionFlags(index);
  auto orphan = std::make_unique<OutSectionStmt>(mLinkerLocation, true);
  orphan->setName(name);
  auto input = std::make_unique<InSectionStmt>(mSettings->mWordMap.get("*"));
  input->appendStatement(std::make_unique<WordStmt>(name));
  InSectionStmt* result = input.get();
  orphan->appendStatement(std::move(input));

  // The place: after the first statement found (last to first) of like flags.
  CommandStmt* where = nullptr;
  BlockStmt::iterator after;
  CommandStmt* fallbackWhere = nullptr;
  BlockStmt::iterator fallbackAfter;
  auto wanted = [&](uint64_t f) {
    if (!(flags & SHF_ALLOC)) return !(f & SHF_ALLOC);
    if (flags & SHF_EXECINSTR) return hasFlags(f, SHF_ALLOC | SHF_EXECINSTR, 0);
    if (flags & SHF_WRITE) return hasFlags(f, SHF_ALLOC | SHF_WRITE, SHF_EXECINSTR);
    return hasFlags(f, SHF_ALLOC, SHF_WRITE | SHF_EXECINSTR);
  };
  auto fallback = [&](uint64_t f) {
    if (!(flags & SHF_ALLOC) || (flags & SHF_EXECINSTR)) return false;
    if (flags & SHF_WRITE) return hasFlags(f, SHF_ALLOC, SHF_WRITE | SHF_EXECINSTR);
    return hasFlags(f, SHF_ALLOC | SHF_WRITE, SHF_EXECINSTR);
  };
  for (CommandStmt* cmd : sections) {
    for (auto it = cmd->end(); it != cmd->begin() && !where;) {
      --it;
      auto stmt = dynamic_cast<OutSectionStmt*>(it->get());
      if (!stmt) continue;
      const uint64_t f = stmt->flags();
      if (wanted(f)) {
        where = cmd;
        after = it;
      } else if (!fallbackWhere && fallback(f)) {
        fallbackWhere = cmd;
        fallbackAfter = it;
      }
    }
    if (where) break;
  }
  if (where) {
    where->insertStatement(std::next(after), std::move(orphan));
  } else if (!(flags & SHF_ALLOC)) {
    CommandStmt* first = sections.back();
    first->appendStatement(std::move(orphan));
  } else if (fallbackWhere) {
    fallbackWhere->insertStatement(std::next(fallbackAfter), std::move(orphan));
  } else {
    CommandStmt* last = sections.front();
    last->insertStatement(last->begin(), std::move(orphan));
  }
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
  for (const ElfObject::PltRelocation& plt : object->pltRelocations()) {
    if (plt.relIndex != relIndex) continue;
    if (!entries) entries = &m_got_plt_idx[m_got_plt_key.at(object)];
    (*entries)[{relIndex, plt.entryIndex}] = _GOT_PLT_Entry(0, plt.info >> 8, shdr->sh_info, plt.offset);
  }
  return true;
}

Symbol* ArchCodeGen::getSymbol(ElfObject* object, uint64_t symIndex) {
  if (symIndex < object->mSymtab.size() && object->mSymtab[symIndex]) return object->mSymtab[symIndex];
  error("qv-ld: fatal error: " + object->getLocation() + ": symbol index is out of range\n");
  return nullptr;
}

}  // namespace qvld
