#pragma once
// The repair of a table held exclusively after one of its writes failed
// part-way (its appends, its header, its end-of-file marker or its index).
// Nobody else reads the table while we hold it, so it is put back at once
// into a state that every dBase program reads: the records that the header
// on disk counts, the end-of-file marker right after them, and an index
// built from exactly those records. The write order (records, marker, then
// count; an emptying sets the count first) means that the count on disk
// never points past the records written, so nothing counted is lost.
//
// The repair reaches the rest of the table through a small interface
// (Table), and the header through its part (dbf_header_file).

#include <cstdint>

#include "data/dbf.h"
#include "data/dbf_header_file.h"
#include "data/file_handle.h"

namespace ptg {

class WriteRepair {
 public:
  // What the repair asks of its table.
  class Table {
   public:
    // Drops what was not written yet: the appends in hand and the record
    // being appended or edited. Nothing more of them is written.
    virtual void dropUnwritten() = 0;
    // The table counts `count` records on the disk.
    virtual void setCount(uint32_t count) = 0;
    // Forgets what was read of the records: the read cache, the lookups and
    // the view, with its current record.
    virtual void forgetReads() = 0;
    // Gathers every key of the production index anew from the records and
    // writes the index.
    virtual void rebuildIndex() = 0;
    // Stands on the first record of the table as it now is.
    virtual void standOnFirst() = 0;

   protected:
    ~Table() = default;
  };

  // `head`, `fh` and `options` are the table's (they must outlive the
  // repair), read as they stand at each call.
  WriteRepair(Table& table, dbf::HeaderFile& head, const file::Handle& fh, const TableOptions& options)
      : table_(table), head_(head), fh_(fh), opt_(options) {}

  // A write of a table held exclusively failed: the table is put back as
  // above, and the cursor stands on its first record. Best effort: when
  // these writes fail too, the table still reads by its count, and the next
  // refill empties it and replaces an index that cannot be read. A failure
  // here is not reported (the error that brought us here is the one that
  // is) and is not repaired again. A table open shared is left alone.
  void restoreAfterFailedWrite() noexcept;
  // True while restoreAfterFailedWrite runs.
  bool running() const { return running_; }

  // After record `count`: the end-of-file marker, and nothing after it. The
  // marker goes first, so that the table reads right even when the cut
  // fails. Best effort, for the failure paths.
  void cutTail(uint32_t count) noexcept;

 private:
  Table& table_;
  dbf::HeaderFile& head_;
  const file::Handle& fh_;
  const TableOptions& opt_;
  bool running_ = false;
};

}  // namespace ptg
