#pragma once
// The keeper of a table's production index: the .MDX file that header byte
// 28 names, kept up to date on every write of the table (keys of deleted
// records stay, as dBase keeps them). A table whose index is missing or
// damaged, or has a tag the keeper cannot keep, can be read but refuses every
// write before changing anything (checkWritable).
//
// A table open shared has its index locked and read again for each write,
// and the tags' trees written at once. A table held exclusively holds its
// index locked as long as the table, gathers every tag's keys (from its
// records once, then from its appends and edits) and builds the trees anew
// when they are wanted (rebuild).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf.h"
#include "data/field_def.h"
#include "data/mdx.h"

namespace ptg {

class IndexKeeper {
 public:
  // What the keeper asks of its table.
  class Table {
   public:
    // Visits every record of the table as it stands on the disk (the pending
    // appends stored first), deleted ones included, in record order.
    virtual void scanRecords(const std::function<void(const char* record, uint32_t recno)>& visit) = 0;
    // A write of a table held exclusively failed part-way: the table and
    // its index are put back into a state that every reader takes.
    virtual void restoreAfterFailedWrite() noexcept = 0;
    // True while restoreAfterFailedWrite runs.
    virtual bool restoring() const = 0;
    // Header byte 28 set, on the disk and in the header held.
    virtual void markIndexed() = 0;
    [[noreturn]] virtual void failBusy() const = 0;

   protected:
    ~Table() = default;
  };

  // `file`, `options` and `fields` are the table's (they must outlive the
  // keeper), read as they stand at each call.
  IndexKeeper(Table& table, const std::filesystem::path& file, const TableOptions& options,
              const std::vector<FieldDef>& fields)
      : table_(table), file_(file), opt_(options), fields_(fields) {}

  // Opens the index that the header names (byte 28 of `header`); a missing
  // or damaged one leaves the table readable and makes every write refuse.
  void open(const std::string& header);
  // Closes the index and forgets it. Returns 0 or the errno of a failing
  // close after writing; *closed: the file that was closed.
  int close(std::filesystem::path* closed = nullptr);

  // The header names an index.
  bool flagged() const { return flagged_; }
  // The index is open and can be used.
  bool active() const { return flagged_ && mdx_.isOpen() && !error_; }
  // Where the index is, or would be.
  const std::filesystem::path& file() const { return file_path_; }
  // Throws when a write of the table must be refused: the index is missing,
  // damaged, or has a tag the keeper cannot keep.
  void checkWritable() const;

  // The index's tags in the order of its tag table, with whether each is kept.
  std::vector<IndexTag> tags() const;

  // For a shared table: the whole index locked for one write, and its tags
  // read again (another program may have changed them). A tag the keeper
  // cannot keep refuses the write here, before anything is written.
  class Lock {
   public:
    explicit Lock(IndexKeeper& keeper);
    ~Lock() { release(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    void release();
    IndexKeeper* k_ = nullptr;
  };

  // Exclusive tables: every tag's keys from the records on disk, once.
  void loadKeys();
  // Exclusive tables: the trees built anew from the gathered keys, when they changed.
  void rebuild();
  // Exclusive tables: every key gathered anew from the records and the trees
  // written, after a failed write.
  void rebuildFromRecords();

  // A record was appended: its keys join every tag.
  void appended(const char* record, uint32_t recno);
  // A record was edited: a tag whose key changed moves the record's entry.
  void edited(const char* before, const char* after, uint32_t recno);
  // The table was emptied: every tag is emptied.
  void emptied();

  // For a table held exclusively: makes sure the index holds the tag `name`
  // on `expression`; see DbfTable::ensureIndexTag.
  // `driver`: the table's language driver (header byte 29) for a new index.
  void ensureTag(std::string_view name, std::string_view expression, unsigned char driver);

  // Puts the index on the disk (fsync). Throws TableError naming the file.
  void sync();

 private:
  Message withComponent(Message what) const { return Message::withComponent(opt_.component, std::move(what)); }
  [[noreturn]] void fail(Message what) const;
  [[noreturn]] void failSys(MsgId what, int err) const;
  bool exclusive() const { return opt_.mode == OpenMode::Exclusive; }
  void openNamed(bool flagged);
  std::filesystem::path expectedFile() const;
  void lockWhole();
  void compileTags();
  void pushKeys(const char* record, uint32_t recno);
  void write(const std::vector<mdx::KeyList>& keys, const std::vector<std::vector<uint32_t>>& orders = {});

  Table& table_;
  const std::filesystem::path& file_;
  const TableOptions& opt_;
  const std::vector<FieldDef>& fields_;

  bool flagged_ = false;          // header byte 28
  std::filesystem::path file_path_;  // where the index is, or would be
  mdx::IndexFile mdx_;            // open when it could be read
  std::optional<Message> error_;    // missing or damaged: every write is refused with this
  std::optional<Message> refusal_;  // a tag the keeper cannot keep: every write is refused with this
  std::vector<mdx::KeyExpression> keyOf_;  // per tag
  std::vector<bool> kept_;                 // per tag: the keeper keeps it
  // A table held exclusively gathers every tag's keys (deleted records'
  // included) and builds the trees when they are wanted.
  std::vector<mdx::KeyList> keys_;
  bool keysLoaded_ = false;
  bool dirty_ = false;
};

}  // namespace ptg
