// Data items: the tape of packed entries, the records of values that name a
// symbol (compact until calculated, then their results alone), sizes and
// the lines of the verbose section listing.
//
//   00000000: 0x1                                   value (PackedData)
//   00000004: ab                                    string (PackedData)
//   00000006: <FILLING: repeat: 3; size: 2; fill: 0>  FillerData
//   0000000C: 0xAC 0x02                             LEB128 bytes (PackedData)
//             complete                              CommandData
#include "qvas_data.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include "qv_assert.h"
#include "qvas_arch_command.h"
#include "qvas_arch_command_argument.h"
#include "qvas_helpers.h"
#include "qvas_section.h"
#include "qvas_source_info.h"
#include "qvas_symbol.h"
#include "qvas_type.h"

namespace qvas {
namespace {

// Eight uppercase hexadecimal digits; the stream stays in uppercase hex, so
// hexadecimal numbers printed after it on the line come out uppercase too.
std::ostream& printOffset(std::ostream& out, uint64_t offset) {
  // std::setw covers only the offset itself, while uppercase, hex and the '0' fill stay set on the
  // stream. Code that prints a decimal number after this must send std::dec first, as the filler
  // and operand printers do. An offset of 12 comes out as "0000000C: ".
  return out << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << offset << ": ";
}

constexpr unsigned kRawBytesPerLine = 16;

// Prints the bytes of a run of LEB128 values, 16 to a line.
void printRawRun(std::ostream& out, uint64_t offset, const std::string& bytes) {
  // `line` is an index into the run, so each output line shows the run's offset plus that index:
  // 20 bytes starting at 0x0C give a line at 0000000C with 16 bytes and one at 0000001C with the
  // last 4. An empty run prints nothing.
  for (size_t line = 0; line < bytes.size(); line += kRawBytesPerLine) {
    printOffset(out, offset + line);
    for (size_t i = line; i < bytes.size() && i < line + kRawBytesPerLine; ++i)
      out << "0x" << std::setw(2) << std::setfill('0') << unsigned(static_cast<unsigned char>(bytes[i])) << ' ';
    out << '\n';
  }
}

// The tape. An entry is a header byte
//   bits 0-1  tag: number, value record, string or raw bytes
//   bits 2-4  width: 1, 2, 4, 8, or kWidthFollows (a varint follows)
//   bits 5-6  place: none, on the line of the entry before, on the next
//             line of the same file, or a line record follows (through-line
//             and line deltas, a flag for a new file, then its index)
//   bit 7     a view byte follows (numbers not written in decimal)
// then those fields, the column of an entry with a place, and the payload:
// a zigzag varint number, or a varint length and the characters. Values
// that name a symbol take no payload: their records are read in order.
enum Tag : uint8_t { kNumberTag = 0, kValueTag = 1, kStringTag = 2, kRawTag = 3 };
// The masks and shifts are shared by putHeader and PackedData::Cursor::next and must change
// together. A decimal 4-byte number on the line after the previous entry has tag 0, width code 2
// and place 2, so its header is 2 << 2 | 2 << 5 = 0x48.
constexpr uint8_t kTagMask = 0x03;
constexpr uint8_t kWidthShift = 2;
constexpr uint8_t kWidthMask = 0x07;
constexpr uint8_t kWidthFollows = 4;
enum Place : uint8_t { kNoPlace = 0, kSameLine = 1, kNextLine = 2, kLineRecord = 3 };
constexpr uint8_t kPlaceShift = 5;
constexpr uint8_t kPlaceMask = 0x03;
constexpr uint8_t kViewBit = 0x80;
// Header, width, view, line record and column at their longest.
constexpr size_t kMaxEntryHead = 1 + 5 + 1 + 10 + 10 + 5 + 5;
// A varint number or length.
constexpr size_t kMaxVarint = 10;

// Low seven bits go first, and bit 7 is set on every byte but the last: 300 becomes AC 02. There
// is no end check here, so the caller must have reserved room, up to five bytes for a 32-bit value
// and ten for a 64-bit one. Returns the position after the last byte.
uint8_t* putVarint(uint8_t* p, uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<uint8_t>(v);
  return p;
}

// Reads what putVarint wrote and leaves p on the byte after it. It takes no end pointer, so p must
// stand at the start of a complete varint.
uint64_t getVarint(const uint8_t*& p) {
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t byte = *p++;
    v |= uint64_t(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return v;
  }
}

// Folds the sign into bit 0 so that small negative numbers stay short as varints: 0, -1, 1, -2
// become 0, 1, 2, 3. Without it -1 would take ten bytes. The shift is done on the unsigned value,
// where no bit pattern overflows.
uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ (v < 0 ? ~uint64_t(0) : 0); }
// The inverse of zigzag: for 3, the upper bits give 1 and the set low bit flips them all, which
// yields -2.
int64_t unzigzag(uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (0 - (u & 1))); }

// Packed trees: the nodes in prefix order, each a byte
//   bits 0-1  kind: number, symbol, operator, or none (an absent operand)
//   bit 2     the node stands on its entry's line: only its column follows,
//             else its whole place (through-line, file, line, column)
//   bit 3     a symbol node's name follows (no symbol, or a name not its own)
// then the place and the node's facts: a number's zigzag value, view and
// block; a symbol's definition index, symbol, name and zigzag offset; an
// operator's zigzag tag, then its left and right operands.
enum PackedNode : uint8_t { kPackedNumber = 0, kPackedSymbol = 1, kPackedOperator = 2, kPackedNone = 3 };
constexpr uint8_t kNodeKindMask = 0x03;
constexpr uint8_t kOnEntryLine = 0x04;
constexpr uint8_t kOwnName = 0x08;
// Larger trees stay trees: packing and rebuilding recurse.
constexpr size_t kMaxPackedNodes = 256;
constexpr unsigned kMaxPackedDepth = 64;

// The codes 0 to 3 are the base-two logarithms of the width, which lets the cursor recover it as 1
// << code. Other widths, such as 3 or 10, get kWidthFollows and are written out as a varint after
// the header.
uint8_t widthCode(uint32_t width) {
  switch (width) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
  }
  return kWidthFollows;
}

// The interned name of a symbol, as a node made from its name token holds it.
const qv::Word* nameOf(const Symbol* symbol) { return symbol->name().get(); }

// `where` moved `columns` to the right on its line.
qv::Location shifted(const qv::Location& where, uint32_t columns) {
  return qv::Location(where.throughLine, where.file, where.line, where.col + columns);
}

// The column of `token` after `name` on the same line, when it fits a byte.
bool columnAfter(const qv::Location& name, const qv::Location& token, uint8_t* columns) {
  // The order of the tests matters: the column is known to be at or after the name before the
  // unsigned subtraction, which would otherwise wrap. A name at column 5 and an operator at column
  // 9 give 4; a distance above 255 is refused, and addReference then refuses the whole reference.
  if (token.throughLine != name.throughLine || token.file != name.file || token.line != name.line ||
      token.col < name.col || token.col - name.col > UINT8_MAX)
    return false;
  *columns = static_cast<uint8_t>(token.col - name.col);
  return true;
}

void appendVarint(std::string& out, uint64_t v) {
  uint8_t bytes[kMaxVarint];
  out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(putVarint(bytes, v) - bytes));
}

template <class T>
void appendPointer(std::string& out, const T* pointer) {
  // Only the address is stored, as raw bytes in the machine's own layout. The packed bytes own
  // nothing, so the pointed-to object must outlive them, and they have no meaning outside this
  // process.
  out.append(reinterpret_cast<const char*>(&pointer), sizeof pointer);
}

template <class T>
T* getPointer(const uint8_t*& p) {
  // The bytes may lie at any alignment on the tape, so the pointer is copied out with memcpy and
  // not read in place.
  T* pointer;
  std::memcpy(&pointer, p, sizeof pointer);
  p += sizeof pointer;
  return pointer;
}

// A null line stands for an entry without a place; no node matches it, so each node then stores
// its full place. The column is left out of the comparison because it is written for both kinds of
// node.
bool isOnLine(const qv::Location& where, const qv::Location* line) {
  return line != nullptr && where.throughLine == line->throughLine && where.file == line->file &&
         where.line == line->line;
}

// Appends `node` and its operands; false when the tree is too large.
bool packNode(std::string& out, const ENode* node, const qv::Location* line, unsigned depth, size_t& nodes) {
  // Both limits count from the root at depth 0, and absent operands count as nodes too. A refusal
  // can leave a half-written tree in `out`, which is why addPackedTree packs into a scratch string
  // before it touches the tape.
  if (++nodes > kMaxPackedNodes || depth > kMaxPackedDepth) return false;
  if (node == nullptr) {
    out.push_back(static_cast<char>(kPackedNone));
    return true;
  }
  // The head byte is reserved now and filled in last, since its flags are only known once the
  // facts are written. An index is kept, not a pointer, because appending can reallocate the
  // string.
  const size_t headAt = out.size();
  out.push_back(0);
  const qv::Location& where = node->location();
  uint8_t head = 0;
  if (isOnLine(where, line)) {
    head |= kOnEntryLine;
  } else {
    appendVarint(out, where.throughLine);
    appendVarint(out, where.file);
    appendVarint(out, where.line);
  }
  appendVarint(out, where.col);
  if (const auto* number = nodeAs<ENNode>(node)) {
    head |= kPackedNumber;
    appendVarint(out, zigzag(number->value()));
    out.push_back(static_cast<char>(number->view()));
    appendPointer(out, number->dataBlock());
  } else if (const auto* ref = nodeAs<ESNode>(node)) {
    head |= kPackedSymbol;
    appendVarint(out, ref->valueIndex());
    appendPointer(out, ref->symbol());
    // Names are compared by address. When the symbol's own name matches, it is left out and
    // unpackNode takes it from the symbol; a null symbol always sets kOwnName, which keeps
    // unpackNode from asking a null symbol for its name.
    if (ref->symbol() == nullptr || nameOf(ref->symbol()) != ref->symName()) {
      head |= kOwnName;
      appendPointer(out, ref->symName());
    }
    appendVarint(out, zigzag(ref->offset()));
  } else {
    const auto* op = static_cast<const EONode*>(node);
    head |= kPackedOperator;
    appendVarint(out, zigzag(op->operation()));
    // The left operand must come before the right, the order in which unpackNode reads them.
    // `nodes` is shared by the whole recursion, so the limit holds for the tree and not for each
    // branch.
    if (!packNode(out, op->left().get(), line, depth + 1, nodes) ||
        !packNode(out, op->right().get(), line, depth + 1, nodes))
      return false;
  }
  out[headAt] = static_cast<char>(head);
  return true;
}

// Reads the fields in exactly the order packNode wrote them. `line` may be null only if the tree
// was packed with a null line; otherwise a node flagged kOnEntryLine dereferences it to get its
// through-line, file and line.
ENodeSPtr unpackNode(const uint8_t*& p, const qv::Location* line) {
  const uint8_t head = *p++;
  const uint8_t kind = head & kNodeKindMask;
  if (kind == kPackedNone) return nullptr;
  qv::Location where;
  if ((head & kOnEntryLine) != 0) {
    where = *line;
  } else {
    where.throughLine = static_cast<uint32_t>(getVarint(p));
    where.file = static_cast<uint32_t>(getVarint(p));
    where.line = static_cast<uint32_t>(getVarint(p));
  }
  where.col = static_cast<uint32_t>(getVarint(p));
  switch (kind) {
    case kPackedNumber: {
      // The value and view are read into locals first, because the evaluation order of function
      // arguments is unspecified and the bytes must be consumed in sequence. At most one read is
      // left inside the makeNode call, here and in the symbol case.
      const int64_t value = unzigzag(getVarint(p));
      const auto view = static_cast<ConstantView>(*p++);
      return makeNode<ENNode>(where, value, view, getPointer<const DataBlock>(p));
    }
    case kPackedSymbol: {
      const uint64_t valueIndex = getVarint(p);
      Symbol* symbol = getPointer<Symbol>(p);
      const qv::Word* name = (head & kOwnName) != 0 ? getPointer<const qv::Word>(p) : nameOf(symbol);
      return makeNode<ESNode>(where, name, valueIndex, symbol, unzigzag(getVarint(p)));
    }
    default: {
      const int operation = static_cast<int>(unzigzag(getVarint(p)));
      // Two separate statements fix the order of the reads; as arguments of one call, the right
      // operand could be decoded from the left one's bytes.
      ENodeSPtr left = unpackNode(p, line);
      ENodeSPtr right = unpackNode(p, line);
      return makeNode<EONode>(where, operation, std::move(left), std::move(right));
    }
  }
}

}  // namespace

Data::~Data() = default;

LocationSPtr Data::locationAt(uint64_t) const { return nullptr; }

// DataValue

// One record per value that names a symbol: they are many in large sources.
static_assert(sizeof(DataValue) <= 24, "value records grew");

// Decodes the two operator bits that addReference stores: 1 for plus, 2 for minus, 0 for a bare
// symbol. A settled record also gives 0, since keepResult overwrites the flags with the form
// alone.
int DataValue::op() const {
  switch ((mFlags >> kOpShift) & 0x03) {
    case 1: return '+';
    case 2: return '-';
    default: return 0;
  }
}

// A reference prints as its tree would: the name, then the operator and the
// number.
std::ostream& DataValue::print(std::ostream& out) const {
  // A packed record must not come here: its form is also tree, but its tree pointer is null.
  // ExpressionData::print catches that case first and rebuilds the tree from the tape.
  switch (form()) {
    case Form::tree: return mTarget.tree->print(out);
    case Form::reference: {
      nameOf(mTarget.symbol)->print(out);
      if (op() == 0) return out;
      out << static_cast<char>(op());
      return PrintConstantValue(out, mNumber, mView);
    }
    default:
      withResult([&out](const ENode& result) { result.print(out); });
      return out;
  }
}

// Builds a temporary node from the fields that settle kept. The record holds no place of its own,
// so the node has an empty location; the tape entry still has the real one.
ENNode DataValue::numberResult() const {
  QV_ASSERT(form() == Form::number, "value is not a calculated number");
  return ENNode(qv::Location(), mNumber, mView, mTarget.dataBlock);
}

ESNode DataValue::symbolResult() const {
  QV_ASSERT(form() == Form::symbol, "value is not a calculated symbol reference");
  return ESNode(qv::Location(), nameOf(mTarget.symbol), mValueIndex, mTarget.symbol, mNumber);
}

// Restores the tree the source text would have given, using the stored column distances. For
// "start+4" with the name at column 10, mOpColumn 5 and mNumberColumn 6 put the operator at column
// 15 and the number at 16. The caller owns the result, and the record is left unchanged.
ExpressionUPtr DataValue::buildTree(const qv::Location& where, const DataBlock* absBlock) const {
  auto name = makeNode<ESNode>(where, nameOf(mTarget.symbol), mValueIndex, mTarget.symbol);
  if (op() == 0) return std::make_unique<Expression>(where, std::move(name));
  auto number = makeNode<ENNode>(shifted(where, mNumberColumn), mNumber, mView, absBlock);
  auto sum = makeNode<EONode>(shifted(where, mOpColumn), op(), std::move(name), std::move(number));
  return std::make_unique<Expression>(where, std::move(sum));
}

// Takes over the calculated expression and keeps as little of it as possible. For a plain number
// or symbol result the facts are copied into the record and the tree is freed when `e` goes out of
// scope; otherwise the record becomes the owner of the tree.
void DataValue::settle(ExpressionUPtr e) {
  if (e->isCalculated()) {
    const ENode* root = e->eNode().get();
    if (const auto* number = nodeAs<ENNode>(root)) {
      keepResult(Form::number, number->value(), number->view(), 0);
      mTarget.dataBlock = number->dataBlock();
      return;
    }
    // A reference made without its symbol keeps its tree.
    const auto* ref = nodeAs<ESNode>(root);
    if (ref != nullptr && ref->symbol() != nullptr && nameOf(ref->symbol()) == ref->symName()) {
      keepResult(Form::symbol, ref->offset(), cvDECIMAL, ref->valueIndex());
      mTarget.symbol = ref->symbol();
      return;
    }
  }
  // Assigning the whole flag byte also clears the packed bit and the operator bits. A value that
  // was packed on the tape is therefore read from this tree from now on, and a later
  // calculateValues takes it up again because its form is still tree.
  mFlags = static_cast<uint8_t>(Form::tree);
  mTarget.tree = e.release();
}

// Replaces everything but mTarget, which the caller must set to the member that goes with the new
// form. The columns are cleared because a result has no operator or number written beside a name.
void DataValue::keepResult(Form form, int64_t number, ConstantView view, uint32_t valueIndex) {
  mNumber = number;
  mView = view;
  mValueIndex = valueIndex;
  mOpColumn = 0;
  mNumberColumn = 0;
  mFlags = static_cast<uint8_t>(form);
}

// Entries

std::ostream& ExpressionData::print(std::ostream& out) const {
  // A null value record means a plain number held in the entry itself. For a packed tree the place
  // passed on must not be null even though it is not shown, because nodes on the entry's line copy
  // it while unpacking.
  if (value != nullptr && value->isPacked()) {
    const qv::Location anywhere;  // printing shows no places
    return PackedData::unpackTree(packedTree, &anywhere)->print(out);
  }
  if (value != nullptr) return value->print(out);
  return PrintConstantValue(out, number, view);
}

// For strings the length counts characters, including a stored terminator, and each takes `width`
// bytes: "ab" with its terminator at width 2 is 3 characters and 6 bytes. Raw bytes count once
// each.
uint64_t DataEntry::size() const {
  switch (kind) {
    case DataKind::expressions: return width;
    case DataKind::strings: return uint64_t(width) * string.length;
    default: return raw.length;
  }
}

// A value that still holds a tree answers with that tree's place. In other cases the place decoded
// from the tape is copied into a new object, which stays valid after the entry is reused, or null
// is returned when the entry has none.
LocationSPtr DataEntry::location() const {
  if (kind == DataKind::expressions && value.value != nullptr && value.value->tree() != nullptr)
    return value.value->tree()->location();
  return hasLocation ? std::make_shared<qv::Location>(where) : nullptr;
}

// PackedData

PackedData::~PackedData() {
  // The records hold trees as raw pointers released by addExpression or settle, so the item must
  // free them here. Deleting a null pointer does nothing, which covers packed records.
  for (const ValueStore::Chunk* chunk = mValues.first(); chunk != nullptr; chunk = chunk->next)
    for (size_t i = 0; i < chunk->used; ++i) delete chunk->items()[i].tree();
}

// PackedData

uint8_t* PackedData::putHeader(uint8_t* p, uint8_t tag, uint32_t width, ConstantView view,
                               const qv::Location* where) {
  // Places are written relative to mThroughLine, mFile and mLine, which this call then moves on.
  // It must run exactly once per entry and only after all checks that can refuse the entry, or
  // later places would be decoded wrongly. An entry without a place leaves that state alone.
  const uint8_t code = widthCode(width);
  Place place = kNoPlace;
  if (where != nullptr) {
    if (where->file != mFile)
      place = kLineRecord;
    else if (where->throughLine == mThroughLine && where->line == mLine)
      place = kSameLine;
    else if (where->throughLine == mThroughLine + 1 && where->line == mLine + 1)
      place = kNextLine;
    else
      place = kLineRecord;
  }
  *p++ = static_cast<uint8_t>(tag | code << kWidthShift | place << kPlaceShift | (view != cvDECIMAL ? kViewBit : 0));
  // From here on the order of the fields is a contract with PackedData::Cursor::next: width, view,
  // line record, column, then the payload added by the caller.
  if (code == kWidthFollows) p = putVarint(p, width);
  if (view != cvDECIMAL) *p++ = view;
  if (place == kLineRecord) {
    p = putVarint(p, zigzag(int64_t(where->throughLine) - int64_t(mThroughLine)));
    const bool newFile = where->file != mFile;
    p = putVarint(p, zigzag(int64_t(where->line) - int64_t(mLine)) << 1 | (newFile ? 1 : 0));
    if (newFile) p = putVarint(p, where->file);
  }
  if (where != nullptr) {
    mThroughLine = where->throughLine;
    mFile = where->file;
    mLine = where->line;
    p = putVarint(p, where->col);
  }
  return p;
}

// Reserves room for the longest possible entry and commits only up to the last byte written. mSize
// grows by the width in the section, not by the bytes used on the tape.
void PackedData::addNumber(uint32_t width, int64_t value, ConstantView view, const qv::Location& where) {
  QV_ASSERT(width != 0, "invalid width");
  uint8_t* p = putHeader(mTape.reserve(kMaxEntryHead + kMaxVarint), kNumberTag, width, view, &where);
  mTape.commit(putVarint(p, zigzag(value)));
  mSize += width;
}

// Records carry no link to their entry: a cursor pairs them by position. Each entry with kValueTag
// therefore needs exactly one call here, in tape order.
DataValue& PackedData::newValue() {
  DataValue* value = mValues.reserve(1);
  mValues.commit(value + 1);
  ++mValueCount;
  return *value;
}

// Takes ownership of the expression; the record keeps the raw pointer until calculateValues takes
// it back or the destructor deletes it. The operand-free entry on the tape only gives width and
// place.
void PackedData::addExpression(uint32_t width, ExpressionUPtr expr) {
  QV_ASSERT(width != 0, "invalid width");
  QV_ASSERT(expr != nullptr, "null pointer expression");
  const qv::Location* where = expr->hasLocation() ? &expr->where() : nullptr;
  mTape.commit(putHeader(mTape.reserve(kMaxEntryHead), kValueTag, width, cvDECIMAL, where));
  DataValue& value = newValue();
  value.mFlags = static_cast<uint8_t>(DataValue::Form::tree);
  value.mTarget.tree = expr.release();
  mSize += width;
}

// Returns false with nothing written when the expression has been or is being calculated, since
// only nodes and places are packed, or when the tree exceeds the packing limits. The caller keeps
// the expression either way and must then store it as a tree, as CommandData::addValue does.
bool PackedData::addPackedTree(uint32_t width, const Expression& expr) {
  QV_ASSERT(width != 0, "invalid width");
  if (expr.isCalculated() || expr.isCalculating()) return false;
  const qv::Location* where = expr.hasLocation() ? &expr.where() : nullptr;
  static std::string bytes;  // reused: one tree at a time
  bytes.clear();
  size_t nodes = 0;
  if (!packNode(bytes, expr.eNode().get(), where, 0, nodes)) return false;
  uint8_t* const start = mTape.reserve(kMaxEntryHead + kMaxVarint + bytes.size());
  uint8_t* p = putHeader(start, kValueTag, width, cvDECIMAL, where);
  *start |= kViewBit;  // a value's view bit: a packed tree follows
  // The length lets a cursor step over the tree without decoding it.
  p = putVarint(p, bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  mTape.commit(p + bytes.size());
  DataValue& value = newValue();
  value.mFlags = static_cast<uint8_t>(DataValue::Form::tree) | DataValue::kPackedBit;
  value.mTarget.tree = nullptr;
  mSize += width;
  return true;
}

// Builds a fresh tree on each call, owned by the caller, and leaves the tape as it was. `where`
// must be the place the tree was packed with; when it is null, each node carries its own place and
// the expression gets none.
ExpressionUPtr PackedData::unpackTree(const uint8_t* packedTree, const qv::Location* where) {
  const uint8_t* p = packedTree;
  ENodeSPtr root = unpackNode(p, where);
  if (where != nullptr) return std::make_unique<Expression>(*where, std::move(root));
  return std::make_unique<Expression>(LocationSPtr(), root);
}

// All refusals come before putHeader, so false leaves the tape, the records and the line state
// unchanged. The index must fit 32 bits and the operator and number must stand within 255 columns
// after the name on its line. Number, view and columns are ignored when there is no operator.
bool PackedData::addReference(uint32_t width, const SymbolReference& ref) {
  QV_ASSERT(width != 0, "invalid width");
  QV_ASSERT(ref.symbol != nullptr, "null pointer symbol");
  QV_ASSERT(ref.op == 0 || ref.op == '+' || ref.op == '-', "invalid reference operator");
  uint8_t opColumn = 0;
  uint8_t numberColumn = 0;
  if (ref.valueIndex > UINT32_MAX) return false;
  if (ref.op != 0 &&
      (!columnAfter(ref.where, ref.opWhere, &opColumn) || !columnAfter(ref.where, ref.numberWhere, &numberColumn)))
    return false;
  mTape.commit(putHeader(mTape.reserve(kMaxEntryHead), kValueTag, width, cvDECIMAL, &ref.where));
  DataValue& value = newValue();
  value.mTarget.symbol = ref.symbol;
  value.mNumber = ref.op != 0 ? ref.number : 0;
  value.mValueIndex = static_cast<uint32_t>(ref.valueIndex);
  value.mOpColumn = opColumn;
  value.mNumberColumn = numberColumn;
  value.mView = ref.op != 0 ? ref.view : cvDECIMAL;
  const uint8_t op = ref.op == '+' ? 1 : ref.op == '-' ? 2 : 0;
  value.mFlags = static_cast<uint8_t>(static_cast<uint8_t>(DataValue::Form::reference) | op << DataValue::kOpShift);
  mSize += width;
  return true;
}

// The records are walked along with the tape, which holds their places.
void PackedData::calculateValues(const DataBlock* absBlock, const std::function<void(Expression&)>& calculate) {
  // With no records there is nothing to calculate, so an item of plain numbers or strings is not
  // walked at all.
  if (mValueCount == 0) return;
  Cursor entries(*this);
  DataEntry entry;
  while (entries.next(entry)) {
    if (entry.value.value == nullptr) continue;
    // The cursor reads records of this item, which is not const here.
    DataValue& value = const_cast<DataValue&>(*entry.value.value);
    // Each unsettled form is turned into a full tree for the duration of the call. Results that
    // already are numbers or symbols are skipped, so calling this again only retries values that
    // kept a tree. entry.where is always set for a reference, because addReference never writes
    // one without a place.
    ExpressionUPtr tree;
    if (value.isPacked())
      tree = unpackTree(entry.value.packedTree, entry.hasLocation ? &entry.where : nullptr);
    else if (value.form() == DataValue::Form::tree)
      tree.reset(value.mTarget.tree);
    else if (value.form() == DataValue::Form::reference)
      tree = value.buildTree(entry.where, absBlock);
    else
      continue;  // calculated before
    // The local pointer owns the tree now. Were `calculate` to throw with the old pointer still in
    // place, the record would point to a freed tree.
    value.mTarget.tree = nullptr;
    calculate(*tree);
    value.settle(std::move(tree));
  }
}

// Characters are stored one byte each whatever the width, and the width only scales the size: "ab"
// with a terminator at width 2 is stored as length 3 and adds 6 to mSize. The copy is skipped for
// an empty view, whose data pointer may be null, which memcpy does not allow even for zero bytes.
void PackedData::addString(uint32_t width, std::string_view chars, bool nullTerminated,
                           const qv::Location* where) {
  QV_ASSERT(width != 0, "invalid width");
  const size_t length = chars.size() + (nullTerminated ? 1 : 0);
  uint8_t* p = putHeader(mTape.reserve(kMaxEntryHead + kMaxVarint + length), kStringTag, width, cvDECIMAL, where);
  p = putVarint(p, length);
  if (!chars.empty()) std::memcpy(p, chars.data(), chars.size());
  p += chars.size();
  if (nullTerminated) *p++ = 0;
  mTape.commit(p);
  mSize += uint64_t(width) * length;
}

// Raw bytes always have width 1, so neighbouring raw entries form one run when printed or located.
// A length of 0 is accepted and leaves an entry of no size.
void PackedData::addRaw(const char* bytes, size_t length, const qv::Location* where) {
  uint8_t* p = putHeader(mTape.reserve(kMaxEntryHead + kMaxVarint + length), kRawTag, 1, cvDECIMAL, where);
  p = putVarint(p, length);
  if (length != 0) std::memcpy(p, bytes, length);
  mTape.commit(p + length);
  mSize += length;
}

void PackedData::shrink() {
  mValues.shrink();
  mTape.shrink();
}

// Decodes one entry and advances. Lines are deltas, so reading must start at the beginning of the
// item and skip nothing. The characters, bytes and packed tree handed out point into the tape and
// are not copies. At the end it returns false and leaves the entry as it was.
bool PackedData::Cursor::next(DataEntry& entry) {
  // An entry is written into one reserved piece of memory, so a chunk can end only between entries
  // and this is the one place to check for it.
  if (mPos == mEnd && !ByteTape::nextChunk(mChunk, mPos, mEnd)) return false;
  const uint8_t* p = mPos;
  const uint8_t header = *p++;
  const uint8_t tag = header & kTagMask;
  const uint8_t code = (header >> kWidthShift) & kWidthMask;
  entry.width = code == kWidthFollows ? static_cast<uint32_t>(getVarint(p)) : uint32_t(1) << code;
  // A value entry's view bit tells that a packed tree follows.
  const bool packedTree = tag == kValueTag && (header & kViewBit) != 0;
  entry.value.view = (header & kViewBit) != 0 && !packedTree ? static_cast<ConstantView>(*p++) : cvDECIMAL;
  const uint8_t place = (header >> kPlaceShift) & kPlaceMask;
  // kSameLine needs no branch, as the running line state already fits, and kNoPlace must leave
  // that state untouched for the next delta.
  if (place == kNextLine) {
    ++mThroughLine;
    ++mLine;
  } else if (place == kLineRecord) {
    mThroughLine = static_cast<uint32_t>(int64_t(mThroughLine) + unzigzag(getVarint(p)));
    const uint64_t line = getVarint(p);
    mLine = static_cast<uint32_t>(int64_t(mLine) + unzigzag(line >> 1));
    if ((line & 1) != 0) mFile = static_cast<uint32_t>(getVarint(p));
  }
  // Without a place, `where` keeps what an earlier entry left in it, so readers must test
  // hasLocation first.
  entry.hasLocation = place != kNoPlace;
  if (entry.hasLocation) {
    entry.where.throughLine = mThroughLine;
    entry.where.file = mFile;
    entry.where.line = mLine;
    entry.where.col = static_cast<uint32_t>(getVarint(p));
  }
  // Callers reuse one DataEntry for the whole walk; a pointer left from an earlier value would
  // make the next plain number look like a symbol value.
  entry.value.value = nullptr;
  entry.value.packedTree = nullptr;
  switch (tag) {
    case kNumberTag:
      entry.kind = DataKind::expressions;
      entry.value.number = unzigzag(getVarint(p));
      break;
    case kValueTag:
      entry.kind = DataKind::expressions;
      // Moves to the next chunk of records only when a value entry needs one. There is always one
      // to move to, because each value entry was added together with its record.
      if (mValue == mValueChunk->used) {
        mValueChunk = mValueChunk->next;
        mValue = 0;
      }
      entry.value.value = &mValueChunk->items()[mValue++];
      entry.value.number = 0;
      if (packedTree) {
        const uint64_t length = getVarint(p);
        entry.value.packedTree = p;
        p += length;
      }
      break;
    case kStringTag:
      entry.kind = DataKind::strings;
      entry.string.length = getVarint(p);
      entry.string.chars = reinterpret_cast<const char*>(p);
      p += entry.string.length;
      break;
    default:
      entry.kind = DataKind::raw;
      entry.raw.length = getVarint(p);
      entry.raw.bytes = reinterpret_cast<const char*>(p);
      p += entry.raw.length;
      break;
  }
  // A run is a stretch of entries of equal kind and width. For strings of width 1, 1 and 2 the
  // second continues the run and the third starts one; print and locationAt rely on this.
  entry.startsRun = entry.kind != mRunKind || entry.width != mRunWidth;
  mRunKind = entry.kind;
  mRunWidth = entry.width;
  mPos = p;
  return true;
}

void PackedData::print(std::ostream& out, uint64_t offset) const {
  std::string rawRun;
  uint64_t rawOffset = 0;
  bool inRawRun = false;
  Cursor entries(*this);
  DataEntry entry;
  while (entries.next(entry)) {
    // Raw entries are gathered first so that a run added in small pieces still fills lines of 16
    // bytes. An entry of another kind ends the run and must flush it before printing itself, to
    // keep the listing in offset order.
    if (inRawRun && (entry.kind != DataKind::raw || entry.startsRun)) {
      printRawRun(out, rawOffset, rawRun);
      rawRun.clear();
      inRawRun = false;
    }
    switch (entry.kind) {
      case DataKind::expressions:
        printOffset(out, offset);
        entry.value.print(out) << '\n';
        break;
      case DataKind::strings:
        printOffset(out, offset).write(entry.string.chars, static_cast<std::streamsize>(entry.string.length)) << '\n';
        break;
      default:
        if (!inRawRun) rawOffset = offset;
        inRawRun = true;
        rawRun.append(entry.raw.bytes, entry.raw.length);
        break;
    }
    offset += entry.size();
  }
  // A run that reaches the end of the item has no following entry to flush it.
  if (inRawRun) printRawRun(out, rawOffset, rawRun);
}

// A value tells its own place; strings and bytes the place of their run's
// first entry.
LocationSPtr PackedData::locationAt(uint64_t byteOffset) const {
  Cursor entries(*this);
  DataEntry entry;
  LocationSPtr runPlace;
  LocationSPtr last;
  uint64_t pos = 0;
  while (entries.next(entry)) {
    if (entry.kind == DataKind::expressions)
      last = entry.location();
    else if (entry.startsRun)
      last = runPlace = entry.location();
    else
      last = runPlace;
    // `pos` never passes byteOffset, so the unsigned difference cannot wrap. With entries of 4 and
    // 2 bytes, offset 5 fails 5 < 4, then passes 1 < 2 at the second. Empty entries are stepped
    // over, an offset beyond the end gets the last place found, and an empty item gives null.
    const uint64_t size = entry.size();
    if (byteOffset - pos < size) return last;
    pos += size;
  }
  return last;
}

LocationSPtr PackedData::firstLocation() const {
  Cursor entries(*this);
  DataEntry entry;
  return entries.next(entry) ? entry.location() : nullptr;
}

// FillerData

FillerData::FillerData(uint32_t repeat, uint32_t width, ExpressionUPtr fill, const LocationSPtr& where)
    : Data(kKind), mPlace(where), mRepeat(repeat), mWidth(width), mFill(std::move(fill)) {
  QV_ASSERT(width != 0, "invalid width");
  // The tree's place is only needed when the directive's is unknown.
  const auto* number = mFill && where ? nodeAs<ENNode>(mFill->eNode().get()) : nullptr;
  // A plain absolute number that is not a real needs no tree, so its value and view are copied out
  // before mFill is reset, which frees the node `number` points to. Other fills stay as
  // expressions.
  if (number != nullptr && number->getSection()->isAbs() && !number->isRealNumber()) {
    mFillNumber = number->value();
    mFillView = number->view();
    mHasFillNumber = true;
    mFill.reset();
  }
}

// The value is cut to 8 bytes whatever the item's width is; a directive without a fill gives 0.
int64_t FillerData::fillValue() const {
  if (mFill) return AdjustValue(mFill.get(), 8);
  return mHasFillNumber ? TruncateToSignificantBytes(mFillNumber, 8) : 0;
}

void FillerData::print(std::ostream& out, uint64_t offset) const {
  // std::dec is needed because printOffset leaves the stream in hexadecimal, which would show a
  // repeat of 16 as 10.
  printOffset(out, offset) << "<FILLING: repeat: " << std::dec << mRepeat << "; size: " << mWidth
                           << "; fill: ";
  if (mFill)
    mFill->print(out);
  else if (mHasFillNumber)
    PrintConstantValue(out, mFillNumber, mFillView);
  else
    out << '0';
  out << "> \n";
}

LocationSPtr FillerData::locationAt(uint64_t) const {
  // The directive's place comes first, then that of the fill expression; the result is null when
  // there is neither.
  LocationSPtr where = mPlace.get();
  return where || !mFill ? where : mFill->location();
}

// CommandData

namespace {

// A command's header byte.
constexpr uint8_t kArgCountMask = 0x03;
// A command with two operands on the line after the previous command has the header 2 | 0x04 |
// 0x08 = 0x0E. The cursor looks at kOnNextLine only when kHasPlace is set.
constexpr uint8_t kHasPlace = 0x04;
constexpr uint8_t kOnNextLine = 0x08;  // else a line record follows
// An operand's byte: kind, view, and whether a value word follows.
constexpr uint8_t kOperandKindMask = 0x03;
constexpr unsigned kOperandViewShift = 2;
constexpr uint8_t kOperandViewMask = 0x07;
constexpr uint8_t kValueWord = 0x20;
// Header, mnemonic, index, width, line record and column, then two operands.
constexpr size_t kMaxCommandBytes = 1 + 5 + 5 + 5 + 10 + 10 + 5 + 5 + 2 * (1 + 5);
// Every value operand is a 32-bit word in the run's values, the immediate
// of a command word too.
constexpr uint32_t kValueWidth = 4;

// The code is stored in two bits and cast straight back by the cursor, so ArgumentKind values must
// stay within 0 to 3.
uint8_t kindCode(ArgumentKind kind) { return static_cast<uint8_t>(kind); }

}  // namespace

LocationSPtr StoredCommand::location() const {
  return hasLocation ? std::make_shared<qv::Location>(where) : nullptr;
}

// The forms of the D6 operand classes, the generic ones for other views.
std::ostream& StoredCommand::print(std::ostream& out) const {
  name->print(out) << ' ';
  const char* separator = "";
  for (const CommandOperand& arg : *this) {
    out << separator;
    separator = ", ";
    const int view = arg.view;
    switch (arg.kind) {
      case ArgumentKind::number:
        if (arg.view == cavDIRECT_SWITCHBOARD)
          out << '@' << std::dec << arg.number;
        else if (arg.view == cavDM_SWITCHBOARD)
          out << "[ @" << std::dec << arg.number << " ]";
        else if (arg.view == cavREGISTER)
          out << '#' << std::dec << arg.number;
        else
          out << "<NUM:" << std::dec << arg.number << "; VIEW:" << view << '>';
        break;
      case ArgumentKind::ref:
        if (arg.view == cavDIRECT_SWITCHBOARD)
          out << '$' << std::dec << arg.number;
        else if (arg.view == cavDM_SWITCHBOARD)
          out << "[ $" << std::dec << arg.number << " ]";
        else
          out << "<REF:" << std::dec << arg.number << "; VIEW:" << view << '>';
        break;
      case ArgumentKind::value:
        if (arg.view == cavDIRECT_EXP)
          arg.value.value.print(out);
        else if (arg.view == cavDM_EXP)
          arg.value.value.print(out << "[ ") << " ]";
        else if (arg.view == cavDIRECT_REGISTER_EXP)
          arg.value.value.print(out << '#' << std::dec << arg.number << ", ");
        else if (arg.view == cavDM_REGISTER_EXP)
          arg.value.value.print(out << "[ #" << std::dec << arg.number << ", ") << " ]";
        else
          arg.value.value.print(out << "<EXP:") << "; VIEW:" << std::dec << view << '>';
        break;
      default: out << "<INVALID_ARGUMENT>"; break;
    }
  }
  return out;
}

// This place is an answer only while the item holds no commands; see locationAt.
CommandData::CommandData(const LocationSPtr& where) : Data(kKind), mPlace(where) {}
CommandData::~CommandData() = default;

// A run uses a few mnemonics, and mostly the last one again.
uint32_t CommandData::mnemonicId(const Command* entry, const WordSPtr& name) {
  // An id is an index into mMnemonics, written on the tape, so the list may grow but must never be
  // reordered or pruned. Entry and name must both match. The last one used is tried first, then
  // the list is searched, and a new pair is appended.
  auto is = [&](const Mnemonic& m) { return m.entry == entry && m.name == name; };
  const size_t count = mMnemonics.size();
  if (count != 0 && is(mMnemonics[mLastMnemonic])) return mLastMnemonic;
  for (size_t id = 0; id < count; ++id)
    if (is(mMnemonics[id])) return mLastMnemonic = uint32_t(id);
  mMnemonics.push_back(Mnemonic{entry, name});
  return mLastMnemonic = uint32_t(count);
}

// A single absolute number keeps no tree; anything else is packed, or kept
// as its tree when too large to pack.
void CommandData::addValue(Expression& e) {
  // The number path needs a place because addNumber always writes one. The expression is moved
  // from only in the last resort, after packing was refused. Whichever form is taken, exactly one
  // 4-byte entry is added, which keeps mValues in step with the value operands.
  const auto* number = nodeAs<ENNode>(e.eNode().get());
  if (number != nullptr && !e.isCalculated() && e.hasLocation() && number->getSection()->isAbs()) {
    mValues.addNumber(kValueWidth, number->value(), number->view(), e.where());
    return;
  }
  if (!mValues.addPackedTree(kValueWidth, e)) mValues.addExpression(kValueWidth, std::make_unique<Expression>(std::move(e)));
}

// Flattens the command onto the tape and its value operands into mValues. Expressions may be moved
// out of the operands, so the command must not be printed or added again afterwards.
void CommandData::addCommand(ArchCommand& command) {
  QV_ASSERT(command.name() != nullptr, "null pointer command name");
  uint32_t operandBytes = 0;
  for (const ArchCommandArgumentSPtr& arg : command) operandBytes += arg->width();
  // Only the width without value words is stored, and the cursor adds the words back: a 12-byte
  // command with two of them stores 4.
  const uint32_t baseWidth = command.width() - operandBytes;
  const qv::Location* where = command.where();

  // The first byte is left free for the header, whose flags are settled once the place has been
  // compared. The room reserved covers two operands, so a command may not have more.
  uint8_t* const start = mTape.reserve(kMaxCommandBytes);
  uint8_t* p = start + 1;
  uint8_t head = static_cast<uint8_t>(command.argumentCount());
  p = putVarint(p, mnemonicId(command.entry(), command.name()));
  p = putVarint(p, command.index());
  p = putVarint(p, baseWidth);
  if (where) {
    head |= kHasPlace;
    const bool sameFile = where->file == mFile;
    // There is no code for the same line: a second command on a line writes a line record with two
    // zero deltas.
    if (sameFile && where->throughLine == mThroughLine + 1 && where->line == mLine + 1) {
      head |= kOnNextLine;
    } else {
      p = putVarint(p, zigzag(int64_t(where->throughLine) - int64_t(mThroughLine)));
      p = putVarint(p, zigzag(int64_t(where->line) - int64_t(mLine)) << 1 | (sameFile ? 0 : 1));
      if (!sameFile) p = putVarint(p, where->file);
    }
    mThroughLine = where->throughLine;
    mFile = where->file;
    mLine = where->line;
    p = putVarint(p, where->col);
  }
  *start = head;
  for (const ArchCommandArgumentSPtr& arg : command) {
    // The operand byte has a single bit for the width and three for the view, hence these two
    // checks.
    QV_ASSERT(arg->width() == 0 || arg->width() == kValueWidth, "invalid command argument width");
    const int view = arg->view();
    QV_ASSERT(view >= 0 && view <= kOperandViewMask, "invalid command argument view");
    *p++ = static_cast<uint8_t>(kindCode(arg->kind()) | view << kOperandViewShift |
                                (arg->width() != 0 ? kValueWord : 0));
    // Number, reference and value operands are each followed by one varint. An invalid operand has
    // none, and the cursor skips the read for that kind; the two must agree.
    if (auto number = argumentAs<ArchCommandNumberArgument>(arg.get())) {
      p = putVarint(p, number->number());
    } else if (auto ref = argumentAs<ArchCommandRefArgument>(arg.get())) {
      p = putVarint(p, ref->ref()->index());
    } else if (auto value = argumentAs<ArchCommandVArgument>(arg.get())) {
      // The register number is written for each value operand, even in views that do not print it.
      // mValues has a tape and line state of its own, so adding to it does not disturb this
      // command's bytes, which are still uncommitted.
      p = putVarint(p, value->registerNumber());
      // The operand's expression moves here; the operand is done with.
      addValue(*value->expr());
    }
  }
  mTape.commit(p);
  mSize += command.width();
  ++mCount;
}

// Walks the command tape and the value tape in step, taking one entry from mValues for each value
// operand, so commands can only be read in order from the start. The name is a plain pointer kept
// alive by mMnemonics and must not outlive the item.
bool CommandData::Cursor::next(StoredCommand& command) {
  if (mPos == mEnd && !ByteTape::nextChunk(mChunk, mPos, mEnd)) return false;
  const uint8_t* p = mPos;
  const uint8_t head = *p++;
  const Mnemonic& mnemonic = mData.mMnemonics[getVarint(p)];
  command.entry = mnemonic.entry;
  command.name = mnemonic.name.get();
  command.index = static_cast<uint32_t>(getVarint(p));
  command.width = static_cast<uint32_t>(getVarint(p));
  // When this is false, `where` still holds the place of an earlier command.
  command.hasLocation = (head & kHasPlace) != 0;
  if (command.hasLocation) {
    if ((head & kOnNextLine) != 0) {
      ++mThroughLine;
      ++mLine;
    } else {
      mThroughLine = static_cast<uint32_t>(int64_t(mThroughLine) + unzigzag(getVarint(p)));
      const uint64_t line = getVarint(p);
      mLine = static_cast<uint32_t>(int64_t(mLine) + unzigzag(line >> 1));
      if ((line & 1) != 0) mFile = static_cast<uint32_t>(getVarint(p));
    }
    command.where = qv::Location(mThroughLine, mFile, mLine, static_cast<uint32_t>(getVarint(p)));
  }
  command.argumentCount = head & kArgCountMask;
  for (uint32_t i = 0; i < command.argumentCount; ++i) {
    CommandOperand& arg = command.arguments[i];
    const uint8_t code = *p++;
    arg.kind = static_cast<ArgumentKind>(code & kOperandKindMask);
    arg.view = static_cast<D6CommandArgumentView>((code >> kOperandViewShift) & kOperandViewMask);
    arg.width = (code & kValueWord) != 0 ? kValueWidth : 0;
    arg.number = arg.kind != ArgumentKind::invalid ? static_cast<uint32_t>(getVarint(p)) : 0;
    if (arg.kind == ArgumentKind::value) {
      const bool read = mValues.next(arg.value);
      QV_ASSERT(read, "command value missing");
    }
    // The width starts as the stored base and gains 4 for each value word, which restores what
    // command.width() gave in addCommand.
    command.width += arg.width;
  }
  mPos = p;
  return true;
}

// Only mValues changes here: the command tape refers to values by their order, and settling a
// record does not move it.
void CommandData::calculateValues(const DataBlock* absBlock, const std::function<void(Expression&)>& calculate) {
  mValues.calculateValues(absBlock, calculate);
}

void CommandData::shrink() {
  mValues.shrink();
  mMnemonics.shrink_to_fit();
  mTape.shrink();
}

void CommandData::print(std::ostream& out, uint64_t offset) const {
  Cursor commands(*this);
  StoredCommand command;
  while (commands.next(command)) {
    // "complete" takes no bytes; it is shown without an offset.
    if (command.name->lexeme() == "complete")
      out << std::string(10, ' ');
    else
      printOffset(out, offset);
    command.print(out) << '\n';
    offset += command.width;
  }
}

LocationSPtr CommandData::locationAt(uint64_t byteOffset) const {
  Cursor commands(*this);
  StoredCommand command;
  // `start` is advanced before the test, so there it is the end of the current command. A command
  // of no width cannot contain an offset and is passed over, though it can still be the answer for
  // an offset beyond the end if it comes last.
  uint64_t start = 0;
  LocationSPtr last;
  bool any = false;
  while (commands.next(command)) {
    any = true;
    start += command.width;
    if (byteOffset < start) return command.location();
    last = command.location();
  }
  // `any` keeps two nulls apart: a last command without a place returns null as it is, while only
  // an item with no commands falls back to mPlace.
  return any ? last : mPlace.get();
}

// SourceInfoData

SourceInfoData::SourceInfoData() : Data(kKind) {}
SourceInfoData::~SourceInfoData() = default;

// The item takes ownership, and entries are listed in the order they were added.
void SourceInfoData::addSourceInfo(std::unique_ptr<SourceInfo> si) {
  QV_ASSERT(si != nullptr, "null pointer source information");
  mSrcInfo.push_back(std::move(si));
}

void SourceInfoData::print(std::ostream& out, uint64_t) const {
  for (const auto& si : mSrcInfo) si->print(out) << '\n';
}

}  // namespace qvas
