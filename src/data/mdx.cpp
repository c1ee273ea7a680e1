#include "data/mdx.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <numeric>

#include "data/byte_order.h"
#include "data/collation_hu852.h"
#include "data/cp852.h"
#include "data/errors.h"
#include "data/file_handle.h"
#include "data/file_io.h"

namespace ptg::mdx {

namespace fs = std::filesystem;

namespace {

// The file header and the tag table fill pages 0-3.
constexpr uint32_t kHeaderBytes = 2048;
constexpr uint32_t kHeaderPages = kHeaderBytes / kPageSize;
// Tag table: entry i at 544 + 32·i.
constexpr uint32_t kTagTable = 544;
constexpr uint32_t kTagEntry = 32;
constexpr uint32_t kMaxTags = (kHeaderBytes - kTagTable) / kTagEntry;  // 47
// No real tree is this deep: a tag of a billion keys needs seven levels.
constexpr int kMaxDepth = 32;

// The file header (page 0), as the reader takes it and the writer makes it.
namespace file_header {
constexpr size_t kVersion = 0;         // 0x02: dBase IV; 0x03: level 7
constexpr size_t kDate = 1;            // years since 1900, month, day
constexpr size_t kTableName = 4;       // the table's file name without extension, 16 bytes
constexpr size_t kTableNameLength = 16;
constexpr size_t kPagesPerBlock = 20;  // 16 bits
constexpr size_t kBlockSize = 22;      // 16 bits: bytes of a block
constexpr size_t kProduction = 24;     // 0x01: the table's production index
constexpr size_t kTagSlots = 25;
constexpr size_t kTagEntryLength = 26;
constexpr size_t kTagCount = 28;       // 16 bits
constexpr size_t kLanguageDriver = 31;
constexpr size_t kPages = 32;          // 32 bits: pages in use
constexpr size_t kFreeList = 36;       // 32 bits: first free page
constexpr size_t kFreeBlocks = 40;     // 32 bits
constexpr size_t kUpdated = 44;        // date of the last update
constexpr size_t kMarker529 = 529;     // 0x01 in every dBase IV index
}  // namespace file_header

// An entry of the tag table (kTagTable + kTagEntry * slot).
namespace tag_entry {
constexpr size_t kHeaderPage = 0;  // 32 bits
constexpr size_t kName = 4;        // 11 bytes, NUL-padded
constexpr size_t kNameLength = 11;
constexpr size_t kKeyFormat = 15;  // 0x10: a tag on one column
constexpr size_t kLeft = 16;       // the tag table's search tree by name: 1-based slots
constexpr size_t kRight = 17;
constexpr size_t kParent = 18;
constexpr size_t kMarker19 = 19;   // 0x02
constexpr size_t kKeyType = 20;
}  // namespace tag_entry

// A tag's header block.
namespace tag_header {
constexpr size_t kRootPage = 0;      // 32 bits
constexpr size_t kBlocks = 4;        // 32 bits: pages the tag uses
constexpr size_t kFormat = 8;        // 0x08 descending, 0x10 character, 0x40 unique
constexpr size_t kKeyType = 9;       // 'C', 'N', 'D'
constexpr size_t kUnknown10 = 10;    // two bytes of unknown meaning, copied from an existing tag
constexpr size_t kKeyLength = 12;    // 16 bits
constexpr size_t kMaxKeys = 14;      // 16 bits: entries a block holds
constexpr size_t kEntryLength = 18;  // 16 bits: pointer and key, a multiple of 4
constexpr size_t kMarker20 = 20;
constexpr size_t kUnique = 23;
constexpr size_t kExpression = 24;   // the key expression, NUL-terminated
constexpr size_t kExpressionLength = 220;
constexpr size_t kHasFilter = 245;   // a FOR condition follows
constexpr size_t kKeysExist = 246;
}  // namespace tag_header

// A tree block: the number of entries, then the entries from byte 8 on,
// each a 32-bit pointer (record number or child page) and the key.
constexpr size_t kBlockEntries = 8;

using bytes::le16;
using bytes::le32;
using bytes::put16;
using bytes::put32;
using bytes::upperAscii;
const unsigned char* bytes(const std::string& s) { return bytes::data(s); }

// Today as dBase stores dates in headers: years since 1900, month, day.
void putToday(std::string& s, size_t at) {
  std::time_t t = std::time(nullptr);
  const std::tm tm = fileio::localTime(t);
  s[at] = static_cast<char>(tm.tm_year);
  s[at + 1] = static_cast<char>(tm.tm_mon + 1);
  s[at + 2] = static_cast<char>(tm.tm_mday);
}

// Trees are written in pieces of at most this size.
constexpr size_t kWriteChunk = 1 << 20;
void putAt(char* p, uint32_t v) { bytes::put32(p, v); }

bool sameName(std::string_view a, std::string_view b) { return bytes::equalsIgnoreCase(a, b); }

// A NUL-terminated text of at most n bytes, trailing blanks dropped.
std::string textAt(const std::string& s, size_t at, size_t n) {
  std::string t(s.data() + at, strnlen(s.data() + at, n));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

}  // namespace

void KeyList::push(std::string_view key, uint32_t recno) {
  keys.append(key.data(), keyLength);
  recnos.push_back(recno);
}

// ------------------------------------------------------------------ opening

IndexFile::~IndexFile() { close(); }

IndexFile::IndexFile(IndexFile&& o) noexcept { *this = std::move(o); }

IndexFile& IndexFile::operator=(IndexFile&& o) noexcept {
  if (this != &o) {
    close();
    file_ = std::move(o.file_);
    handle_ = std::move(o.handle_);
    openErrno_ = o.openErrno_;
    writable_ = o.writable_;
    header_ = std::move(o.header_);
    pagesPerBlock_ = o.pagesPerBlock_;
    blockSize_ = o.blockSize_;
    pages_ = o.pages_;
    tags_ = std::move(o.tags_);
    tagHeaders_ = std::move(o.tagHeaders_);
  }
  return *this;
}

void IndexFile::open(const fs::path& file, bool writable) {
  close();
  file_ = file;
  writable_ = writable;
  openErrno_ = 0;
  int err = 0;
  handle_ = file::open(file, writable ? file::Access::ReadWrite : file::Access::Read, &err);
  if (!handle_.valid()) {
    openErrno_ = err;
    if (err == ENOENT) throw TableError(Message(MsgId::IndexMissing, {file.string()}));
    throw TableError(Message(MsgId::IndexCannotOpen, {file.string(), OsError{err}}));
  }
  try {
    file::Info st;
    if (const int e = file::info(handle_.fd(), &st); e != 0)
      throw TableError(Message(MsgId::IndexCannotRead, {file.string(), OsError{e}}));
    if (st.directory) throw TableError(Message(MsgId::IndexIsFolder, {file.string()}));
    reload();
  } catch (...) {
    close();
    throw;
  }
}

int IndexFile::close() {
  const int err = handle_.close(writable_);
  tags_.clear();
  tagHeaders_.clear();
  header_.clear();
  pages_ = 0;
  return err;
}

void IndexFile::damaged(Message what) const {
  throw TableError(Message(MsgId::IndexDamaged, {file_.string(), std::move(what)}));
}

void IndexFile::readAt(void* buf, size_t n, file::Offset off) const {
  const int err = file::readAll(handle_.fd(), buf, n, off);
  if (err == file::kEndOfFile) damaged(Message(MsgId::DamagedEndsEarly, {}));
  if (err != 0) throw TableError(Message(MsgId::IndexCannotRead, {file_.string(), OsError{err}}));
}

void IndexFile::reload() {
  tags_.clear();
  tagHeaders_.clear();
  file::Info st;
  if (const int err = file::info(handle_.fd(), &st); err != 0)
    throw TableError(Message(MsgId::IndexCannotRead, {file_.string(), OsError{err}}));
  const uint64_t size = st.size;
  if (size < kHeaderBytes) damaged(Message(MsgId::DamagedShort, {}));
  header_.assign(kHeaderBytes, '\0');
  readAt(header_.data(), kHeaderBytes, 0);
  const unsigned char* h = bytes(header_);
  if (h[file_header::kVersion] == 3)
    throw TableError(Message(MsgId::IndexLevel7, {file_.string()}));
  if (h[file_header::kVersion] != 2) damaged(Message(MsgId::UnknownVersion, {h[file_header::kVersion]}));
  pagesPerBlock_ = le16(h + file_header::kPagesPerBlock);
  blockSize_ = le16(h + file_header::kBlockSize);
  if (pagesPerBlock_ < 1 || pagesPerBlock_ > 32 || blockSize_ != pagesPerBlock_ * kPageSize)
    damaged(Message(MsgId::DamagedBlockSize, {blockSize_, pagesPerBlock_}));
  // The pages the file really holds bound every walk, whatever the header says.
  pages_ = static_cast<uint32_t>(std::min<uint64_t>(size / kPageSize, 0xFFFFFFFFu));
  const uint32_t count = le16(h + file_header::kTagCount);
  if (h[file_header::kTagEntryLength] != kTagEntry)
    damaged(Message(MsgId::DamagedTagEntries, {h[file_header::kTagEntryLength]}));
  if (count > kMaxTags) damaged(Message(MsgId::DamagedTagCount, {count}));

  std::string block(blockSize_, '\0');
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = kTagTable + kTagEntry * i;
    Tag t;
    t.slot = static_cast<int>(i);
    t.headerPage = le32(h + e + tag_entry::kHeaderPage);
    t.name = textAt(header_, e + tag_entry::kName, tag_entry::kNameLength);
    if (t.name.empty()) damaged(Message(MsgId::DamagedTagNoName, {i + 1}));
    if (t.headerPage < kHeaderPages || t.headerPage > pages_ || pages_ - t.headerPage < pagesPerBlock_)
      damaged(Message(MsgId::DamagedTagHeaderOutside, {cp852::forMessage(t.name)}));
    readAt(block.data(), blockSize_, static_cast<file::Offset>(t.headerPage) * kPageSize);
    const unsigned char* b = bytes(block);
    t.rootPage = le32(b + tag_header::kRootPage);
    t.format = b[tag_header::kFormat];
    t.keyType = static_cast<char>(b[tag_header::kKeyType]);
    t.keyLength = le16(b + tag_header::kKeyLength);
    t.maxKeys = le16(b + tag_header::kMaxKeys);
    t.entryLength = le16(b + tag_header::kEntryLength);
    t.unique = b[tag_header::kUnique] != 0 || (t.format & 0x40) != 0;
    t.descending = (t.format & 0x08) != 0;
    t.hasFilter = b[tag_header::kHasFilter] != 0;
    t.expression = textAt(block, tag_header::kExpression, tag_header::kExpressionLength);
    if (t.keyType != 'C' && t.keyType != 'N' && t.keyType != 'D')
      damaged(Message(MsgId::DamagedKeyType, {cp852::forMessage(t.name), b[tag_header::kKeyType]}));
    const int room = static_cast<int>(blockSize_ - kBlockEntries);
    if (t.keyLength < 1 || t.entryLength < t.keyLength + 4 || t.entryLength > room)
      damaged(Message(MsgId::DamagedKeyLength, {cp852::forMessage(t.name), t.keyLength, t.entryLength}));
    if (t.maxKeys < 1 || t.maxKeys * t.entryLength > room)
      damaged(Message(MsgId::DamagedKeysPerBlock, {cp852::forMessage(t.name), t.maxKeys}));
    tags_.push_back(std::move(t));
    tagHeaders_.push_back(block);
  }
}

const Tag* IndexFile::findTag(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (const auto& t : tags_)
    if (sameName(t.name, name)) return &t;
  return nullptr;
}

// ------------------------------------------------------------------ walking

void IndexFile::walk(const Tag& tag, const std::function<void(std::string_view, uint32_t)>& visit) const {
  if (!handle_.valid()) throw TableError(Message(MsgId::IndexNotOpen, {file_.string()}));
  const size_t entry = static_cast<size_t>(tag.entryLength);
  const size_t keyLength = static_cast<size_t>(tag.keyLength);
  std::vector<bool> seen(pages_, false);
  auto readBlock = [&](uint32_t page, std::string& out) {
    if (page < kHeaderPages || page > pages_ || pages_ - page < pagesPerBlock_)
      damaged(Message(MsgId::DamagedPageOutside, {cp852::forMessage(tag.name), page}));
    if (seen[page]) damaged(Message(MsgId::DamagedPageTwice, {cp852::forMessage(tag.name), page}));
    seen[page] = true;
    out.resize(blockSize_);
    readAt(out.data(), blockSize_, static_cast<file::Offset>(page) * kPageSize);
  };

  // Depth-first, children left to right; each frame holds one interior block.
  struct Frame {
    std::string block;
    uint32_t children = 0;  // entries + the trailing pointer
    uint32_t next = 0;
  };
  std::vector<Frame> stack;
  int leafDepth = -1;
  std::string block;
  uint32_t page = tag.rootPage;
  while (true) {
    readBlock(page, block);
    const unsigned char* b = bytes(block);
    const uint32_t n = le32(b);
    if (n > static_cast<uint32_t>(tag.maxKeys))
      damaged(Message(MsgId::DamagedBlockKeys, {cp852::forMessage(tag.name), n}));
    const size_t trailing = kBlockEntries + n * entry;
    const bool interior = n < static_cast<uint32_t>(tag.maxKeys) && trailing + 4 <= blockSize_ && le32(b + trailing) != 0;
    if (interior) {
      if (stack.size() >= static_cast<size_t>(kMaxDepth))
        damaged(Message(MsgId::DamagedTooDeep, {cp852::forMessage(tag.name)}));
      stack.push_back(Frame{block, n + 1, 0});
    } else {
      const int depth = static_cast<int>(stack.size());
      if (leafDepth < 0) leafDepth = depth;
      if (depth != leafDepth)
        damaged(Message(MsgId::DamagedLeafDepths, {cp852::forMessage(tag.name)}));
      for (uint32_t i = 0; i < n; ++i) {
        const unsigned char* p = b + kBlockEntries + i * entry;
        const uint32_t recno = le32(p);
        if (recno == 0) damaged(Message(MsgId::DamagedRecordZero, {cp852::forMessage(tag.name)}));
        visit(std::string_view(reinterpret_cast<const char*>(p + 4), keyLength), recno);
      }
    }
    // The next child to descend into.
    while (!stack.empty() && stack.back().next == stack.back().children) stack.pop_back();
    if (stack.empty()) break;
    Frame& f = stack.back();
    page = le32(bytes(f.block) + kBlockEntries + f.next * entry);
    ++f.next;
  }
}

KeyList IndexFile::keys(const Tag& tag) const {
  KeyList k;
  k.keyLength = static_cast<size_t>(tag.keyLength);
  walk(tag, [&](std::string_view key, uint32_t recno) { k.push(key, recno); });
  return k;
}

// ------------------------------------------------------------ key order

namespace {

// Key i before key j: by weight, equal keys by record number.
struct KeyLess {
  const KeyList& k;
  bool operator()(uint32_t i, uint32_t j) const {
    const int c = collation::compareHu852(k.key(i), k.key(j));
    return c < 0 || (c == 0 && k.recnos[i] < k.recnos[j]);
  }
};

// The first bytes of a key as weights in one number that compares alike.
uint64_t weightPrefix(const char* key, size_t from, size_t length) {
  uint64_t v = 0;
  for (size_t j = from; j < from + 8; ++j)
    v = (v << 8) | (j < length ? collation::kHu852Weights[static_cast<unsigned char>(key[j])] : 0u);
  return v;
}

}  // namespace

std::vector<uint32_t> keyOrder(const KeyList& k) {
  const size_t n = k.size();
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  if (n < 2) return order;
  const KeyLess less{k};
  // The work table is filled from two source tables, each mostly in date
  // order already: a few sorted runs are merged, anything else is sorted.
  constexpr size_t kMaxRuns = 16;
  std::vector<size_t> runs{0};
  for (uint32_t i = 1; i < n && runs.size() <= kMaxRuns; ++i)
    if (less(i, i - 1)) runs.push_back(i);
  if (runs.size() <= kMaxRuns) {
    runs.push_back(n);
    for (size_t r = 2; r < runs.size(); ++r)
      std::inplace_merge(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(runs[r - 1]),
                         order.begin() + static_cast<std::ptrdiff_t>(runs[r]), less);
    return order;
  }
  // Sorted with the first 16 bytes' weights at hand, which settle nearly
  // every comparison of keys that begin with a date.
  const size_t kl = k.keyLength;
  std::vector<std::pair<uint64_t, uint64_t>> prefix(n);
  for (size_t i = 0; i < n; ++i) {
    const char* key = k.keys.data() + i * kl;
    prefix[i] = {weightPrefix(key, 0, kl), weightPrefix(key, 8, kl)};
  }
  std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) {
    if (prefix[i] != prefix[j]) return prefix[i] < prefix[j];
    if (kl > 16) {
      const int c = collation::compareHu852(k.key(i).substr(16), k.key(j).substr(16));
      if (c != 0) return c < 0;
    }
    return k.recnos[i] < k.recnos[j];
  });
  return order;
}

void sortKeys(KeyList& k) {
  const std::vector<uint32_t> order = keyOrder(k);
  KeyList sorted;
  sorted.keyLength = k.keyLength;
  sorted.keys.resize(k.keys.size());
  sorted.recnos.resize(k.size());
  for (size_t i = 0; i < order.size(); ++i) {
    std::memcpy(sorted.keys.data() + i * k.keyLength, k.keys.data() + static_cast<size_t>(order[i]) * k.keyLength,
                k.keyLength);
    sorted.recnos[i] = k.recnos[order[i]];
  }
  k = std::move(sorted);
}

// ------------------------------------------------------- key expressions

bool KeyExpression::compile(std::string_view expression, const std::vector<FieldDef>& fields, Message* why) {
  parts_.clear();
  length_ = 0;
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < expression.size() && (expression[pos] == ' ' || expression[pos] == '\t')) ++pos;
  };
  auto fail = [&](Message reason) {
    if (why) *why = reason;
    parts_.clear();
    length_ = 0;
    return false;
  };
  auto isNameChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  // expression := term { "+" term };  term := column | UPPER "(" expression ")"
  std::function<bool(bool, int)> parseExpression;
  auto parseTerm = [&](bool upper, int depth) -> bool {
    skipBlanks();
    const size_t start = pos;
    while (pos < expression.size() && isNameChar(expression[pos])) ++pos;
    const std::string_view name = expression.substr(start, pos - start);
    if (name.empty()) return fail(Message(MsgId::KeyOtherThanColumns, {}));
    skipBlanks();
    if (pos < expression.size() && expression[pos] == '(') {
      if (!sameName(name, "UPPER")) return fail(Message(MsgId::KeyFunction, {cp852::forMessage(name)}));
      ++pos;
      if (depth > 8 || !parseExpression(true, depth + 1)) return depth > 8 ? fail(Message(MsgId::KeyTooDeep, {})) : false;
      skipBlanks();
      if (pos >= expression.size() || expression[pos] != ')') return fail(Message(MsgId::KeyBracket, {}));
      ++pos;
      return true;
    }
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return sameName(f.name, name); });
    if (it == fields.end()) return fail(Message(MsgId::KeyNoColumn, {cp852::forMessage(name)}));
    if (it->type != 'C') return fail(Message(MsgId::KeyNotCharacter, {cp852::forMessage(it->name)}));
    parts_.push_back(Part{static_cast<size_t>(it->offset), static_cast<size_t>(it->length), upper});
    length_ += static_cast<size_t>(it->length);
    return true;
  };
  parseExpression = [&](bool upper, int depth) -> bool {
    if (!parseTerm(upper, depth)) return false;
    skipBlanks();
    while (pos < expression.size() && expression[pos] == '+') {
      ++pos;
      if (!parseTerm(upper, depth)) return false;
      skipBlanks();
    }
    return true;
  };
  if (!parseExpression(false, 0)) return false;
  skipBlanks();
  if (pos != expression.size()) return fail(Message(MsgId::KeyOtherThanColumns, {}));
  return true;
}

bool KeyExpression::compile(std::string_view expression, const std::vector<FieldDef>& fields, std::string* why) {
  Message reason;
  const bool ok = compile(expression, fields, &reason);
  if (!ok && why) *why = reason.english();
  return ok;
}

void KeyExpression::evaluate(const char* record, char* out) const {
  for (const Part& p : parts_) {
    const char* src = record + p.offset;
    if (p.upper) {
      for (size_t i = 0; i < p.length; ++i)
        out[i] = static_cast<char>(cp852::upper(static_cast<unsigned char>(src[i])));
    } else {
      std::memcpy(out, src, p.length);
    }
    out += p.length;
  }
}

std::string KeyExpression::evaluate(const char* record) const {
  std::string key(length_, ' ');
  evaluate(record, key.data());
  return key;
}

// ---------------------------------------------------------------- writing

void IndexFile::writeAt(const void* buf, size_t n, file::Offset off) {
  if (const int err = file::writeAll(handle_.fd(), buf, n, off); err != 0)
    throw TableError(Message(MsgId::IndexCannotWrite, {file_.string(), OsError{err}}));
}

namespace {

// n items in `parts` groups as even as can be: the size of group j.
size_t share(size_t n, size_t parts, size_t j) { return n / parts + (j < n % parts ? 1 : 0); }

}  // namespace

void IndexFile::rewrite(const std::vector<KeyList>& keys, const std::vector<std::vector<uint32_t>>& orders) {
  if (!handle_.valid() || !writable_) throw TableError(Message(MsgId::IndexNotWritable, {file_.string()}));
  if (keys.size() != tags_.size() || (!orders.empty() && orders.size() != keys.size()))
    throw TableError(Message(MsgId::IndexWrongTags, {file_.string()}));
  const uint32_t ppb = pagesPerBlock_;
  const size_t bs = blockSize_;
  std::string header = header_;
  std::vector<std::string> tagHeaders = tagHeaders_;
  std::vector<Tag> tags = tags_;

  uint32_t next = kHeaderPages;
  for (auto& t : tags) {
    t.headerPage = next;
    next += ppb;
  }
  const uint32_t treeStart = next;

  std::string out;
  file::Offset outAt = static_cast<file::Offset>(treeStart) * kPageSize;
  auto flush = [&] {
    writeAt(out.data(), out.size(), outAt);
    outAt += static_cast<file::Offset>(out.size());
    out.clear();
  };
  out.reserve(kWriteChunk);

  for (size_t ti = 0; ti < tags.size(); ++ti) {
    Tag& t = tags[ti];
    const KeyList& k = keys[ti];
    if (k.keyLength != static_cast<size_t>(t.keyLength) || k.keys.size() != k.size() * k.keyLength)
      throw TableError(Message(MsgId::IndexWrongKeyLength, {file_.string(), cp852::forMessage(t.name)}));
    const size_t entry = static_cast<size_t>(t.entryLength);
    const size_t kl = k.keyLength;
    const size_t perLeaf = static_cast<size_t>(t.maxKeys);
    // An interior block of c children holds c - 1 entries, fewer than the
    // most a block holds, and the pointer to its last child.
    const size_t perNode = std::max<size_t>(2, static_cast<size_t>(t.maxKeys));

    // The leaves, in key order; each node remembers the index of its highest key.
    const size_t n = k.size();
    const std::vector<uint32_t>* order = orders.empty() || orders[ti].empty() ? nullptr : &orders[ti];
    if (order && order->size() != n)
      throw TableError(Message(MsgId::IndexWrongOrder, {file_.string(), cp852::forMessage(t.name)}));
    // Key i of the tree, as an index into k.
    auto nth = [order](size_t i) -> size_t { return order ? (*order)[i] : i; };
    // A fresh block at the end of the output, all zero.
    auto newBlock = [&]() -> char* {
      if (out.size() + bs > kWriteChunk) flush();
      out.resize(out.size() + bs, '\0');
      return out.data() + out.size() - bs;
    };
    size_t nodes = std::max<size_t>(1, (n + perLeaf - 1) / perLeaf);
    std::vector<size_t> lastKey(nodes);  // index into k of each node's highest key
    uint32_t firstPage = next;
    size_t at = 0;
    for (size_t j = 0; j < nodes; ++j) {
      const size_t m = share(n, nodes, j);
      char* block = newBlock();
      putAt(block, static_cast<uint32_t>(m));
      for (size_t i = 0; i < m; ++i, ++at) {
        const size_t e = nth(at);
        putAt(block + kBlockEntries + i * entry, k.recnos[e]);
        std::memcpy(block + kBlockEntries + i * entry + 4, k.keys.data() + e * kl, kl);
      }
      lastKey[j] = at == 0 ? 0 : nth(at - 1);
    }
    next += static_cast<uint32_t>(nodes) * ppb;
    uint32_t blocks = static_cast<uint32_t>(nodes);

    // Interior levels until one block remains: the root.
    while (nodes > 1) {
      const size_t parents = (nodes + perNode - 1) / perNode;
      std::vector<size_t> parentLast(parents);
      const uint32_t parentFirst = next;
      size_t child = 0;
      for (size_t j = 0; j < parents; ++j) {
        const size_t c = share(nodes, parents, j);
        char* block = newBlock();
        putAt(block, static_cast<uint32_t>(c - 1));
        for (size_t i = 0; i < c; ++i, ++child) {
          putAt(block + kBlockEntries + i * entry, firstPage + static_cast<uint32_t>(child) * ppb);
          if (i + 1 < c) std::memcpy(block + kBlockEntries + i * entry + 4, k.keys.data() + lastKey[child] * kl, kl);
        }
        parentLast[j] = lastKey[child - 1];
      }
      next += static_cast<uint32_t>(parents) * ppb;
      blocks += static_cast<uint32_t>(parents);
      firstPage = parentFirst;
      lastKey.swap(parentLast);
      nodes = parents;
    }
    t.rootPage = firstPage;
    put32(tagHeaders[ti], tag_header::kRootPage, t.rootPage);
    put32(tagHeaders[ti], tag_header::kBlocks, (blocks + 1) * ppb);
    put32(header, kTagTable + kTagEntry * ti + tag_entry::kHeaderPage, t.headerPage);
  }
  if (!out.empty()) flush();

  put32(header, file_header::kPages, next);
  put32(header, file_header::kFreeList, 0);  // no free list
  put32(header, file_header::kFreeBlocks, 0);
  putToday(header, file_header::kUpdated);
  for (size_t ti = 0; ti < tags.size(); ++ti)
    writeAt(tagHeaders[ti].data(), bs, static_cast<file::Offset>(tags[ti].headerPage) * kPageSize);
  writeAt(header.data(), header.size(), 0);
  if (fileio::truncateFile(handle_.fd(), static_cast<off_t>(next) * kPageSize) != 0)
    throw TableError(Message(MsgId::IndexCannotWrite, {file_.string(), OsError{errno}}));
  header_ = std::move(header);
  tagHeaders_ = std::move(tagHeaders);
  tags_ = std::move(tags);
  pages_ = next;
}

void IndexFile::addTag(std::string_view name, std::string_view expression, int keyLength) {
  if (!handle_.valid() || !writable_) throw TableError(Message(MsgId::IndexNotWritable, {file_.string()}));
  std::string upperName(name);
  for (char& c : upperName) c = upperAscii(c);
  const int entryLength = (keyLength + 4 + 3) / 4 * 4;
  if (upperName.empty() || upperName.size() > 10 || keyLength < 1 || expression.empty() || expression.size() > 219 ||
      entryLength + 8 > static_cast<int>(blockSize_))
    throw TableError(Message(MsgId::IndexTagNotAddable, {name, file_.string()}));
  if (findTag(upperName)) throw TableError(Message(MsgId::IndexTagExists, {file_.string(), upperName}));
  if (tags_.size() >= kMaxTags) throw TableError(Message(MsgId::IndexNoRoom, {file_.string()}));

  const size_t slot = tags_.size();
  const size_t e = kTagTable + kTagEntry * slot;
  std::string& h = header_;
  std::memset(h.data() + e, 0, kTagEntry);
  std::memcpy(h.data() + e + tag_entry::kName, upperName.data(), upperName.size());
  // A tag on one column is marked so; an expression tag is not.
  const bool oneColumn = std::all_of(expression.begin(), expression.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  h[e + tag_entry::kKeyFormat] = static_cast<char>(oneColumn ? 0x10 : 0x00);
  h[e + tag_entry::kMarker19] = 0x02;
  h[e + tag_entry::kKeyType] = 'C';
  // When the file keeps its tags in a search tree by name (bytes 16-18:
  // left, right, parent, 1-based), the new tag joins it; a file that keeps
  // none (all zero, as Free Pascal's TDbf writes) is left so.
  bool threaded = false;
  for (size_t i = 0; i < slot; ++i) {
    const size_t o = kTagTable + kTagEntry * i;
    if (h[o + tag_entry::kLeft] || h[o + tag_entry::kRight] || h[o + tag_entry::kParent]) threaded = true;
  }
  if (threaded) {
    size_t node = 0;  // the tag without a parent is the root
    for (size_t i = 0; i < slot; ++i)
      if (h[kTagTable + kTagEntry * i + tag_entry::kParent] == 0) {
        node = i;
        break;
      }
    for (size_t guard = 0; guard <= slot; ++guard) {
      const size_t o = kTagTable + kTagEntry * node;
      const std::string other = textAt(h, o + tag_entry::kName, tag_entry::kNameLength);
      const size_t side = upperName < other ? tag_entry::kLeft : tag_entry::kRight;
      const auto child = static_cast<unsigned char>(h[o + side]);
      if (child == 0 || child > slot) {
        h[o + side] = static_cast<char>(slot + 1);
        h[e + tag_entry::kParent] = static_cast<char>(node + 1);
        break;
      }
      node = child - 1u;
    }
  }
  put16(h, file_header::kTagCount, static_cast<uint32_t>(slot + 1));

  std::string block(blockSize_, '\0');
  block[tag_header::kFormat] = 0x10;  // character key, ascending, equal keys allowed
  block[tag_header::kKeyType] = 'C';
  put16(block, tag_header::kKeyLength, static_cast<uint32_t>(keyLength));
  const int maxKeys = static_cast<int>(blockSize_ - kBlockEntries) / entryLength;
  put16(block, tag_header::kMaxKeys, static_cast<uint32_t>(maxKeys));
  put16(block, tag_header::kEntryLength, static_cast<uint32_t>(entryLength));
  block[tag_header::kMarker20] = 0x02;
  if (!tagHeaders_.empty()) {
    // Bytes whose meaning is not known are taken from a tag the file has.
    block[tag_header::kUnknown10] = tagHeaders_.front()[tag_header::kUnknown10];
    block[tag_header::kUnknown10 + 1] = tagHeaders_.front()[tag_header::kUnknown10 + 1];
    block[tag_header::kMarker20] = tagHeaders_.front()[tag_header::kMarker20];
  }
  std::memcpy(block.data() + tag_header::kExpression, expression.data(), expression.size());
  block[tag_header::kKeysExist] = 1;

  Tag t;
  t.name = upperName;
  t.expression = std::string(expression);
  t.keyType = 'C';
  t.keyLength = keyLength;
  t.entryLength = entryLength;
  t.maxKeys = maxKeys;
  t.format = 0x10;
  t.slot = static_cast<int>(slot);
  tags_.push_back(std::move(t));
  tagHeaders_.push_back(std::move(block));
}

void IndexFile::create(const fs::path& file, std::string_view tableBase, std::string_view tagName,
                       std::string_view expression, int keyLength, uint8_t languageDriver, bool replace) {
  std::string h(kHeaderBytes, '\0');
  h[file_header::kVersion] = 0x02;  // dBase IV index
  putToday(h, file_header::kDate);
  std::memcpy(h.data() + file_header::kTableName, tableBase.data(),
              std::min<size_t>(tableBase.size(), file_header::kTableNameLength));
  put16(h, file_header::kPagesPerBlock, 2);
  put16(h, file_header::kBlockSize, 1024);
  h[file_header::kProduction] = 0x01;
  h[file_header::kTagSlots] = 48;
  h[file_header::kTagEntryLength] = static_cast<char>(kTagEntry);
  h[file_header::kLanguageDriver] = static_cast<char>(languageDriver);
  put32(h, file_header::kPages, kHeaderPages);
  putToday(h, file_header::kUpdated);
  h[file_header::kMarker529] = 0x01;  // as every dBase IV index carries it
  const int fd = fileio::openFile(file, O_RDWR | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
  if (fd < 0) throw TableError(Message(MsgId::IndexCannotCreate, {file.string(), OsError{errno}}));
  IndexFile f;
  f.file_ = file;
  f.handle_ = file::Handle(fd);
  f.writable_ = true;
  try {
    f.writeAt(h.data(), h.size(), 0);
    f.reload();
    f.addTag(tagName, expression, keyLength);
    KeyList none;
    none.keyLength = static_cast<size_t>(keyLength);
    f.rewrite({none});
    if (const int err = f.close(); err != 0)
      throw TableError(Message(MsgId::IndexCannotWrite, {file.string(), OsError{err}}));
  } catch (...) {
    f.close();
    fileio::unlinkFile(file);
    throw;
  }
}

}  // namespace ptg::mdx
