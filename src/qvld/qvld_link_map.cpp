// The link map (-M): every loaded object's symbols grouped by section, then
// the symbols the script defined.
//
//   File a.o
//       section .text
//   	GLOBAL main                                                       0x00000010
//
//   linker script symbols:
//   *ABS*
//   	GLOBAL stack_top                                                  0x00008000
#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

#include "qvld_code_generation.h"

namespace qvld {

namespace {

const char* bindingWord(uint8_t bind) {
  switch (bind) {
    case STB_LOCAL: return "LOCAL  ";
    case STB_GLOBAL: return "GLOBAL ";
    case STB_WEAK: return "WEAK   ";
    default: return "UNKNOWN";
  }
}

std::string padded(const std::string& name) { return name.size() >= 59 ? name : name + std::string(59 - name.size(), ' '); }

// An address of the 32-bit space: a negative script value shows as its
// two's complement in 32 bits, like every other address of the map.
std::string hexValue(const Value* value) {
  int64_t number = 0;
  if (!value->plainNumber(&number)) number = 0;
  char text[24];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(number)));
  return text;
}

void printObject(ElfObject* object) {
  std::cout << "File " << object->getLocation() << "\n";
  std::map<uint16_t, std::vector<const Symbol*>> bySection;
  for (size_t i = 1; i < object->mSymtab.size(); ++i) {
    const Symbol* symbol = object->mSymtab[i];
    if (!symbol || symbol->elfObject() != object || symbol->type() == STT_SECTION) continue;
    const Value* value = symbol->value();
    if (value->shndx() == kShndxScript) continue;  // the script's version wins
    bySection[value->shndx()].push_back(symbol);
  }
  for (const auto& section : bySection) {
    std::cout << "    section " << object->getSectionName(section.first) << "\n";
    for (const Symbol* symbol : section.second) {
      std::cout << "\t" << bindingWord(symbol->bind()) << padded(symbol->strName())
                << (section.first == 0 ? std::string("<UNDEFINED>") : hexValue(symbol->value())) << "\n";
    }
    std::cout << "\n";
  }
  std::cout << "\n";
}

}  // namespace

void CodeGeneration::printMap() {
  for (const auto& file : mInputFile)
    for (auto it = file->cbegin(); it != file->cend(); ++it) printObject(it->second.get());

  // Script symbols by name, those PROVIDE defined included; one the script
  // left undefined shows as such.
  std::cout << "linker script symbols:\n";
  std::map<std::string, const Symbol*> scriptSymbols;
  for (const Symbol* symbol : mGlobalSymtab->symbols()) {
    const Value* current = symbol->value();
    const bool scriptMade = !symbol->elfObject() || current->shndx() == kShndxScript;
    if (!scriptMade || symbol == mLocationCounter.get()) continue;
    scriptSymbols[symbol->strName()] = symbol;
  }
  for (const auto& entry : scriptSymbols) {
    const Symbol* symbol = entry.second;
    const Value* value = symbol->value();
    const bool undefined = value->shndx() == kShndxUndef;
    std::cout << (undefined ? std::string("*UND*") : mACG->scriptSymbolSection(symbol)->lexeme()) << "\n";
    std::cout << "\tGLOBAL " << padded(symbol->strName()) << (undefined ? "<UNDEFINED>" : hexValue(value)) << "\n";
  }
}

}  // namespace qvld
