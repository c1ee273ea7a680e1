#pragma once
// A table's header as it stands in its file: read whole and parsed
// (dbf_header), the check that the file has room for the records the header
// counts, the count and last-update date written back, and where a record
// lies. The bytes go through the table (Table), which reports a failing read
// or write and puts a table held exclusively back together after a failed
// write; the parsing itself needs no file (dbf_header).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf_header.h"
#include "data/field_def.h"
#include "data/messages.h"
#include "data/file_handle.h"

namespace ptg::dbf {

// What a user does about a damaged table (its English text).
inline const std::string_view kRepairAdvice = messageEntry(MsgId::RepairAdvice).english;

class HeaderFile {
 public:
  // What the header asks of its table.
  class Table {
   public:
    // Reads or writes n bytes at `offset` of the table; throws TableError
    // naming the table when that fails (a file that ends before the range
    // included).
    virtual void readAt(void* buf, size_t n, file::Offset offset) = 0;
    virtual void writeAt(const void* buf, size_t n, file::Offset offset) = 0;
    // Throws TableError with `what`, the table's component before it.
    [[noreturn]] virtual void fail(Message what) const = 0;

   protected:
    ~Table() = default;
  };

  // `fh` and `file` are the table's (they must outlive the header), read as
  // they stand at each call.
  HeaderFile(Table& table, const file::Handle& fh, const std::filesystem::path& file)
      : table_(table), fh_(fh), file_(file) {}

  // Reads and parses the whole header, and checks that the file has room
  // for the records it counts (requireRoom). Throws TableError naming the
  // file; then the header held is the one read before.
  void read();

  // The header as read (its bytes kept up to date by the writes below).
  const Header& header() const { return h_; }
  const std::string& bytes() const { return h_.bytes; }
  const std::vector<FieldDef>& fields() const { return h_.fields; }
  const uint32_t& headerLength() const { return h_.headerLength; }
  const uint32_t& recordLength() const { return h_.recordLength; }

  // The size of the file now.
  uint64_t fileSize() const;
  // Throws TableError, saying what is damaged and what to do, when the file
  // has no room for `stated` records of the header's length.
  void requireRoom(uint32_t stated) const;
  // Whole records between the header and the end of the file.
  uint64_t roomForRecords() const;
  // The bytes of a record that its columns take, the deletion flag included.
  uint32_t columnsEnd() const;

  // The count as it stands on the disk now, unchecked.
  uint32_t storedCount();
  // The count as it stands on the disk now. `strict`: a count that the
  // file has no room for is an error (requireRoom); otherwise it is cut to
  // the records there.
  uint32_t rereadCount(bool strict = true);

  // Writes today's date and `count` (header bytes 1 to 7), on the disk and
  // in the bytes held.
  void writeCountAndDate(uint32_t count);
  // Writes today's date (header bytes 1 to 3), on the disk and in the bytes held.
  void writeDate();
  // Sets header byte 28 (the production index), on the disk and in the bytes held.
  void writeIndexFlag();
  // Header bytes 1 to 7 with today's date and `count` into `out`, for a
  // writer that puts them on the disk itself (the appends' thread); the
  // bytes held take them at once.
  void prepareCountAndDate(uint32_t count, unsigned char out[7]);
  // Only in the bytes held: the count (header bytes 4 to 7).
  void noteCount(uint32_t count);

  // Where record `recno` (1-based) begins.
  file::Offset recordOffset(uint32_t recno) const {
    return static_cast<file::Offset>(h_.headerLength) +
           static_cast<file::Offset>(recno - 1) * static_cast<file::Offset>(h_.recordLength);
  }

 private:
  void failSys(MsgId what, int err) const;  // through Table::fail, which throws
  void requireRoom(const Header& h, uint32_t stated) const;

  Table& table_;
  const file::Handle& fh_;
  const std::filesystem::path& file_;
  Header h_;
};

}  // namespace ptg::dbf
