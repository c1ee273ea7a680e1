#pragma once
// dBase IV production indexes (.MDX files): the tags of a table's index, their
// key expressions and B-trees, read defensively and written as dBase writes
// them.
//
// The file is addressed in 512-byte pages and allocated in blocks (usually 2
// pages). Pages 0-3 hold the file header and the tag table; every tag has a
// header block and a B-tree of blocks. A leaf entry points at a record
// (1-based record number); an interior block holds n entries (child page and
// the highest key of that child) and one more pointer, to the child that holds
// the keys above its last entry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/field_def.h"
#include "data/file_handle.h"
#include "data/messages.h"

namespace ptg::mdx {

inline constexpr uint32_t kPageSize = 512;

// One tag as its entry in the tag table and its header block describe it.
struct Tag {
  std::string name;        // as stored: upper case, at most 10 characters
  std::string expression;  // the key expression as stored, e.g. "DATUMKOD" or "UPPER(NEV)"
  char keyType = 'C';      // 'C' character, 'N' numeric (12-byte BCD), 'D' date (double)
  int keyLength = 0;       // bytes of a key
  int entryLength = 0;     // pointer and key, rounded up to a multiple of 4
  int maxKeys = 0;         // entries a block holds
  uint8_t format = 0;      // header byte 8: 0x08 descending, 0x40 unique, 0x20 distinct
  bool descending = false;
  bool unique = false;
  bool hasFilter = false;  // a FOR condition limits the records the tag holds
  int slot = 0;            // position in the tag table (0-based)
  uint32_t headerPage = 0;
  uint32_t rootPage = 0;
};

// The keys of one tag in one flat buffer: key i is keys[i*keyLength ...],
// its record number recnos[i].
struct KeyList {
  size_t keyLength = 0;
  std::string keys;
  std::vector<uint32_t> recnos;

  size_t size() const { return recnos.size(); }
  std::string_view key(size_t i) const { return std::string_view(keys).substr(i * keyLength, keyLength); }
  void push(std::string_view key, uint32_t recno);  // `key` must be keyLength bytes
  void clear() {
    keys.clear();
    recnos.clear();
  }
};

// Character keys in the order of the Hungarian code page 852 collation, equal
// keys by record number: the order in which dBase keeps a tag that allows
// equal keys. keyOrder gives the positions of the keys in that order,
// sortKeys puts them in it.
std::vector<uint32_t> keyOrder(const KeyList& keys);
void sortKeys(KeyList& keys);

// A key expression that the table layer evaluates itself: a column name, a
// concatenation of columns with "+", or UPPER() of either, over character
// columns. The key is the columns' stored bytes one after the other, blanks
// included; UPPER() turns the letters of code page 852 into capitals.
class KeyExpression {
 public:
  // Compiles `expression` over the table's columns. Returns false, with the
  // reason in *why, for anything else (other functions, numeric or date
  // columns, a column the table lacks).
  bool compile(std::string_view expression, const std::vector<FieldDef>& fields, Message* why);
  // The same, with the reason's English text.
  bool compile(std::string_view expression, const std::vector<FieldDef>& fields, std::string* why);
  size_t length() const { return length_; }
  // Writes the key of the record (its stored bytes, deletion flag first)
  // into out[0 .. length()).
  void evaluate(const char* record, char* out) const;
  std::string evaluate(const char* record) const;

 private:
  struct Part {
    size_t offset = 0;
    size_t length = 0;
    bool upper = false;
  };
  std::vector<Part> parts_;
  size_t length_ = 0;
};

class IndexFile {
 public:
  IndexFile() = default;
  ~IndexFile();
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;
  IndexFile(IndexFile&& o) noexcept;
  IndexFile& operator=(IndexFile&& o) noexcept;

  // Opens the index and reads its header and tags; throws TableError naming
  // the file when it is missing, unreadable or no dBase IV index.
  void open(const std::filesystem::path& file, bool writable);
  // Returns 0, or the errno of a failing close of a file open for writing
  // (written bytes may then be lost).
  int close();
  bool isOpen() const { return handle_.valid(); }
  int fd() const { return handle_.fd(); }
  // The errno with which the last open() could not open the file; 0 when it
  // opened it (whatever its contents) or was not called.
  int openErrno() const { return openErrno_; }
  const std::filesystem::path& file() const { return file_; }

  // Reads the header and the tag headers again (another program may have
  // written meanwhile).
  void reload();

  const std::vector<Tag>& tags() const { return tags_; }
  // The tag of this name, letter case ignored; nullptr when there is none.
  const Tag* findTag(std::string_view name) const;
  uint32_t pages() const { return pages_; }
  uint32_t blockSize() const { return blockSize_; }

  // Visits the keys of a tag in the order of its tree. Every block is read
  // at most once, so a damaged tree ends in a TableError, never in a loop.
  void walk(const Tag& tag, const std::function<void(std::string_view key, uint32_t recno)>& visit) const;
  KeyList keys(const Tag& tag) const;

  // --- writing (the file must be open for writing)

  // Writes the whole file anew: the header pages and every tag's header
  // block as they stand (with their page numbers, roots and sizes updated),
  // the tag headers from page 4 on, then each tag's tree built from its keys;
  // keys[i] belongs to tags()[i] and is sorted (sortKeys), or orders[i] gives
  // its order (keyOrder). Leaves are filled in key order, each interior level
  // from the level below it, in large writes; the file is cut to its new size.
  void rewrite(const std::vector<KeyList>& keys, const std::vector<std::vector<uint32_t>>& orders = {});

  // Adds a character tag (ascending, equal keys allowed) to the tag table;
  // its header block and its tree are placed by the next rewrite(), which
  // must follow.
  void addTag(std::string_view name, std::string_view expression, int keyLength);

  // Creates an index file with one character tag and no keys, for the table
  // whose file name without extension is `tableBase`. An existing file is
  // replaced only when `replace` is set.
  static void create(const std::filesystem::path& file, std::string_view tableBase, std::string_view tagName,
                     std::string_view expression, int keyLength, uint8_t languageDriver, bool replace);

 private:
  [[noreturn]] void damaged(Message what) const;
  void readAt(void* buf, size_t n, file::Offset off) const;
  void writeAt(const void* buf, size_t n, file::Offset off);

  std::filesystem::path file_;
  file::Handle handle_;
  int openErrno_ = 0;
  bool writable_ = false;
  std::string header_;  // pages 0-3 as read
  uint32_t pagesPerBlock_ = 2;
  uint32_t blockSize_ = 1024;
  uint32_t pages_ = 0;  // pages the file holds (its size / 512)
  std::vector<Tag> tags_;
  std::vector<std::string> tagHeaders_;  // each tag's header block as read
};

}  // namespace ptg::mdx
