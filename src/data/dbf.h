#pragma once
// Our dBase table layer: reads dBase III, IV/V and level 7 tables and writes
// them as dBase does, so that the host product's own programs keep reading
// them. Texts are UTF-8 in the program and code page 852 in the file; numbers
// are exact decimals; dates are Date values.
//
// A table has a cursor over its live records (records marked deleted are
// invisible to every operation), either in stored order or in the ascending
// order of one column's stored bytes (equal keys in record order), and
// optionally a record filter.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/date.h"
#include "data/decimal.h"
#include "data/field_def.h"
#include "data/file_handle.h"

namespace ptg {

enum class OpenMode {
  Shared,     // other programs may have it open; the lock is taken only while writing
  Exclusive,  // nobody else may open it while we hold it
};

struct TableOptions {
  OpenMode mode = OpenMode::Shared;
  // The component's name, put before the layer's messages ("tbizfej: ...").
  std::string component;
  // Columns the system needs; a missing one is an error naming file and column.
  std::vector<std::string> requiredColumns;
  bool readOnly = false;
  // How long an open waits for another program's hold on the table (and a
  // table held exclusively for its index), and how long a write of a shared
  // table waits for its lock: attempts, and the pause between them.
  file::LockRetry openLockRetry{5, std::chrono::milliseconds(40)};
  file::LockRetry writeLockRetry{20, std::chrono::milliseconds(50)};
};

// A tag of a table's production index (.MDX).
struct IndexTag {
  std::string name;        // as stored, upper case
  std::string expression;  // the key expression, e.g. "DATUMKOD"
  char keyType = 'C';      // 'C' character, 'N' number, 'D' date
  int keyLength = 0;
  bool descending = false;
  bool unique = false;
  // The layer keeps the tag up to date when it writes; while a tag is not
  // kept, the table refuses every write (reading is not affected).
  bool maintained = false;
};

// Creates an empty dBase IV table (version byte 0x03, language driver 0x22 for
// code page 852) with the given columns. Fails when the file exists.
void createTable(const std::filesystem::path& file, const std::vector<FieldDef>& fields);

// Finds `name` in `folder`, letter case ignored (tables copied from Windows
// come in any case). Returns folder/name when no file matches.
std::filesystem::path findTableFile(const std::filesystem::path& folder, std::string_view name);

class DbfTable {
 public:
  DbfTable();
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;
  DbfTable(DbfTable&&) noexcept;
  DbfTable& operator=(DbfTable&&) noexcept;

  // Opens the table; throws TableError (naming the file) when the file is
  // missing, unreadable, not a dBase table, lacks a required column, or (for
  // an exclusive open) is in use by another program or another open of ours.
  // The cursor stands on the first record.
  void open(const std::filesystem::path& file, TableOptions options = {});
  void close();  // stores any pending append first
  bool isOpen() const;
  // True when the table was opened for reading only, or could only be opened so.
  bool readOnly() const;
  const std::filesystem::path& file() const;
  const std::string& component() const;

  // --- columns
  const std::vector<FieldDef>& fields() const;
  // Index of the column, name compared without regard to case; -1 when missing.
  int fieldIndex(std::string_view name) const;
  // As fieldIndex, but throws TableError naming the file and the column.
  int requireField(std::string_view name) const;

  // --- order and filter
  // Each of these reads the table (and asks the filter about every live
  // record) and moves to the first record; an open table starts in stored
  // order without a filter. The const members below only read memory.
  // Ascending by the stored bytes of the column, equal keys in record order;
  // empty name: stored order. A table held exclusively that is in this
  // order already is not read again: it only moves to the first record.
  void setOrder(std::string_view column);
  // Called for each record a move would reach; a record for which it answers
  // false is passed over. Empty function: no filter.
  void setFilter(std::function<bool(const DbfTable&)> accept);
  // Both at once: the table is read, and the filter asked, once.
  void setOrderAndFilter(std::string_view column, std::function<bool(const DbfTable&)> accept);

  // --- navigation (in the current order, over the live records the filter accepts)
  void first();
  void next();
  void prior();
  void last();
  bool eof() const;  // past the last record, or nothing to stand on
  bool bof() const;  // after first(), or after prior() found nothing earlier
  // 1-based record number of the current record; 0 when there is none.
  uint32_t recno() const;
  // Number of live records (the filter not applied).
  uint32_t liveCount();
  // Number of records in the file, deleted ones included (the header's count;
  // no records are read).
  uint32_t recordCount() const;
  // Bytes of one record, its deletion flag included (the header's record length).
  uint32_t recordLength() const;
  // Moves to the record with this 1-based number (must be live).
  void moveTo(uint32_t recno);

  // --- reading the current record (or the record being appended/edited)
  std::string getString(std::string_view column) const;  // UTF-8, trailing blanks dropped
  // A blank number reads as 0; a text that is no number (dBase's "*" filler
  // of a value too wide for the column included) throws TableError naming
  // the table, the column and the record, and quoting the text.
  Decimal getNumber(std::string_view column) const;
  Date getDate(std::string_view column) const;            // blank reads as day zero
  bool getBool(std::string_view column) const;
  std::string getString(int field) const;
  // The same text as a view: of the record's own bytes when they are ASCII,
  // else of `buffer`; valid until the cursor moves or the table is written.
  std::string_view getString(int field, std::string& buffer) const;
  Decimal getNumber(int field) const;
  Date getDate(int field) const;
  // The stored bytes of a column of the current record.
  std::string_view raw(int field) const;
  // The stored bytes of the whole current record (or of the record being
  // appended or edited), its deletion flag first; the columns lie at their
  // FieldDef offsets. Valid until the cursor moves or the table is written.
  std::string_view record() const;

  // --- writing
  // Starts a new record with every column blank; column writes go to it until post().
  void append();
  // Starts editing the current record.
  void edit();
  bool editing() const;  // inside append() or edit(), before post()/cancel()
  // Writes a text, cut to the column's width in characters. Throws
  // EncodingError when code page 852 cannot hold a character.
  void setString(std::string_view column, std::string_view utf8);
  void setString(int field, std::string_view utf8);
  // Writes a number right-aligned with the column's decimals. Throws
  // TableError when the value does not fit the column (no row of "*").
  void setNumber(std::string_view column, const Decimal& v);
  void setNumber(int field, const Decimal& v);
  void setDate(std::string_view column, Date d);  // day zero writes a blank date
  void setDate(int field, Date d);
  void setBool(std::string_view column, bool v);
  // Appends a record of these stored bytes, the deletion flag first, as
  // append(), a write of every column and post() would; the record must be
  // as long as the table's records.
  void appendRecord(std::string_view bytes);
  // Writes the stored bytes of a character column as they stand (code page
  // 852), padded with blanks or cut to the column's width.
  void setRaw(int field, std::string_view bytes);
  // A write that throws leaves its column as it was and is remembered: while
  // the last write of some column of the record stands refused (a character
  // code page 852 lacks, a number too wide, a column the table lacks), post()
  // throws TableError naming the columns and writes nothing; a later write of
  // the column that goes in lifts its refusal, cancel() drops them all.
  //
  // Stores the appended or edited record. An edit changes the bytes of the
  // columns written and nothing else; an append writes the record, the
  // end-of-file marker and then the record count; both refresh the header's
  // last-update date. The appended record becomes the current one.
  void post();
  void cancel();
  // Marks the current record deleted, as dBase does; the cursor moves to the
  // next record (or the previous one at the end).
  void deleteRecord();
  // Removes every record (the table must be opened exclusively); afterwards
  // the table is at its end.
  void empty();

  // Looks for a record whose column begins with `text`, case ignored. An
  // exact match wins over a prefix match, the first in stored order of each
  // kind; an empty text finds nothing. When found, the record becomes current
  // and the answer is true; otherwise the cursor stays.
  bool locate(std::string_view column, std::string_view text);

  // Re-reads the header and the records (another program may have written).
  void refresh();

  // --- the production index: the .MDX file that header byte 28 names, kept
  // up to date on every write (keys of deleted records stay, as dBase keeps
  // them). A table whose index is missing or damaged, or has a tag the layer
  // cannot keep, can be read but refuses every write before changing anything.

  // "<table>.MDX" (letter case ignored); empty when the header names no index.
  std::filesystem::path indexFile() const;
  // The index's tags in the order of its tag table; none when the header
  // names no index. Throws TableError when the index is missing or damaged.
  std::vector<IndexTag> indexTags() const;
  // The tag of this name, letter case ignored; nullopt when there is none.
  // Throws as indexTags().
  std::optional<IndexTag> findIndexTag(std::string_view name) const;
  // For a table held exclusively: makes sure its production index holds the
  // tag `name` on `expression` (a column, columns joined with "+", UPPER()
  // of those): creates the index and names it in the header, or adds the
  // tag, when either is missing. Throws TableError when the index has a tag
  // of this name on another expression.
  void ensureIndexTag(std::string_view name, std::string_view expression);
  // Stores the pending appends and brings every tag up to date. A table held
  // exclusively gathers the keys of its writes and builds its tags' trees
  // anew here and when it is closed.
  void updateIndexes();
  // Stores the pending appends and puts the table and its index on the disk
  // (fsync): a power cut after this returns loses none of its records, its
  // count or its index. Throws TableError naming the file that failed.
  void syncToDisk();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace ptg
