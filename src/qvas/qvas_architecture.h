// The target interface of the assembler: the name tables the parser asks
// (commands, directives, section-type and symbol-type words, registers), the
// ELF identity of the target, and the filling of section images.
//
//   arch.getInstruction(*words.get(".long"))      // ExpressionInitMemoryDirective, width 4
//   arch.getSectionType(*words.get("nobits"))     // SectionType::stNOBITS
//   arch.getSymbolType(*words.get("@function"))   // SymbolType::stFUNC
//   arch.getInstruction(*words.get(".TEXT"))      // null: spelling is exact
//
// A concrete target sets its identity in its constructor and then calls
// init(), which builds the tables through the virtual builders in the order
// commands, directives, symbol types, section types, registers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qv_buffer.h"
#include "qv_helpers.h"
#include "qv_word_map.h"
#include "qvas_instruction.h"
#include "qvas_type.h"

namespace qvas {

class MessageList;

using qv::Encoding;
using qv::RellocationType;
using qv::Word;
using qv::WordMap;

class Data;
class DataBlock;
class ENode;
class Expression;
class MessageList;
class Reltab;
class SecImageTab;
class Section;
class SectionImage;
class Sectab;
class Symtab;

class Directive : public Instruction {
public:
  Directive(const WordSPtr& name, Tag tag) : Instruction(name, tag) {}
};

// A directive that opens a block closed by the directive of `terminatingTag`.
class TerminatedDirective : public Directive {
public:
  TerminatedDirective(const WordSPtr& name, Tag tag, Tag terminatingTag)
      : Directive(name, tag), mTerminatingTag(terminatingTag) {}

  Tag terminatingTag() const { return mTerminatingTag; }

private:
  Tag mTerminatingTag;
};

// .ascii, .asciz, .string and its wide forms.
class StringInitMemoryDirective : public Directive {
public:
  StringInitMemoryDirective(const WordSPtr& name, int width, bool nullTerminated)
      : Directive(name, DRV_INITMEMORY), mWidth(width), mNullTerminated(nullTerminated) {}

  int width() const { return mWidth; }  // bytes per character
  bool nullTerminated() const { return mNullTerminated; }

private:
  int mWidth;
  bool mNullTerminated;
};

// .byte, .short, .long, .quad, .float, .double.
class ExpressionInitMemoryDirective : public Directive {
public:
  ExpressionInitMemoryDirective(const WordSPtr& name, int width)
      : Directive(name, DRV_INITMEMORY), mWidth(width) {}

  int width() const { return mWidth; }  // bytes per value

private:
  int mWidth;
};

class ArchRegister {
public:
  ArchRegister(const WordSPtr& name, uint32_t number) : mName(name), mNumber(number) {}
  virtual ~ArchRegister() = default;

  const WordSPtr& name() const { return mName; }
  uint32_t number() const { return mNumber; }

private:
  const WordSPtr mName;
  uint32_t mNumber;
};

class Architecture {
public:
  explicit Architecture(WordMap* wordMap);
  virtual ~Architecture();
  Architecture(const Architecture&) = delete;
  Architecture& operator=(const Architecture&) = delete;

  // Bytes of one command word.
  virtual uint32_t commandWidth() const { return 4; }

  // Writes the bytes of `section` into `image` (none for a NOBITS section),
  // entering the relocations of its values. With `messages`, data values cut
  // to their width are warned about there.
  void fillSectionImage(const Section& section, SectionImage& image, const Symtab* symtab, Reltab* reltab,
                        MessageList* messages = nullptr);
  // The same for every real section, into images kept in `secImgtab`.
  void fillSectionImageTable(const Sectab* sectab, SecImageTab* secImgtab, const Symtab* symtab,
                             Reltab* reltab, MessageList* messages = nullptr);

protected:
  // Table builders, run by init() in this order.
  virtual void initCommandTable();
  virtual void initDerictiveTable();
  virtual void initSymbolTypeTable();
  virtual void initSectionTypeTable();
  virtual void initRegisterTable();

public:
  // Writes a text section; the base writes nothing.
  virtual void fillTextSectionImage(const Section* section, SectionImage* image,
                                    const Symtab* symtab, Reltab* reltab);
  // Writes any other section.
  virtual void fillDataSectionImage(const Section* section, SectionImage* image,
                                    const Symtab* symtab, Reltab* reltab);

  // Name lookups; spelling is exact. Unknown names give null or stUNKNOWN.
  const Instruction* getInstruction(const Word& name) const;
  // The machine command of that name; null for a directive or an unknown name.
  const Command* commandEntry(const Word& name) const;
  SymbolType getSymbolType(const Word& name) const;
  SectionType getSectionType(const Word& name) const;
  const ArchRegister* getRegister(const Word& name) const;
  const ArchRegister* getRegister(uint32_t number) const;
  // Every machine command, `complete` included, in the order of the word
  // map's words: the order the table was built in, over a fresh word map.
  std::vector<const Command*> commands() const;

  // ELF identity of the target's objects.
  uint16_t code() const { return mCode; }
  const std::string& name() const { return mName; }
  Encoding encoding() const { return mEncoding; }
  uint32_t flags() const { return mFlags; }

  // Image filling shared by all targets.
  // Writes the block's alignment padding.
  void skipSectionBytesForAlignment(const DataBlock& block, SectionImage* image) const;
  RellocationType getRelocationType(uint32_t width) const;
  // Enters, if needed, the relocation of a `width`-byte value just written at
  // `offset` of `section`.
  void addRelocationEntry(const Section* section, uint32_t offset, const Expression* value,
                          uint32_t width, const Symtab* symtab, Reltab* reltab) const;
  // The same for the root of a calculated value.
  void addRelocationEntry(const Section* section, uint32_t offset, const ENode& value, uint32_t width,
                          const Symtab* symtab, Reltab* reltab) const;

protected:
  void init();

  // Writes one data item other than commands at the image's write position,
  // with the relocation entries of its values; text writers use it for the
  // data placed between their commands.
  void fillDataItem(const Section* section, const Data& item, SectionImage* image, const Symtab* symtab,
                    Reltab* reltab) const;

  void addCommand(const std::string& name, Instruction::Tag tag,
                  const CommandAttributes& attributes);
  void addDerictive(const std::string& name, Instruction::Tag tag);
  void addTerminatedDerictive(const std::string& name, Instruction::Tag tag,
                              Instruction::Tag terminatingTag);
  void addInitMemoryDerictive(const std::string& name, int width);
  void addInitMemoryDerictive(const std::string& name, int width, bool nullTerminated);
  void addSymbolType(const std::string& name, SymbolType type);
  void addSectionType(const std::string& name, SectionType type);
  // A later register of the same name or number replaces the earlier entry.
  void addRegister(const std::string& name, uint32_t number);

  WordMap* mWordMap;
  // Where fillSectionImageTable reports, while it runs.
  MessageList* mFillMessages = nullptr;
  uint16_t mCode = 0;
  std::string mName = "<UNDEFINED_NAME>";
  Encoding mEncoding = qv::eUNKNOWN;
  uint32_t mFlags = 0;

private:
  // Orders words by creation and lets a table be searched with a bare Word.
  struct WordKeyed {
    using is_transparent = void;
    bool operator()(const WordSPtr& a, const WordSPtr& b) const { return a->serial() < b->serial(); }
    bool operator()(const WordSPtr& a, const Word& b) const { return a->serial() < b.serial(); }
    bool operator()(const Word& a, const WordSPtr& b) const { return a.serial() < b->serial(); }
  };

  void enterInstruction(const std::shared_ptr<Instruction>& entry, const char* duplicateReason);

  std::map<WordSPtr, std::shared_ptr<ArchRegister>, WordKeyed> regName;
  std::map<uint32_t, std::shared_ptr<ArchRegister>> regNumber;
  std::map<WordSPtr, std::shared_ptr<Instruction>, WordKeyed> instrTab;
  std::map<WordSPtr, SymbolType, WordKeyed> symbolType;
  std::map<WordSPtr, SectionType, WordKeyed> sectionType;
};

// Reports every value of a NOBITS section that would need bytes in the
// object: a non-zero number, string or filler, or a value that needs a
// relocation. Zeros (.space, .zero, .fill of 0) stay as they are.
void reportNobitsData(const Sectab& sectab, MessageList& messages);

}  // namespace qvas
