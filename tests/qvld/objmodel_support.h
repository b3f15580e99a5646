// Helpers of the object-model tests: fixture objects assembled by qv-as into
// a private directory, byte patches of ELF32 files, and expression trees
// built by hand.
//
//   std::string obj = objmodel::assemble(dir, "main");      // dir + "main.o"
//   objmodel::Elf32File f(obj);
//   f.shdr(7)->sh_entsize = 0;  f.save(dir + "bad.o");
#pragma once

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "qv_test_support.h"
#include "qvld_expression.h"

namespace objmodel {

using namespace qvld;

// Assembles tests/fixtures/qvld/<name>.s into <dir><name>.o.
inline std::string assemble(const std::string& dir, const std::string& name) {
  const std::string object = dir + name + ".o";
#ifdef QV_AS_PATH
  qv_test::run(std::string(QV_AS_PATH) + " -o " + object + " " + QV_FIXTURES_DIR + "/qvld/" + name + ".s 2>&1");
#endif
  return object;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A copy of an ELF record at a byte offset that is written back when the
// copy goes away: ELF32 files do not keep their tables 4-byte aligned.
template <typename T>
class Patch : public T {
public:
  Patch(std::string* bytes, size_t at) : bytes_(bytes), at_(at) { std::memcpy(static_cast<T*>(this), &(*bytes)[at], sizeof(T)); }
  Patch(const Patch&) = delete;
  ~Patch() { std::memcpy(&(*bytes_)[at_], static_cast<T*>(this), sizeof(T)); }
  // f.shdr(3)->sh_size = 0: a field of the temporary copy, written back at the ';'.
  T* operator->() { return this; }

private:
  std::string* bytes_;
  size_t at_;
};

// An ELF32 little-endian object held as bytes, patched in place.
class Elf32File {
public:
  explicit Elf32File(const std::string& path) : bytes(qv_test::readFile(path)) {}

  Patch<Elf32_Ehdr> ehdr() { return Patch<Elf32_Ehdr>(&bytes, 0); }
  Patch<Elf32_Shdr> shdr(size_t i) { return Patch<Elf32_Shdr>(&bytes, ehdr()->e_shoff + i * sizeof(Elf32_Shdr)); }
  // The index of the section named `name`, 0 when there is none.
  size_t index(const char* name) {
    const size_t names = shdr(ehdr()->e_shstrndx)->sh_offset;
    const size_t count = ehdr()->e_shnum;
    for (size_t i = 1; i < count; ++i)
      if (std::strcmp(&bytes[names + shdr(i)->sh_name], name) == 0) return i;
    return 0;
  }
  Patch<Elf32_Sym> sym(size_t i) {
    return Patch<Elf32_Sym>(&bytes, shdr(index(".symtab"))->sh_offset + i * sizeof(Elf32_Sym));
  }
  void save(const std::string& path) const { writeFile(path, bytes); }

  std::string bytes;
};

// Expression trees as the script parser builds them.
class Trees {
public:
  // Line 1, column 1 of "trees.ld": messages name this place.
  LocationSPtr loc = placeInScript("trees.ld");
  static LocationSPtr placeInScript(const std::string& name) {
    auto place = std::make_shared<Location>(name);
    place->line = place->col = 1;
    return place;
  }
  qv::WordMap words;
  WordSPtr abs = words.get("*ABS*");

  std::shared_ptr<Token> op(int tag) { return Token::create(tag, loc); }
  ENodeSPtr num(int64_t v, const char* section = nullptr) {
    return std::make_shared<ENNode>(NumberToken::createDecimal(v, loc), section ? words.get(section) : abs);
  }
  ENodeSPtr sym(const char* name, size_t version = kUnboundValueIndex) {
    return std::make_shared<ESNode>(loc, words.get(name), false, version);
  }
  ENodeSPtr name(const char* text) { return std::make_shared<EDNode>(IdToken::create(words.get(text), false, loc)); }
  ENodeSPtr bin(int tag, ENodeSPtr l, ENodeSPtr r) { return std::make_shared<EONode>(op(tag), l, r); }
  ENodeSPtr un(int tag, ENodeSPtr l) { return std::make_shared<EONode>(op(tag), l); }
  ENodeSPtr fn(int tag, ENodeSPtr l, ENodeSPtr r = nullptr) { return std::make_shared<EFNode>(op(tag), l, r); }
  ENodeSPtr cond(ENodeSPtr c, ENodeSPtr l, ENodeSPtr r) {
    return std::make_shared<ECNode>(op(Token::TAG_OP_CONDITION), c, l, r);
  }
  ExpressionSPtr expr(ENodeSPtr root) { return std::make_shared<Expression>(loc, root); }
};

}  // namespace objmodel
