// Filling of section images and the relocation entries of their values,
// shared by every target.
//
//   .data
//   x:  .long 7, y         ; y undefined
//       .fill 2, 1, 0x41
//
// gives the .data image 07 00 00 00 00 00 00 00 41 41 and one relocation
// (offset 4, name y, R_VOSTREL_32). A label of the unit is relocated against
// its section, a reference that stays a symbol reference (an undefined,
// common or weak one) against the symbol.
// A number too wide for its field is cut to it, with a warning:
//
//   .byte 300              ; warning: value 0x12c truncated to 0x2c
#include <cstdio>
#include <string>

#include "qv_assert.h"
#include "qvas_architecture.h"
#include "qvas_data.h"
#include "qvas_expression.h"
#include "qvas_helpers.h"
#include "qvas_message_list.h"
#include "qvas_relocation.h"
#include "qvas_section.h"
#include "qvas_section_image.h"
#include "qvas_symbol.h"

namespace qvas {

namespace {

// Writes `n` bytes in the order given, each followed by `gap` zero bytes.
void writeBytes(SectionImage* image, const char* data, size_t n, uint32_t gap) {
  if (gap == 0) {
    image->putBytes(data, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    image->put(static_cast<unsigned char>(data[i]), 1);
    image->putZeros(gap);
  }
}

// Whether `value` fits `width` bytes as a signed or an unsigned number.
bool fitsWidth(int64_t value, uint32_t width) {
  if (width >= 8) return true;
  const int64_t unsignedMax = (int64_t(1) << (8 * width)) - 1;
  const int64_t signedMin = -(int64_t(1) << (8 * width - 1));
  return value >= signedMin && value <= unsignedMax;
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Warns that the absolute number `value` of `entry` loses bits to its field.
void warnTruncated(MessageList& messages, const DataEntry& entry, int64_t value) {
  const uint64_t kept = uint64_t(value) & ((uint64_t(1) << (8 * entry.width)) - 1);
  LocationSPtr where = entry.location();
  messages.addWarning(where ? where : std::make_shared<qv::Location>(),
                      "value " + hex(uint64_t(value)) + " truncated to " + hex(kept));
}

// Warns when the absolute number `value` of `entry` loses bits to its field.
// Relocatable values are left to the linker, which sees their final value.
void warnIfTruncated(MessageList* messages, const DataEntry& entry, int64_t value) {
  if (messages != nullptr && !fitsWidth(value, entry.width)) warnTruncated(*messages, entry, value);
}

// Warns as above when the calculated `result` is an absolute number.
void warnIfTruncated(MessageList* messages, const DataEntry& entry, const ENode& result) {
  const auto* number = nodeAs<ENNode>(&result);
  if (messages != nullptr && number != nullptr && number->getSection()->isAbs())
    warnIfTruncated(messages, entry, getResult(result, entry.width));
}

// Writes the values, strings and bytes of `data`, with the relocation
// entries of the values.
void fillPackedData(const Architecture& arch, const Section* section, const PackedData& data,
                    SectionImage* image, const Symtab* symtab, Reltab* reltab, MessageList* messages) {
  PackedData::Cursor entries = data.cursor();
  DataEntry entry;
  while (entries.next(entry)) {
    switch (entry.kind) {
      case DataKind::expressions: {
        const DataValue* value = entry.value.value;
        if (value == nullptr) {  // an absolute number: no relocation
          const int64_t number = getAbsoluteResult(entry.value.number, entry.value.view == cvREAL, entry.width);
          warnIfTruncated(messages, entry, number);
          image->put(static_cast<uint64_t>(number), entry.width);  // its low bytes
          break;
        }
        const uint32_t offset = image->tellp();
        if (const Expression* e = value->tree()) {
          warnIfTruncated(messages, entry, *e->eNode());
          image->put(static_cast<uint64_t>(AdjustValue(e, entry.width)), entry.width);
          arch.addRelocationEntry(section, offset, e, entry.width, symtab, reltab);
          break;
        }
        value->withResult([&](const ENode& result) {
          warnIfTruncated(messages, entry, result);
          image->put(static_cast<uint64_t>(AdjustValue(result, entry.width)), entry.width);
          arch.addRelocationEntry(section, offset, result, entry.width, symtab, reltab);
        });
        break;
      }
      case DataKind::strings:
        writeBytes(image, entry.string.chars, entry.string.length, entry.width - 1);
        break;
      default:
        writeBytes(image, entry.raw.bytes, entry.raw.length, 0);
        break;
    }
  }
}

bool hasNonZeroByte(const char* bytes, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i)
    if (bytes[i] != 0) return true;
  return false;
}

// Whether a calculated value needs bytes: a relocation or a non-zero number.
bool needsBytes(const ENode& result, uint32_t width) {
  const auto* number = nodeAs<ENNode>(&result);
  return number == nullptr || !number->getSection()->isAbs() || AdjustValue(result, width) != 0;
}

bool needsBytes(const DataEntry& entry) {
  switch (entry.kind) {
    case DataKind::expressions: {
      const DataValue* value = entry.value.value;
      if (value == nullptr)
        return getAbsoluteResult(entry.value.number, entry.value.view == cvREAL, entry.width) != 0;
      if (const Expression* e = value->tree()) return needsBytes(*e->eNode(), entry.width);
      bool needs = false;
      value->withResult([&](const ENode& result) { needs = needsBytes(result, entry.width); });
      return needs;
    }
    case DataKind::strings: return hasNonZeroByte(entry.string.chars, entry.string.length);
    default: return hasNonZeroByte(entry.raw.bytes, entry.raw.length);
  }
}

}  // namespace

void reportNobitsData(const Sectab& sectab, MessageList& messages) {
  for (const Section& section : sectab) {
    if (section.type() != SectionType::stNOBITS) continue;
    const std::string text = "data in NOBITS section '" + section.strName() + "'";
    auto report = [&](LocationSPtr where, const DataBlock& block) {
      if (!where) where = block.location();
      if (!where) where = std::make_shared<qv::Location>();
      messages.addError(where, text);
    };
    for (const DataBlock& block : section) {
      for (const auto& item : block) {
        if (auto packed = dataAs<PackedData>(item.get())) {
          PackedData::Cursor entries = packed->cursor();
          DataEntry entry;
          while (entries.next(entry))
            if (needsBytes(entry)) report(entry.location(), block);
        } else if (auto filler = dataAs<FillerData>(item.get())) {
          if (filler->hasFill() && filler->size() != 0 && filler->fillValue() != 0)
            report(filler->locationAt(0), block);
        }
      }
    }
  }
}

void Architecture::fillSectionImageTable(const Sectab* sectab, SecImageTab* secImgtab, const Symtab* symtab,
                                         Reltab* reltab, MessageList* messages) {
  QV_ASSERT(sectab != nullptr && secImgtab != nullptr, "null pointer");
  for (const Section& section : *sectab) {
    if (section.isAbs() || section.isCommon()) continue;
    SectionImage* image = secImgtab->add(section.name(), section.type(), section.flags(), mEncoding);
    image->reserve(section.type() == SectionType::stNOBITS ? 0 : section.size());
    fillSectionImage(section, *image, symtab, reltab, messages);
  }
}

void Architecture::fillSectionImage(const Section& section, SectionImage& image, const Symtab* symtab,
                                    Reltab* reltab, MessageList* messages) {
  QV_ASSERT(reltab != nullptr, "null pointer");
  // A NOBITS section has no bytes in the object, whatever its flags.
  if (section.type() == SectionType::stNOBITS) return;
  QV_ASSERT(section.size() <= UINT32_MAX, "section larger than a section image");
  mFillMessages = messages;
  if (section.isText())
    fillTextSectionImage(&section, &image, symtab, reltab);
  else
    fillDataSectionImage(&section, &image, symtab, reltab);
  mFillMessages = nullptr;
  QV_ASSERT(image.tellp() == section.size(), "section image not filled to its size");
}

// A target without machine code has no text to write.
void Architecture::fillTextSectionImage(const Section*, SectionImage*, const Symtab*, Reltab*) {}

void Architecture::fillDataSectionImage(const Section* section, SectionImage* image, const Symtab* symtab,
                                        Reltab* reltab) {
  for (const DataBlock& block : *section) {
    skipSectionBytesForAlignment(block, image);
    for (const auto& item : block) fillDataItem(section, *item, image, symtab, reltab);
  }
}

void Architecture::fillDataItem(const Section* section, const Data& item, SectionImage* image,
                                const Symtab* symtab, Reltab* reltab) const {
  if (auto packed = dataAs<PackedData>(&item)) {
    fillPackedData(*this, section, *packed, image, symtab, reltab, mFillMessages);
  } else if (auto filler = dataAs<FillerData>(&item)) {
    QV_ASSERT(filler->width() >= 1 && filler->width() <= 8, "invalid fill data size");
    const int64_t value = filler->fillValue();
    const uint64_t pattern = filler->width() == 8 ? uint64_t(value)
                                                  : uint64_t(value) & ((uint64_t(1) << (8 * filler->width())) - 1);
    if (pattern == 0) {
      image->putZeros(filler->size());
    } else {
      for (uint32_t i = 0; i < filler->repeat(); ++i) image->put(pattern, filler->width());
    }
  } else if (dataAs<CommandData>(&item) != nullptr) {
    // The parser accepts commands only in text sections, which the target writes.
    QV_ASSERT(item.size() == 0, "commands outside a text section");
  }
  // SourceInfoData occupies no bytes.
}

void Architecture::skipSectionBytesForAlignment(const DataBlock& block, SectionImage* image) const {
  QV_ASSERT(image != nullptr, "null pointer");
  const uint64_t count = block.byteCountForAlignment();
  if (count == 0) return;
  const uint8_t fill = block.fillValue() != nullptr ? uint8_t(getResult(block.fillValue(), 4)) : 0;
  if (fill == 0) {
    image->putZeros(count);
    return;
  }
  for (uint64_t i = 0; i < count; ++i) image->put(fill, 1);
}

RellocationType Architecture::getRelocationType(uint32_t width) const {
  switch (width) {
    case 1: return qv::rtVOSTREL_8;
    case 2: return qv::rtVOSTREL_16;
    case 4: return qv::rtVOSTREL_32;
    case 8: return qv::rtVOSTREL_64;
  }
  QV_ASSERT(false, "invalid width for rellocation");
}

void Architecture::addRelocationEntry(const Section* section, uint32_t offset, const Expression* value,
                                      uint32_t width, const Symtab* symtab, Reltab* reltab) const {
  QV_ASSERT(value != nullptr, "null pointer");
  addRelocationEntry(section, offset, *value->eNode(), width, symtab, reltab);
}

void Architecture::addRelocationEntry(const Section* section, uint32_t offset, const ENode& value, uint32_t width,
                                      const Symtab* symtab, Reltab* reltab) const {
  QV_ASSERT(section != nullptr && reltab != nullptr, "null pointer");
  const RellocationType type = getRelocationType(width);

  if (const auto* number = nodeAs<ENNode>(&value)) {
    const Section* valueSection = number->getSection();
    if (!valueSection->isAbs()) reltab->add(section, offset, valueSection->name(), type);
    return;
  }
  const auto* ref = nodeAs<ESNode>(&value);
  QV_ASSERT(ref != nullptr, "invalid expression node");
  Symbol* symbol = ref->symbol();
  if (symbol == nullptr) {
    QV_ASSERT(symtab != nullptr, "null pointer");
    symbol = getExistingSymbol(symtab, ref->symName());
  }
  const Section* symbolSection = getResultSection(symbol->value());
  const bool byName = symbolSection == nullptr || symbolSection->isCommon() ||
                      (symbolSection->flags() & sfM) != sfN || symbol->bind() == sbWEAK;
  if (byName) {
    symbol->setIsReferenced(true);
    reltab->add(section, offset, symbol->name(), type);
    return;
  }
  auto symbolNumber = nodeAs<ENNode>(symbol->value()->eNode());
  QV_ASSERT(symbolNumber != nullptr, "null pointer");
  reltab->add(section, offset, symbolNumber->getSection()->name(), type);
}

}  // namespace qvas
