#include "data/dbf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <numeric>
#include <unordered_map>

#include "data/background_writer.h"
#include "data/byte_order.h"
#include "data/collation_hu852.h"
#include "data/cp852.h"
#include "data/dbf_header.h"
#include "data/errors.h"
#include "data/file_handle.h"
#include "data/file_io.h"
#include "data/mdx.h"
#include "data/record_cache.h"

namespace ptg {

namespace fs = std::filesystem;

namespace {

// Byte-range locks at the offsets that dBase and the Borland engine use, far
// beyond any real data, so that they never block plain reads and writes.
// An append locks the header byte and the append byte after it (0xEFFFFFFF)
// together.
constexpr file::Offset kHeaderLockByte = 0xEFFFFFFEll;
constexpr file::Offset kTableLockStart = 0xEFFFFFFEll - 1000000000ll;
constexpr file::Offset kTableLockLength = 1000000002ll;
file::Offset recordLockByte(uint32_t recno) { return kHeaderLockByte - static_cast<file::Offset>(recno); }
// While a table is open shared we hold a read lock on the lowest byte of the
// whole-table range (the lock byte of record 1,000,000,000, which no table
// reaches): record and header locks of other openers never meet it, but an
// exclusive open, which locks the whole range for writing, is refused while
// anyone has the table open, and a shared open is refused while somebody
// holds it exclusively.
constexpr file::Offset kOpenLockByte = kTableLockStart;

// What a user does about a damaged table.
constexpr std::string_view kRepairAdvice =
    "Repair the table in the invoicing program or restore it from a backup copy, then try again.";

// Appends to an exclusively held table are gathered up to this many bytes.
constexpr size_t kAppendBuffer = 1 << 20;

using bytes::equalsIgnoreCase;
using bytes::isAscii;
using bytes::le32;
using bytes::put32;
using dbf::todayBytes;

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

std::string upperCp852(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(cp852::upper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct DbfTable::Impl {
  fs::path file;
  TableOptions opt;
  file::Handle fh;

  // header
  std::string header;  // the whole header as read
  unsigned char version = 0;
  uint32_t count = 0;  // records in the file, deleted ones included
  uint32_t hdrLen = 0;
  uint32_t recLen = 0;
  std::vector<FieldDef> fields;

  // the read cache: blocks of consecutive records, and the window of the
  // view's next records
  RecordCache cache{[this](char* buf, size_t n, file::Offset off) { preadAll(buf, n, off); }};

  // the view: live records the filter accepts, in the table's order
  std::string orderColumn;
  int orderField = -1;
  std::function<bool(const DbfTable&)> filter;
  bool viewValid = false;
  bool viewSorted = true;
  std::vector<uint32_t> view;
  std::string viewKeys;  // orderField's bytes of each view entry, parallel to view
  size_t pos = 0;        // index into view; == view.size() at the end
  bool atBof = true;
  bool atEof = true;
  // open(), setOrder() and setFilter() only ask for the first record; the
  // view is built when somebody looks, so that setting an order and a filter
  // after opening reads the table once.
  bool needFirst = false;

  // the current record
  uint32_t cur = 0;
  std::string curRec;
  const char* curp = nullptr;

  // the record being appended or edited
  enum class EditState { None, Append, Edit } state = EditState::None;
  std::string editRec;
  std::vector<bool> dirty;
  // Columns whose last write in this edit was refused, with the reason (-1:
  // a column the table lacks). A record with any of them is not posted, so
  // that no caller writes part of what it meant to write.
  std::vector<std::pair<int, std::string>> refused;

  // appends gathered while the table is held exclusively, written on a
  // thread of their own while the next ones are prepared
  std::unique_ptr<BackgroundWriter> writer;
  std::string pending;
  uint32_t pendingFirst = 0;  // recno of the first pending record
  uint32_t pendingCount = 0;

  // locate's lookup, per column: the upper-cased keys without their
  // trailing blanks, in ascending order (equal keys in record order), laid
  // out one after the other in slots of the column's width, so that a search
  // touches little memory; and the answers found by a prefix.
  struct LookupIndex {
    size_t count = 0;
    size_t width = 0;
    std::string keys;               // key i at i * width, lengths[i] bytes
    std::vector<uint32_t> lengths;  // per key
    std::vector<uint32_t> recnos;   // per key
    std::unordered_map<std::string, uint32_t> answers;
    std::string_view key(size_t i) const { return std::string_view(keys.data() + i * width, lengths[i]); }
    // The first key that is not less than k.
    size_t lowerBound(std::string_view k) const {
      size_t lo = 0, n = count;
      while (n > 0) {
        const size_t half = n / 2;
        if (key(lo + half) < k) {
          lo += half + 1;
          n -= half + 1;
        } else {
          n = half;
        }
      }
      return lo;
    }
  };
  std::unordered_map<int, LookupIndex> lookups;

  // The production index (.MDX) that header byte 28 names.
  struct ProductionIndex {
    bool flagged = false;  // header byte 28
    fs::path file;         // where it is, or would be
    mdx::IndexFile mdx;    // open when it could be read
    std::string error;     // missing or damaged: every write is refused with this
    std::string refusal;   // a tag the layer cannot keep: every write is refused with this
    std::vector<mdx::KeyExpression> keyOf;  // per tag
    std::vector<bool> kept;                 // per tag: the layer keeps it
    // A table held exclusively gathers every tag's keys (deleted records'
    // included) and builds the trees when they are wanted.
    std::vector<mdx::KeyList> keys;
    bool keysLoaded = false;
    bool dirty = false;
  };
  ProductionIndex index;

  // Set while restoreAfterFailedWrite runs: a failure there is not restored again.
  bool restoring = false;

  DbfTable* self = nullptr;

  // ---------------------------------------------------------------- errors
  std::string prefix() const { return opt.component.empty() ? std::string() : opt.component + ": "; }
  [[noreturn]] void fail(const std::string& what) const { throw TableError(prefix() + what); }
  [[noreturn]] void failSys(const std::string& what, int err) const {
    fail(what + " " + file.string() + ": " + std::strerror(err));
  }

  // ------------------------------------------------------------ raw file I/O
  void preadAll(void* buf, size_t n, file::Offset off) {
    drain();
    const int err = file::readAll(fh.fd(), buf, n, off);
    if (err == file::kEndOfFile)
      fail("The table " + file.string() + " ends before its last record: it is damaged, or another program "
           "cut it short while it was read. " + std::string(kRepairAdvice));
    if (err != 0) failSys("Cannot read the table", err);
  }
  void pwriteAll(const void* buf, size_t n, file::Offset off) {
    drain();
    if (const int err = file::writeAll(fh.fd(), buf, n, off); err != 0) failWrite("Cannot write the table", err);
  }

  // Waits for the appends being written; their failure is reported here.
  void drain() {
    if (!writer) return;
    if (int err = writer->wait(); err != 0) {
      writer.reset();
      failWrite("Cannot write the table", err);
    }
  }

  // A write failed: a table held exclusively is first put back into a state
  // that every reader takes (restoreAfterFailedWrite), then the error goes up.
  [[noreturn]] void failWrite(const std::string& what, int err) {
    restoreAfterFailedWrite();
    failSys(what, err);
  }

  // After the last counted record: the end-of-file marker, and nothing after
  // it. The marker goes first, so that the table reads right even when the
  // cut fails. Best effort, for the failure paths.
  void cutTail() noexcept {
    const file::Offset end = recordOffset(count + 1);
    const char eofMark = '\x1A';
    if (fileio::writeAt(fh.fd(), &eofMark, 1, end) == 1) fileio::truncateFile(fh.fd(), end + 1);
  }

  // A write of a table held exclusively failed part-way: its appends, its
  // header, its end-of-file marker or its index. Nobody else reads the table
  // while we hold it, so it is put back at once into a state that every dBase
  // program reads: the records that the header on disk counts, the
  // end-of-file marker right after them, and an index built from exactly
  // those records. The write order (records, marker, then count; an emptying
  // sets the count first) means that the count on disk never points past the
  // records written, so nothing counted is lost. Best effort: when these
  // writes fail too, the table still reads by its count, and the next refill
  // empties it and replaces an index that cannot be read.
  void restoreAfterFailedWrite() noexcept {
    if (opt.mode != OpenMode::Exclusive || restoring || !fh.valid()) return;
    restoring = true;
    try {
      writer.reset();  // after the failure it wrote nothing more
      pending.clear();
      pendingCount = 0;
      pendingFirst = 0;
      state = EditState::None;
      unsigned char c[4];
      preadAll(c, 4, 4);
      const uint32_t stated = le32(c);
      count = rereadCount(false);
      if (count != stated) writeHeaderCountAndDate();
      put32(reinterpret_cast<unsigned char*>(header.data()) + 4, count);
      cutTail();
      dropReadCache();
      lookups.clear();
      cur = 0;
      curp = nullptr;
      requestFirst();
      if (indexActive()) {
        index.keysLoaded = false;
        loadKeys();
        index.dirty = true;
        rebuildIndexes();
      }
    } catch (...) {
      // The error that brought us here is the one reported.
    }
    restoring = false;
  }

  // ------------------------------------------------------------------ locks
  // Takes a lock for a write, waiting as the options say while another
  // program holds it; false when it stayed held.
  bool tryLock(file::Offset start, file::Offset len) { return tryLockFile(fh.fd(), start, len); }
  bool tryLockFile(int lockFd, file::Offset start, file::Offset len) {
    const int err = file::lockRange(lockFd, file::LockKind::Exclusive, start, len, opt.writeLockRetry);
    if (err != 0 && err != EAGAIN) failSys("Cannot lock the table", err);
    return err == 0;
  }
  void unlock(file::Offset start, file::Offset len) { file::unlockRange(fh.fd(), start, len); }
  [[noreturn]] void failBusy() const {
    fail("The table " + file.string() + " is in use by another program. Close it there and try again.");
  }

  // A lock held for the moment of one write.
  struct ScopedLock {
    Impl* t = nullptr;
    file::Offset start = 0, len = 0;
    ScopedLock(Impl* table, file::Offset s, file::Offset l) : t(table), start(s), len(l) {
      if (t->opt.mode == OpenMode::Exclusive) {
        t = nullptr;  // the whole table is ours already
        return;
      }
      if (!t->tryLock(start, len)) t->failBusy();
    }
    ~ScopedLock() {
      if (t) t->unlock(start, len);
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
  };

  // ----------------------------------------------------------------- header
  void readHeader() {
    drain();
    const uint64_t size = fileSize();
    unsigned char start[dbf::kHeaderStart] = {};
    if (size >= dbf::kHeaderStart) preadAll(start, dbf::kHeaderStart, 0);
    dbf::Header h;
    try {
      std::string bytes(dbf::headerLength(start, size, file.string()), '\0');
      preadAll(bytes.data(), bytes.size(), 0);
      h = dbf::parseHeader(std::move(bytes), size, file.string());
    } catch (const TableError& e) {
      fail(e.what());
    }
    header = std::move(h.bytes);
    version = h.version;
    hdrLen = h.headerLength;
    recLen = h.recordLength;
    fields = std::move(h.fields);
    cache.reset(hdrLen, recLen, 0);
    requireRoom(h.count);
    count = h.count;
  }
  uint64_t fileSize() const {
    file::Info info;
    if (const int err = file::info(fh.fd(), &info); err != 0) failSys("Cannot read the table", err);
    return info.size;
  }

  // The records that the header counts must all be in the file. A file
  // shorter than that was cut short, or its header (count or record length)
  // is damaged: reading it as a shorter table would lose records without a
  // word. Bytes after the last record (the end-of-file marker, none, or
  // more) are as dBase programs leave them. The size is taken after the
  // count was read: a program appending meanwhile writes its record before
  // the count, so the file can only have grown since.
  void requireRoom(uint32_t stated) const {
    const uint64_t room = roomForRecords();
    if (stated <= room) return;
    std::string what = "The table " + file.string() + " is damaged: its header counts " + std::to_string(stated) +
                       " records of " + std::to_string(recLen) + " bytes";
    if (const uint32_t columns = columnsEnd(); columns != recLen)
      what += " (its columns take " + std::to_string(columns) + ")";
    fail(what + ", but the file has room for " + std::to_string(room) + ". " + std::string(kRepairAdvice));
  }
  // Whole records between the header and the end of the file.
  uint64_t roomForRecords() const {
    const uint64_t size = fileSize();
    return size > hdrLen ? (size - hdrLen) / recLen : 0;
  }
  // The bytes of a record that its columns take, the deletion flag included.
  uint32_t columnsEnd() const {
    return fields.empty() ? 1 : static_cast<uint32_t>(fields.back().offset + fields.back().length);
  }

  void writeHeaderCountAndDate() {
    unsigned char h[7];
    todayBytes(h);
    put32(h + 3, count);
    pwriteAll(h, 7, 1);
    std::memcpy(header.data() + 1, h, 7);
  }
  void writeHeaderDate() {
    unsigned char h[3];
    todayBytes(h);
    pwriteAll(h, 3, 1);
    std::memcpy(header.data() + 1, h, 3);
  }
  // The header's count as it stands on disk now. `strict`: a count that
  // the file has no room for is an error (requireRoom); otherwise it is cut
  // to the records there, for putting our own table back after a failed write.
  uint32_t rereadCount(bool strict = true) {
    unsigned char c[4];
    preadAll(c, 4, 4);
    const uint32_t stated = le32(c);
    if (strict) {
      requireRoom(stated);
      return stated;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(stated, roomForRecords()));
  }

  file::Offset recordOffset(uint32_t recno) const {
    return static_cast<file::Offset>(hdrLen) + static_cast<file::Offset>(recno - 1) * static_cast<file::Offset>(recLen);
  }

  // ---------------------------------------------------------- record access
  // The stored bytes of record `recno` (1-based), valid until the next read.
  const char* record(uint32_t wanted) {
    cache.setCount(count);
    return cache.record(wanted);
  }
  // The stored bytes of the record at position p of the view.
  const char* recordInView(size_t p) {
    cache.setCount(count);
    return cache.inOrder(view, p);
  }
  void dropReadCache() { cache.drop(); }
  void dropReadCacheIfCovers(uint32_t recno) { cache.dropRecord(recno); }

  void setCurrent(uint32_t recno) {
    cur = recno;
    if (recno == 0) {
      curp = nullptr;
      return;
    }
    curp = record(recno);
  }
  // Keeps the current record's bytes even when the read cache moves on.
  void pinCurrent() {
    if (!curp || curp == curRec.data()) return;
    curRec.assign(curp, recLen);
    curp = curRec.data();
  }

  // ------------------------------------------------------------ the appends
  void flushPending() {
    if (pendingCount == 0) return;
    // The write order, which the writing thread keeps, so that a failure or
    // a kill at any moment leaves a table that every reader takes:
    //  1. the records after the first one's deletion flag, and the new
    //     end-of-file marker after them; the old marker, where that flag
    //     goes, still ends the table, so readers that stop at the marker
    //     (dbfread) and readers that go by the count agree, however much of
    //     this large write was done;
    //  2. that deletion flag over the old marker;
    //  3. the record count (and the date).
    // The count never points past the records written; between 2 and 3 the
    // new records stand complete after the counted ones, which readers that
    // stop at the marker already show. A failure is put right at once
    // (restoreAfterFailedWrite); after a kill, the next refill empties the
    // table first (empty()).
    pending.push_back('\x1A');
    const file::Offset at = recordOffset(pendingFirst);
    const char flag = pending[0];
    pending.erase(0, 1);
    count = pendingFirst + pendingCount - 1;
    pendingCount = 0;
    pendingFirst = 0;
    if (!writer) writer = std::make_unique<BackgroundWriter>(fh.fd());
    unsigned char h[7];
    todayBytes(h);
    put32(h + 3, count);
    std::memcpy(header.data() + 1, h, 7);
    int err = writer->submit(std::move(pending), at + 1);
    if (err == 0) err = writer->submit(std::string(1, flag), at);
    if (err == 0) err = writer->submit(std::string(reinterpret_cast<const char*>(h), 7), 1);
    pending = writer->spareBuffer();
    pending.reserve(kAppendBuffer + recLen + 1);
    if (err != 0) {
      writer.reset();
      failWrite("Cannot write the table", err);
    }
  }

  // --------------------------------------------------------------- the view
  void invalidateView() {
    viewValid = false;
    view.clear();
    viewKeys.clear();
    cache.dropWindow();
  }
  void ensureView() {
    flushPending();
    const bool rebuilt = !viewValid || !viewSorted;
    if (!viewValid) buildView();
    if (!viewSorted) sortView();
    // The current record keeps its place in the new view.
    if (rebuilt && !needFirst && cur != 0) {
      size_t p = view.size();
      if (orderField < 0) {
        auto it = std::lower_bound(view.begin(), view.end(), cur);
        if (it != view.end() && *it == cur) p = static_cast<size_t>(it - view.begin());
      } else {
        auto it = std::find(view.begin(), view.end(), cur);
        if (it != view.end()) p = static_cast<size_t>(it - view.begin());
      }
      if (p < view.size()) {
        pos = p;
        setCurrent(cur);
      }
    }
  }
  void buildView() {
    view.clear();
    viewKeys.clear();
    dropReadCache();
    const uint32_t keep = cur;
    const FieldDef* of = orderField >= 0 ? &fields[static_cast<size_t>(orderField)] : nullptr;
    for (uint32_t r = 1; r <= count; ++r) {
      const char* rec = record(r);
      if (rec[0] == '*') continue;
      if (filter) {
        cur = r;
        curp = rec;
        if (!filter(*self)) continue;
      }
      view.push_back(r);
      if (of) viewKeys.append(rec + of->offset, static_cast<size_t>(of->length));
    }
    viewValid = true;
    viewSorted = of == nullptr;
    if (of) sortView();
    // The filter's reads moved the current record: put it back.
    cur = keep;
    curp = keep != 0 && keep <= count ? record(keep) : nullptr;
  }
  void sortView() {
    viewSorted = true;
    cache.dropWindow();
    if (orderField < 0 || view.size() < 2) return;
    const size_t kl = static_cast<size_t>(fields[static_cast<size_t>(orderField)].length);
    const char* keys = viewKeys.data();
    auto less = [&](uint32_t a, uint32_t b) {
      int c = std::memcmp(keys + a * kl, keys + b * kl, kl);
      return c < 0 || (c == 0 && view[a] < view[b]);
    };
    std::vector<uint32_t> idx(view.size());
    std::iota(idx.begin(), idx.end(), 0u);
    // The work table is filled with the invoices of two source tables, each
    // usually in date order already: a few sorted runs are merged, anything
    // else is sorted.
    std::vector<size_t> runs{0};
    for (size_t i = 1; i < idx.size() && runs.size() <= 16; ++i)
      if (less(idx[i], idx[i - 1])) runs.push_back(i);
    if (runs.size() == 1) return;
    if (runs.size() <= 16) {
      runs.push_back(idx.size());
      for (size_t r = 2; r < runs.size(); ++r)
        std::inplace_merge(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(runs[r - 1]),
                           idx.begin() + static_cast<std::ptrdiff_t>(runs[r]), less);
    } else {
      std::sort(idx.begin(), idx.end(), less);
    }
    std::vector<uint32_t> v(view.size());
    std::string k(viewKeys.size(), '\0');
    for (size_t i = 0; i < idx.size(); ++i) {
      v[i] = view[idx[i]];
      std::memcpy(k.data() + i * kl, keys + static_cast<size_t>(idx[i]) * kl, kl);
    }
    view.swap(v);
    viewKeys.swap(k);
  }

  void settle() {
    if (!needFirst) return;
    needFirst = false;
    ensureView();
    standAt(0);
    atBof = true;
  }
  // The pending appends are stored here, so that finding the first record
  // later (settle(), which the const readers call) only ever reads.
  void requestFirst() {
    flushPending();
    invalidateView();
    needFirst = true;
  }

  void standAt(size_t p) {
    pos = p;
    if (p < view.size()) {
      atEof = false;
      cur = view[p];
      curp = recordInView(p);
    } else {
      atEof = true;
      pos = view.size();
      setCurrent(0);
      cache.release();
    }
  }

  // ------------------------------------------------------ production index
  bool indexActive() const { return index.flagged && index.mdx.isOpen() && index.error.empty(); }

  // Opens the index that the header names; a missing or damaged one leaves
  // the table readable and makes every write refuse.
  void openIndex() {
    index.mdx.close();
    index = ProductionIndex{};
    index.flagged = header.size() > 28 && (static_cast<unsigned char>(header[28]) & 0x01) != 0;
    if (!index.flagged) return;
    index.file = findTableFile(file.parent_path(), file.stem().string() + ".MDX");
    std::error_code ec;
    if (!fs::exists(index.file, ec)) {
      index.file = expectedIndexFile();
      index.error = prefix() + "The table " + file.string() + " names the index file " + index.file.string() +
                    ", which is missing: the table can be read but not changed.";
      return;
    }
    try {
      index.mdx.open(index.file, !opt.readOnly);
    } catch (const TableError& e) {
      index.error = prefix() + e.what() + " The table " + file.string() + " can be read but not changed.";
      return;
    }
    if (opt.mode == OpenMode::Exclusive) lockIndexFile();
    compileTags();
  }

  // Where an index of the table belongs: its name, the extension in the
  // letter case of the table's.
  fs::path expectedIndexFile() const {
    const std::string ext = file.extension().string();
    const bool lower = !ext.empty() && ext.back() >= 'a' && ext.back() <= 'z';
    return file.parent_path() / (file.stem().string() + (lower ? ".mdx" : ".MDX"));
  }

  // The index of a table held exclusively is held whole as long as the table.
  void lockIndexFile() {
    const int err = file::lockRange(index.mdx.fd(), file::LockKind::Exclusive, 0, 0, opt.openLockRetry);
    if (err == EAGAIN) failBusy();
    if (err != 0) failSys("Cannot lock the index file", err);
  }

  // Which tags the layer can keep, and how their keys are made.
  void compileTags() {
    const auto& tags = index.mdx.tags();
    index.keyOf.assign(tags.size(), mdx::KeyExpression{});
    index.kept.assign(tags.size(), false);
    index.refusal.clear();
    for (size_t i = 0; i < tags.size(); ++i) {
      const mdx::Tag& t = tags[i];
      std::string why;
      if (t.keyType == 'N') {
        why = "its keys are numbers";
      } else if (t.keyType == 'D') {
        why = "its keys are dates";
      } else if (t.descending) {
        why = "it is descending";
      } else if (t.unique) {
        why = "it keeps each key once";
      } else if (t.hasFilter) {
        why = "it has a FOR condition";
      } else if (index.keyOf[i].compile(t.expression, fields, &why)) {
        if (index.keyOf[i].length() != static_cast<size_t>(t.keyLength))
          why = "its keys are " + std::to_string(t.keyLength) + " bytes long, its expression gives " +
                std::to_string(index.keyOf[i].length());
      }
      index.kept[i] = why.empty();
      if (!why.empty() && index.refusal.empty())
        index.refusal = prefix() + "The table " + file.string() + " cannot be changed: this program cannot keep its index tag " +
                        cp852::forMessage(t.name) + " (" + cp852::forMessage(t.expression) +
                        ") up to date, because " + why + ".";
    }
  }

  // Called before any write changes anything.
  void checkWritable() const {
    if (!index.flagged) return;
    if (!index.error.empty()) throw TableError(index.error);
    if (!index.refusal.empty()) throw TableError(index.refusal);
  }

  // For a shared table: the whole index locked for one write, and its tags
  // read again (another program may have changed them). A tag the layer
  // cannot keep refuses the write here, before anything is written.
  struct IndexLock {
    Impl* t = nullptr;
    explicit IndexLock(Impl* table) {
      if (table->opt.mode == OpenMode::Exclusive || !table->indexActive()) return;
      if (!table->tryLockFile(table->index.mdx.fd(), 0, 0)) table->failBusy();
      t = table;
      try {
        table->index.mdx.reload();
        table->compileTags();
        table->checkWritable();
      } catch (...) {
        release();
        throw;
      }
    }
    void release() {
      if (t) file::unlockRange(t->index.mdx.fd(), 0, 0);
      t = nullptr;
    }
    ~IndexLock() { release(); }
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;
  };

  // Exclusive tables: every tag's keys from the records on disk, once.
  void loadKeys() {
    if (index.keysLoaded) return;
    flushPending();
    drain();
    const auto& tags = index.mdx.tags();
    index.keys.assign(tags.size(), mdx::KeyList{});
    for (size_t i = 0; i < tags.size(); ++i) index.keys[i].keyLength = static_cast<size_t>(tags[i].keyLength);
    dropReadCache();
    for (uint32_t r = 1; r <= count; ++r) pushKeys(record(r), r);
    dropReadCache();
    if (cur) setCurrent(cur);
    index.keysLoaded = true;
  }
  void pushKeys(const char* rec, uint32_t recno) {
    for (size_t i = 0; i < index.keys.size(); ++i) {
      mdx::KeyList& k = index.keys[i];
      const size_t at = k.keys.size();
      k.keys.resize(at + k.keyLength);
      index.keyOf[i].evaluate(rec, k.keys.data() + at);
      k.recnos.push_back(recno);
    }
  }
  // Writes the index anew (every write of an index rewrites the whole file:
  // the trees, then the tag headers, then the file header). A failure
  // part-way leaves a file that readers cannot use. A table held exclusively
  // is then put back together from its records (restoreAfterFailedWrite);
  // for a shared table, whose record is already stored, the index is written
  // once more as intended, so that a passing failure leaves no torn index
  // behind. The error names the component and the index file.
  void writeIndex(const std::vector<mdx::KeyList>& keys, const std::vector<std::vector<uint32_t>>& orders = {}) {
    try {
      index.mdx.rewrite(keys, orders);
    } catch (const TableError& e) {
      if (restoring) throw;
      const std::string what = e.what();
      if (opt.mode == OpenMode::Exclusive) {
        restoreAfterFailedWrite();
      } else {
        try {
          index.mdx.rewrite(keys, orders);
        } catch (const TableError&) {
          // The index stays torn: the next open finds it damaged and lets the
          // table be read but not changed.
        }
      }
      fail(what);
    }
  }

  // Exclusive tables: the trees built anew from the gathered keys.
  void rebuildIndexes() {
    if (!indexActive() || !index.dirty) return;
    std::vector<std::vector<uint32_t>> orders;
    for (const auto& k : index.keys) orders.push_back(mdx::keyOrder(k));
    writeIndex(index.keys, orders);
    index.dirty = false;
  }

  // A record appended: its keys join every tag.
  void indexAppended(const char* rec, uint32_t recno) {
    if (!indexActive()) return;
    if (opt.mode == OpenMode::Exclusive) {
      loadKeys();
      pushKeys(rec, recno);
      index.dirty = true;
      return;
    }
    std::vector<mdx::KeyList> all;
    for (size_t i = 0; i < index.mdx.tags().size(); ++i) {
      mdx::KeyList k = index.mdx.keys(index.mdx.tags()[i]);
      insertKey(k, index.keyOf[i].evaluate(rec), recno);
      all.push_back(std::move(k));
    }
    writeIndex(all);
  }

  // A record edited: a tag whose key changed moves the record's entry.
  void indexEdited(const char* before, const char* after, uint32_t recno) {
    if (!indexActive()) return;
    const auto& tags = index.mdx.tags();
    std::vector<std::string> oldKeys(tags.size()), newKeys(tags.size());
    bool changed = false;
    for (size_t i = 0; i < tags.size(); ++i) {
      oldKeys[i] = index.keyOf[i].evaluate(before);
      newKeys[i] = index.keyOf[i].evaluate(after);
      changed = changed || oldKeys[i] != newKeys[i];
    }
    if (!changed) return;
    if (opt.mode == OpenMode::Exclusive) {
      loadKeys();
      for (size_t i = 0; i < tags.size(); ++i) {
        mdx::KeyList& k = index.keys[i];
        for (size_t e = k.size(); e-- > 0;)
          if (k.recnos[e] == recno) {
            std::memcpy(k.keys.data() + e * k.keyLength, newKeys[i].data(), k.keyLength);
            break;
          }
      }
      index.dirty = true;
      return;
    }
    std::vector<mdx::KeyList> all;
    for (size_t i = 0; i < tags.size(); ++i) {
      mdx::KeyList k = index.mdx.keys(tags[i]);
      if (oldKeys[i] != newKeys[i]) {
        removeKey(k, oldKeys[i], recno);
        insertKey(k, newKeys[i], recno);
      }
      all.push_back(std::move(k));
    }
    writeIndex(all);
  }

  // Into a tag's keys as they stand in its tree: before the first key that
  // comes after it (equal keys by record number).
  static void insertKey(mdx::KeyList& k, const std::string& key, uint32_t recno) {
    size_t at = k.size();
    for (size_t i = 0; i < k.size(); ++i) {
      const int c = collation::compareHu852(key, k.key(i));
      if (c < 0 || (c == 0 && recno < k.recnos[i])) {
        at = i;
        break;
      }
    }
    k.keys.insert(at * k.keyLength, key);
    k.recnos.insert(k.recnos.begin() + static_cast<std::ptrdiff_t>(at), recno);
  }
  // The record's entry under its old key; failing that, any entry of the record.
  static void removeKey(mdx::KeyList& k, const std::string& key, uint32_t recno) {
    size_t at = k.size();
    for (size_t i = 0; i < k.size() && at == k.size(); ++i)
      if (k.recnos[i] == recno && k.key(i) == key) at = i;
    for (size_t i = 0; i < k.size() && at == k.size(); ++i)
      if (k.recnos[i] == recno) at = i;
    if (at == k.size()) return;
    k.keys.erase(at * k.keyLength, k.keyLength);
    k.recnos.erase(k.recnos.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // Every tag emptied at once (the table has just been emptied).
  void indexEmptied() {
    if (!indexActive()) return;
    const auto& tags = index.mdx.tags();
    // A refill is usually about as large as the one before it.
    const size_t before = index.keys.empty() ? 0 : index.keys.front().size();
    index.keys.assign(tags.size(), mdx::KeyList{});
    for (size_t i = 0; i < tags.size(); ++i) {
      index.keys[i].keyLength = static_cast<size_t>(tags[i].keyLength);
      index.keys[i].keys.reserve(before * index.keys[i].keyLength);
      index.keys[i].recnos.reserve(before);
    }
    index.keysLoaded = true;
    writeIndex(index.keys);
    index.dirty = false;
  }

  // ---------------------------------------------------------------- columns
  int fieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (equalsIgnoreCase(fields[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  int requireField(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0) fail("The table " + file.string() + " has no column " + std::string(name) + ".");
    return i;
  }
  const FieldDef& field(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= fields.size()) fail("No such column in " + file.string() + ".");
    return fields[static_cast<size_t>(i)];
  }
  // The bytes that reads see: the record being appended or edited, else the current record.
  const char* readBase() {
    if (state != EditState::None) return editRec.data();
    settle();
    if (!curp) fail("The table " + file.string() + " has no current record.");
    return curp;
  }
  std::string_view rawOf(int i) {
    const FieldDef& f = field(i);
    return std::string_view(readBase() + f.offset, static_cast<size_t>(f.length));
  }
  uint32_t recnoForMessage() const { return state == EditState::Append ? count + pendingCount + 1 : cur; }
  // The stored bytes are quoted as text (code page 852 to UTF-8), without
  // the blanks around them.
  static std::string quoted(std::string_view raw) {
    raw = trimRight(raw);
    while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
    return "'" + cp852::forMessage(raw) + "'";
  }
  [[noreturn]] void failValue(int i, std::string_view raw, const char* what) const {
    fail("The table " + file.string() + " holds " + what + " " + quoted(raw) +
         " in column " + cp852::forMessage(field(i).name) + " of record " + std::to_string(recnoForMessage()) + ".");
  }
  // A number column filled with "*": dBase's mark of a value too wide for
  // the column, whose value is lost.
  [[noreturn]] void failOverflowFiller(int i, std::string_view raw) const {
    fail("The table " + file.string() + " holds " + quoted(raw) + " in column " +
         cp852::forMessage(field(i).name) + " of record " + std::to_string(recnoForMessage()) +
         ": the mark of a number too wide for its column, whose value is lost. Correct the record in the "
         "invoicing program, then try again.");
  }

  // i when it names a column, else -1.
  int validField(int i) const { return i >= 0 && static_cast<size_t>(i) < fields.size() ? i : -1; }
  // A write of column i (-1: of a column the table lacks) failed with `why`.
  void refuse(int i, std::string_view why) {
    if (state == EditState::None) return;
    if (i >= 0) accepted(i);
    std::string reason(why);
    const std::string p = prefix();
    if (!p.empty() && reason.compare(0, p.size(), p) == 0) reason.erase(0, p.size());
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    // "The value ..." reads on as "the value ..." inside the posting's message.
    if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && reason[1] >= 'a' && reason[1] <= 'z')
      reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    refused.emplace_back(i, std::move(reason));
  }
  // A write of column i went in: an earlier refusal of it no longer counts.
  void accepted(int i) {
    if (refused.empty()) return;
    std::erase_if(refused, [i](const auto& r) { return r.first == i; });
  }
  // Refuses the posting, before anything is written, while a column's write stands refused.
  void checkNothingRefused() const {
    if (refused.empty()) return;
    std::string what = "The record was not written to " + file.string() + ": ";
    for (size_t k = 0; k < refused.size(); ++k) {
      const auto& [i, reason] = refused[k];
      if (k) what += "; ";
      if (i >= 0) what += "the value of column " + cp852::forMessage(fields[static_cast<size_t>(i)].name) + " was refused (" + reason + ")";
      else what += reason;
    }
    fail(what + ". Nothing was written.");
  }
  // The column of that name for a write; a missing one counts as a refused write.
  int fieldForWrite(std::string_view name) {
    const int i = fieldIndex(name);
    if (i < 0) {
      const std::string why = "The table " + file.string() + " has no column " + std::string(name) + ".";
      refuse(-1, why);
      fail(why);
    }
    return i;
  }

  char* writeBase(int i) {
    if (state == EditState::None)
      fail("The table " + file.string() + " is not being edited: call append or edit first.");
    if (opt.readOnly) fail("The table " + file.string() + " is open for reading only.");
    dirty[static_cast<size_t>(i)] = true;
    return editRec.data() + field(i).offset;
  }
};

// ===================================================================== API

DbfTable::DbfTable() : d(std::make_unique<Impl>()) { d->self = this; }
DbfTable::~DbfTable() {
  try {
    close();
  } catch (...) {
    // A destructor cannot report; close() is called explicitly where it matters.
  }
}
DbfTable::DbfTable(DbfTable&& o) noexcept : d(std::move(o.d)) {
  if (d) d->self = this;
  o.d = std::make_unique<Impl>();
  o.d->self = &o;
}
DbfTable& DbfTable::operator=(DbfTable&& o) noexcept {
  if (this != &o) {
    try {
      close();
    } catch (...) {
    }
    d = std::move(o.d);
    if (d) d->self = this;
    o.d = std::make_unique<Impl>();
    o.d->self = &o;
  }
  return *this;
}

void DbfTable::open(const fs::path& file, TableOptions options) {
  if (isOpen()) {
    if (d->file == file) return;  // opening an open table does nothing
    close();
  }
  d->file = file;
  d->opt = std::move(options);
  const bool readOnly = d->opt.readOnly;
  int err = 0;
  // An exclusive open shares the file with nobody where the system can say
  // so (Windows); the whole-table lock below does it everywhere.
  const bool exclusive = d->opt.mode == OpenMode::Exclusive && !readOnly;
  const file::Access access = readOnly ? file::Access::Read : exclusive ? file::Access::Exclusive : file::Access::ReadWrite;
  const int attempts = d->opt.openLockRetry.attempts < 1 ? 1 : d->opt.openLockRetry.attempts;
  file::Handle fh;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0 && d->opt.openLockRetry.pause.count() > 0) std::this_thread::sleep_for(d->opt.openLockRetry.pause);
    fh = file::open(file, access, &err);
    if (!fh.valid() && !readOnly && !exclusive && (err == EACCES || err == EROFS)) {
      fh = file::open(file, file::Access::Read, &err);
      if (fh.valid()) d->opt.readOnly = true;
    }
    // Another program has the file open in a way that this open may not share.
    if (fh.valid() || err != EBUSY) break;
  }
  if (!fh.valid() && err == EBUSY) d->failBusy();
  if (!fh.valid()) {
    if (err == ENOENT || err == ENOTDIR) {
      // A folder that is not there is reported as such, not as a missing table.
      const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
      std::error_code ec;
      if (!fs::is_directory(dir, ec))
        d->fail("The database folder " + dir.string() + (fs::exists(dir, ec) ? " is not a folder" : " does not exist") +
                "; the table " + file.filename().string() + " cannot be opened.");
    }
    if (err == ENOENT) d->fail("The table " + file.string() + " does not exist.");
    d->failSys("Cannot open the table", err);
  }
  d->fh = std::move(fh);
  const int fd = d->fh.fd();
  try {
    file::Info info;
    if (file::info(fd, &info) == 0 && info.directory) d->fail(file.string() + " is a folder, not a dBase table.");
    // Exclusive: the whole lock range for writing. Shared: a read lock on
    // one byte of it, so that a table that another program holds
    // exclusively is not opened at all (not on Windows, where the share
    // modes do that and no lock is held while a table is merely open).
    const int lockErr =
        d->opt.mode == OpenMode::Exclusive
            ? (d->opt.readOnly ? 0
                               : file::lockRange(fd, file::LockKind::Exclusive, kTableLockStart, kTableLockLength,
                                                 d->opt.openLockRetry))
        : fileio::openNeedsPresenceLock() ? file::lockRange(fd, file::LockKind::Shared, kOpenLockByte, 1, d->opt.openLockRetry)
                                          : 0;
    if (d->opt.mode == OpenMode::Exclusive && d->opt.readOnly)
      d->fail("The table " + file.string() + " cannot be opened for writing.");
    if (lockErr == EAGAIN) d->failBusy();
    if (lockErr != 0) d->failSys("Cannot lock the table", lockErr);
    d->readHeader();
    for (const auto& c : d->opt.requiredColumns)
      if (d->fieldIndex(c) < 0)
        d->fail("The table " + file.string() + " has no column " + c + ", which this program needs.");
    d->openIndex();
  } catch (...) {
    d->index.mdx.close();
    d->index = Impl::ProductionIndex{};
    d->fh.close(false);
    throw;
  }
  d->invalidateView();
  d->dropReadCache();
  d->lookups.clear();
  d->state = Impl::EditState::None;
  d->requestFirst();
}

void DbfTable::close() {
  if (!d || !d->fh.valid()) return;
  std::exception_ptr error;
  try {
    d->flushPending();
    d->drain();
    d->rebuildIndexes();
  } catch (...) {
    error = std::current_exception();
  }
  d->writer.reset();
  const fs::path indexFile = d->index.mdx.file();
  const int indexErr = d->index.mdx.close();  // releases our lock on the index
  d->index = Impl::ProductionIndex{};
  // Releases our locks on the file. A close that fails after writing may have
  // lost written bytes (network file systems report them here): an error.
  const int err = d->fh.close(!d->opt.readOnly);
  d->state = Impl::EditState::None;
  d->invalidateView();
  d->cache.release();
  d->lookups.clear();
  d->cur = 0;
  d->curp = nullptr;
  d->pending.clear();
  d->pendingCount = 0;
  if (error) std::rethrow_exception(error);
  if (err != 0) d->failSys("Cannot write the table", err);
  if (indexErr != 0) d->fail("Cannot write the index file " + indexFile.string() + ": " + std::strerror(indexErr));
}

bool DbfTable::isOpen() const { return d && d->fh.valid(); }
const fs::path& DbfTable::file() const { return d->file; }
const std::string& DbfTable::component() const { return d->opt.component; }
const std::vector<FieldDef>& DbfTable::fields() const { return d->fields; }
int DbfTable::fieldIndex(std::string_view name) const { return d->fieldIndex(name); }
int DbfTable::requireField(std::string_view name) const { return d->requireField(name); }

void DbfTable::setOrder(std::string_view column) {
  if (column.empty()) {
    d->orderColumn.clear();
    d->orderField = -1;
  } else {
    d->orderField = d->requireField(column);
    d->orderColumn = std::string(column);
  }
  d->requestFirst();
}
bool DbfTable::readOnly() const { return d->opt.readOnly; }

void DbfTable::setFilter(std::function<bool(const DbfTable&)> accept) {
  d->filter = std::move(accept);
  d->requestFirst();
}

void DbfTable::first() {
  if (!isOpen()) d->fail("The table is not open.");
  d->needFirst = false;
  d->ensureView();
  d->standAt(0);
  d->atBof = true;
}

void DbfTable::next() {
  if (!isOpen()) d->fail("The table is not open.");
  d->settle();
  d->ensureView();
  if (d->atEof) return;
  d->standAt(d->pos + 1);
  d->atBof = false;
}

void DbfTable::prior() {
  if (!isOpen()) d->fail("The table is not open.");
  d->settle();
  d->ensureView();
  // Nothing earlier: the table stands at its beginning.
  const bool atStart = d->view.empty() || d->pos == 0;
  d->standAt(atStart ? 0 : d->pos - 1);
  d->atBof = atStart;
}

void DbfTable::last() {
  if (!isOpen()) d->fail("The table is not open.");
  d->settle();
  d->ensureView();
  const bool none = d->view.empty();
  d->standAt(none ? 0 : d->view.size() - 1);
  d->atBof = none;
}

bool DbfTable::eof() const {
  if (!isOpen()) return true;
  d->settle();
  return d->atEof;
}
bool DbfTable::bof() const {
  if (!isOpen()) return true;
  d->settle();
  return d->atBof;
}
uint32_t DbfTable::recno() const {
  if (isOpen()) d->settle();
  return d->cur;
}

uint32_t DbfTable::recordCount() const { return isOpen() ? d->count + d->pendingCount : 0; }
uint32_t DbfTable::recordLength() const { return d->recLen; }

uint32_t DbfTable::liveCount() {
  d->flushPending();
  uint32_t n = 0;
  d->dropReadCache();
  for (uint32_t r = 1; r <= d->count; ++r)
    if (d->record(r)[0] != '*') ++n;
  d->dropReadCache();
  if (d->cur) d->setCurrent(d->cur);
  return n;
}

void DbfTable::moveTo(uint32_t recno) {
  d->needFirst = false;
  d->ensureView();
  if (recno == 0 || recno > d->count || d->record(recno)[0] == '*')
    d->fail("The table " + d->file.string() + " has no record " + std::to_string(recno) + ".");
  size_t p = d->view.size();
  if (d->orderField < 0) {
    auto it = std::lower_bound(d->view.begin(), d->view.end(), recno);
    if (it != d->view.end() && *it == recno) p = static_cast<size_t>(it - d->view.begin());
  } else {
    auto it = std::find(d->view.begin(), d->view.end(), recno);
    if (it != d->view.end()) p = static_cast<size_t>(it - d->view.begin());
  }
  if (p < d->view.size()) {
    d->standAt(p);
  } else {
    // A record the filter passes over: stand on it all the same.
    d->setCurrent(recno);
    d->atEof = false;
  }
  d->atBof = false;
}

// ------------------------------------------------------------------- reading

std::string_view DbfTable::raw(int field) const { return d->rawOf(field); }

std::string_view DbfTable::record() const { return std::string_view(d->readBase(), d->recLen); }

std::string_view DbfTable::getString(int field, std::string& buffer) const {
  const FieldDef& f = d->field(field);
  std::string_view v = trimRight(d->rawOf(field));
  if (f.type != 'C' && f.type != 'N' && f.type != 'F' && f.type != 'D' && f.type != 'L') return v;
  if (isAscii(v)) return v;
  buffer = cp852::toUtf8(v);
  return buffer;
}
std::string DbfTable::getString(int field) const {
  std::string buffer;
  const std::string_view v = getString(field, buffer);
  if (v.data() == buffer.data()) return buffer;
  return std::string(v);
}
std::string DbfTable::getString(std::string_view column) const { return getString(d->requireField(column)); }

Decimal DbfTable::getNumber(int field) const {
  std::string_view v = d->rawOf(field);
  auto n = Decimal::parse(v);
  if (!n) {
    const std::string_view text = trimRight(v);
    if (!text.empty() && text.find_first_not_of(" *") == std::string_view::npos) d->failOverflowFiller(field, v);
    d->failValue(field, v, "the number");
  }
  return *n;
}
Decimal DbfTable::getNumber(std::string_view column) const { return getNumber(d->requireField(column)); }

Date DbfTable::getDate(int field) const {
  std::string_view v = d->rawOf(field);
  auto dt = parseDbfDate(v);
  if (!dt) d->failValue(field, v, "the date");
  return *dt;
}
Date DbfTable::getDate(std::string_view column) const { return getDate(d->requireField(column)); }

bool DbfTable::getBool(std::string_view column) const {
  std::string_view v = d->rawOf(d->requireField(column));
  return !v.empty() && (v[0] == 'T' || v[0] == 't' || v[0] == 'Y' || v[0] == 'y');
}

// ------------------------------------------------------------------- writing

void DbfTable::append() {
  if (!isOpen()) d->fail("The table is not open.");
  if (d->opt.readOnly) d->fail("The table " + d->file.string() + " is open for reading only.");
  d->checkWritable();
  if (d->state != Impl::EditState::None) cancel();
  d->pinCurrent();
  d->editRec.assign(d->recLen, ' ');
  d->dirty.assign(d->fields.size(), false);
  d->refused.clear();
  d->state = Impl::EditState::Append;
}

void DbfTable::edit() {
  if (!isOpen()) d->fail("The table is not open.");
  if (d->opt.readOnly) d->fail("The table " + d->file.string() + " is open for reading only.");
  d->checkWritable();
  if (d->state != Impl::EditState::None) return;
  d->settle();
  if (!d->curp) d->fail("The table " + d->file.string() + " has no current record to edit.");
  d->editRec.assign(d->curp, d->recLen);
  d->dirty.assign(d->fields.size(), false);
  d->refused.clear();
  d->state = Impl::EditState::Edit;
}

bool DbfTable::editing() const { return d->state != Impl::EditState::None; }

void DbfTable::setString(int field, std::string_view utf8) {
  try {
    const FieldDef& f = d->field(field);
    std::string bytes = isAscii(utf8) ? std::string(utf8) : cp852::fromUtf8(utf8);
    if (bytes.size() > static_cast<size_t>(f.length)) bytes.resize(static_cast<size_t>(f.length));
    char* p = d->writeBase(field);
    std::memset(p, ' ', static_cast<size_t>(f.length));
    std::memcpy(p, bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    d->refuse(d->validField(field), e.what());
    throw;
  }
  d->accepted(field);
}
void DbfTable::setString(std::string_view column, std::string_view utf8) {
  setString(d->fieldForWrite(column), utf8);
}

void DbfTable::setNumber(int field, const Decimal& v) {
  try {
    const FieldDef& f = d->field(field);
    if (f.type != 'N' && f.type != 'F')
      d->fail("The column " + cp852::forMessage(f.name) + " of " + d->file.string() + " is not a number column.");
    std::string text = v.toFixed(f.decimals);
    if (text.size() > static_cast<size_t>(f.length))
      d->fail("The value " + text + " does not fit the column " + cp852::forMessage(f.name) + " (N(" + std::to_string(f.length) +
              "," + std::to_string(f.decimals) + ")) of " + d->file.string() + ".");
    char* p = d->writeBase(field);
    const size_t pad = static_cast<size_t>(f.length) - text.size();
    std::memset(p, ' ', pad);
    std::memcpy(p + pad, text.data(), text.size());
  } catch (const std::exception& e) {
    d->refuse(d->validField(field), e.what());
    throw;
  }
  d->accepted(field);
}
void DbfTable::setNumber(std::string_view column, const Decimal& v) { setNumber(d->fieldForWrite(column), v); }

void DbfTable::setDate(int field, Date dt) {
  try {
    const FieldDef& f = d->field(field);
    if (f.type != 'D' || f.length != 8)
      d->fail("The column " + cp852::forMessage(f.name) + " of " + d->file.string() + " is not a date column.");
    char* p = d->writeBase(field);
    if (dt.isZero()) {
      std::memset(p, ' ', 8);
    } else {
      std::string s = dt.dbfText();
      if (s.size() != 8) d->fail("The date " + dt.text() + " cannot be stored in " + d->file.string() + ".");
      std::memcpy(p, s.data(), 8);
    }
  } catch (const std::exception& e) {
    d->refuse(d->validField(field), e.what());
    throw;
  }
  d->accepted(field);
}
void DbfTable::setDate(std::string_view column, Date dt) { setDate(d->fieldForWrite(column), dt); }

void DbfTable::setRaw(int field, std::string_view bytes) {
  try {
    const FieldDef& f = d->field(field);
    char* p = d->writeBase(field);
    const size_t n = std::min(bytes.size(), static_cast<size_t>(f.length));
    std::memcpy(p, bytes.data(), n);
    std::memset(p + n, ' ', static_cast<size_t>(f.length) - n);
  } catch (const std::exception& e) {
    d->refuse(d->validField(field), e.what());
    throw;
  }
  d->accepted(field);
}

void DbfTable::setBool(std::string_view column, bool v) {
  const int i = d->fieldForWrite(column);
  *d->writeBase(i) = v ? 'T' : 'F';
  d->accepted(i);
}

void DbfTable::appendRecord(std::string_view bytes) {
  append();
  if (bytes.size() != d->recLen) {
    cancel();
    d->fail("A record of " + std::to_string(bytes.size()) + " bytes cannot be appended to " + d->file.string() +
            ", whose records have " + std::to_string(d->recLen) + ".");
  }
  std::memcpy(d->editRec.data(), bytes.data(), bytes.size());
  d->dirty.assign(d->fields.size(), true);
  post();
}

void DbfTable::post() {
  auto& t = *d;
  if (t.state == Impl::EditState::None) return;
  t.checkNothingRefused();
  t.checkWritable();
  // The keys of the records already stored are gathered before this one.
  if (t.opt.mode == OpenMode::Exclusive && t.indexActive()) t.loadKeys();
  if (t.state == Impl::EditState::Append) {
    uint32_t recno;
    if (t.opt.mode == OpenMode::Exclusive) {
      // Gathered and written in blocks: nobody else can see the table meanwhile.
      if (t.pendingCount == 0) {
        t.pendingFirst = t.count + 1;
        if (t.pending.capacity() < kAppendBuffer) t.pending.reserve(kAppendBuffer + t.recLen + 1);
      }
      recno = t.pendingFirst + t.pendingCount;
      t.pending.append(t.editRec);
      ++t.pendingCount;
      t.indexAppended(t.editRec.data(), recno);
      if (t.pending.size() >= kAppendBuffer) t.flushPending();
    } else {
      Impl::ScopedLock headerLock(&t, kHeaderLockByte, 2);  // header and append bytes
      Impl::IndexLock indexLock(&t);
      t.count = t.rereadCount();  // another program may have appended meanwhile
      recno = t.count + 1;
      std::string bytes = t.editRec;
      bytes.push_back('\x1A');
      try {
        t.pwriteAll(bytes.data(), bytes.size(), t.recordOffset(recno));
        t.count = recno;
        t.writeHeaderCountAndDate();
      } catch (...) {
        // The count still ends before the record: the end-of-file marker goes
        // back after the last counted record and the tail is cut (nobody
        // appends while we hold the append lock).
        t.count = recno - 1;
        t.cutTail();
        throw;
      }
      t.indexAppended(t.editRec.data(), recno);
    }
    t.dropReadCacheIfCovers(recno);
    t.lookups.clear();
    // The new record joins the view.
    if (t.viewValid) {
      if (t.filter) {
        t.invalidateView();
      } else {
        t.view.push_back(recno);
        if (t.orderField >= 0) {
          const FieldDef& of = t.fields[static_cast<size_t>(t.orderField)];
          t.viewKeys.append(t.editRec.data() + of.offset, static_cast<size_t>(of.length));
          t.viewSorted = false;
        }
      }
    }
    t.curRec = t.editRec;
    t.curp = t.curRec.data();
    t.cur = recno;
    t.atEof = false;
    t.atBof = false;
    t.needFirst = false;
    t.state = Impl::EditState::None;
    if (t.viewValid && t.viewSorted) t.pos = t.view.size() - 1;
    return;
  }

  // An edit: only the bytes of the columns written change.
  const uint32_t recno = t.cur;
  {
    Impl::ScopedLock recordLock(&t, recordLockByte(recno), 1);
    Impl::IndexLock indexLock(&t);
    t.flushPending();
    const file::Offset base = t.recordOffset(recno);
    // The record as it stands in the file (read under the lock) and as it
    // will stand: the columns written over it. The bytes from the first
    // column written to the last go out in one write, so that a failure
    // leaves the record as it was, never half changed.
    std::string before(t.recLen, '\0');
    t.preadAll(before.data(), t.recLen, base);
    std::string after = before;
    bool keyChanged = false;
    size_t from = t.recLen, to = 0;
    for (size_t i = 0; i < t.fields.size(); ++i) {
      if (!t.dirty[i]) continue;
      const FieldDef& f = t.fields[i];
      const size_t at = static_cast<size_t>(f.offset), len = static_cast<size_t>(f.length);
      std::memcpy(after.data() + at, t.editRec.data() + at, len);
      from = std::min(from, at);
      to = std::max(to, at + len);
      if (static_cast<int>(i) == t.orderField) keyChanged = true;
    }
    // The header's date first: a failure of any write leaves the record and
    // its index entries either as they were or both changed.
    t.writeHeaderDate();
    if (from < to) t.pwriteAll(after.data() + from, to - from, base + static_cast<file::Offset>(from));
    if (t.indexActive()) t.indexEdited(before.data(), after.data(), recno);
    if (keyChanged || t.filter) t.invalidateView();
  }
  t.dropReadCache();
  t.lookups.clear();
  t.curRec = t.editRec;
  t.curp = t.curRec.data();
  t.state = Impl::EditState::None;
}

void DbfTable::cancel() { d->state = Impl::EditState::None; }

void DbfTable::deleteRecord() {
  auto& t = *d;
  if (!isOpen()) t.fail("The table is not open.");
  if (t.opt.readOnly) t.fail("The table " + t.file.string() + " is open for reading only.");
  t.checkWritable();
  if (t.state != Impl::EditState::None) cancel();
  t.settle();
  if (t.cur == 0) t.fail("The table " + t.file.string() + " has no current record to delete.");
  t.flushPending();
  const uint32_t recno = t.cur;
  {
    // The record's keys stay in the index, as dBase keeps them.
    Impl::ScopedLock recordLock(&t, recordLockByte(recno), 1);
    Impl::IndexLock indexLock(&t);
    const char mark = '*';
    t.pwriteAll(&mark, 1, t.recordOffset(recno));
    t.writeHeaderDate();
  }
  t.dropReadCache();
  t.lookups.clear();
  // Stand on the next record, or on the previous one at the end.
  t.ensureView();
  size_t p = t.pos;
  if (t.viewValid && p < t.view.size() && t.view[p] == recno) {
    t.view.erase(t.view.begin() + static_cast<std::ptrdiff_t>(p));
    if (t.orderField >= 0) {
      const size_t kl = static_cast<size_t>(t.fields[static_cast<size_t>(t.orderField)].length);
      t.viewKeys.erase(p * kl, kl);
    }
  } else {
    t.invalidateView();
    t.ensureView();
    p = std::min(p, t.view.size());
  }
  if (p >= t.view.size() && !t.view.empty()) p = t.view.size() - 1;
  t.standAt(p);
}

void DbfTable::empty() {
  auto& t = *d;
  if (!isOpen()) t.fail("The table is not open.");
  if (t.opt.mode != OpenMode::Exclusive)
    t.fail("The table " + t.file.string() + " must be open exclusively to be emptied.");
  t.checkWritable();
  t.state = Impl::EditState::None;
  t.pending.clear();
  t.pendingCount = 0;
  t.pendingFirst = 0;
  t.drain();
  // The count first, then the marker, then the cut: a crash in between
  // leaves a table that says it is empty, with a tail that nobody reads.
  // Then every tag is emptied; a crash while the index is written leaves
  // one that is stale or cannot be read, and the next refill writes it anew
  // (empty() again) or replaces it (ensureIndexTag), as the table is ours
  // alone. The refill's appends follow the order of flushPending, and the
  // trees are built once at its end (updateIndexes).
  t.count = 0;
  t.writeHeaderCountAndDate();
  const char eofMark = '\x1A';
  t.pwriteAll(&eofMark, 1, t.hdrLen);
  if (fileio::truncateFile(t.fh.fd(), static_cast<file::Offset>(t.hdrLen) + 1) != 0) t.failWrite("Cannot empty the table", errno);
  t.indexEmptied();
  t.dropReadCache();
  t.lookups.clear();
  t.invalidateView();
  t.needFirst = false;
  t.ensureView();
  t.standAt(0);
  t.atBof = true;
}

bool DbfTable::locate(std::string_view column, std::string_view text) {
  auto& t = *d;
  if (!isOpen()) t.fail("The table is not open.");
  if (text.empty()) return false;
  const int fi = t.requireField(column);
  std::string key;
  if (isAscii(text)) {
    key = std::string(text);
  } else if (cp852::representable(text)) {
    key = cp852::fromUtf8(text);
  } else {
    return false;  // no stored text can begin with a character the code page lacks
  }
  key = upperCp852(key);
  t.settle();
  t.flushPending();
  auto& idx = t.lookups[fi];
  if (idx.count == 0) {
    const FieldDef& f = t.fields[static_cast<size_t>(fi)];
    std::vector<std::pair<std::string, uint32_t>> entries;
    t.dropReadCache();
    for (uint32_t r = 1; r <= t.count; ++r) {
      const char* rec = t.record(r);
      if (rec[0] == '*') continue;
      entries.emplace_back(upperCp852(trimRight(std::string_view(rec + f.offset, static_cast<size_t>(f.length)))), r);
    }
    std::sort(entries.begin(), entries.end());
    if (t.cur) t.setCurrent(t.cur);
    idx.count = entries.size();
    idx.width = static_cast<size_t>(f.length);
    idx.keys.assign(idx.count * idx.width, '\0');
    idx.lengths.resize(idx.count);
    idx.recnos.resize(idx.count);
    for (size_t i = 0; i < idx.count; ++i) {
      const std::string& k = entries[i].first;
      if (!k.empty()) std::memcpy(idx.keys.data() + i * idx.width, k.data(), k.size());
      idx.lengths[i] = static_cast<uint32_t>(k.size());
      idx.recnos[i] = entries[i].second;
    }
  }
  // Keys that begin with `key`, from the first one not less than it.
  const auto startsWithKey = [&](size_t i) { return idx.key(i).substr(0, key.size()) == key; };
  uint32_t found = 0;
  if (t.filter) {
    // Only records the filter accepts can be found: the exact matches in
    // record order, then the prefix matches in record order.
    std::vector<uint32_t> exact, partial;
    for (size_t i = idx.lowerBound(key); i < idx.count && startsWithKey(i); ++i)
      (idx.key(i) == key ? exact : partial).push_back(idx.recnos[i]);
    std::sort(partial.begin(), partial.end());
    const uint32_t keepCur = t.cur;
    for (const auto* list : {&exact, &partial}) {
      for (uint32_t r : *list) {
        t.setCurrent(r);
        if (t.filter(*this)) {
          found = r;
          break;
        }
      }
      if (found) break;
    }
    t.setCurrent(keepCur);
  } else {
    // An exact match wins; entries of equal keys are in record order. The
    // answer found by a prefix is kept: the matches of a short key can be many.
    const size_t lo = idx.lowerBound(key);
    if (lo < idx.count && idx.key(lo) == key) {
      found = idx.recnos[lo];
    } else if (auto it = idx.answers.find(key); it != idx.answers.end()) {
      found = it->second;
    } else {
      for (size_t i = lo; i < idx.count && startsWithKey(i); ++i)
        if (found == 0 || idx.recnos[i] < found) found = idx.recnos[i];
      idx.answers.emplace(key, found);
    }
  }
  if (found == 0) return false;
  moveTo(found);
  return true;
}

void DbfTable::refresh() {
  auto& t = *d;
  if (!isOpen()) return;
  t.flushPending();
  t.settle();
  const uint32_t keep = t.cur;
  {
    // A header that cannot be taken (the file damaged since) is reported,
    // and the table stays as it was read before.
    std::string header = t.header;
    std::vector<FieldDef> fields = t.fields;
    const unsigned char version = t.version;
    const uint32_t count = t.count, hdrLen = t.hdrLen, recLen = t.recLen;
    try {
      t.readHeader();
    } catch (...) {
      t.header = std::move(header);
      t.fields = std::move(fields);
      t.version = version;
      t.count = count;
      t.hdrLen = hdrLen;
      t.recLen = recLen;
      throw;
    }
  }
  // Another program may have made or changed the index; a table held
  // exclusively keeps the one it has.
  if (t.opt.mode != OpenMode::Exclusive) t.openIndex();
  t.dropReadCache();
  t.lookups.clear();
  t.invalidateView();
  t.ensureView();
  if (keep && keep <= t.count && t.record(keep)[0] != '*') {
    moveTo(keep);
  } else {
    t.standAt(0);
  }
}

// ------------------------------------------------------- production index

fs::path DbfTable::indexFile() const {
  if (!isOpen() || !d->index.flagged) return {};
  return d->index.file;
}

std::vector<IndexTag> DbfTable::indexTags() const {
  std::vector<IndexTag> out;
  if (!isOpen() || !d->index.flagged) return out;
  if (!d->index.error.empty()) throw TableError(d->index.error);
  const auto& tags = d->index.mdx.tags();
  for (size_t i = 0; i < tags.size(); ++i) {
    const mdx::Tag& t = tags[i];
    out.push_back(IndexTag{t.name, t.expression, t.keyType, t.keyLength, t.descending, t.unique,
                           i < d->index.kept.size() && d->index.kept[i]});
  }
  return out;
}

std::optional<IndexTag> DbfTable::findIndexTag(std::string_view name) const {
  for (auto& t : indexTags())
    if (equalsIgnoreCase(t.name, name)) return t;
  return std::nullopt;
}

namespace {
// Key expressions compared as dBase reads them: letter case and blanks aside.
std::string plainExpression(std::string_view e) {
  std::string out;
  for (char c : e)
    if (c != ' ' && c != '\t') out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  return out;
}
}  // namespace

void DbfTable::ensureIndexTag(std::string_view name, std::string_view expression) {
  auto& t = *d;
  if (!isOpen()) t.fail("The table is not open.");
  if (t.opt.mode != OpenMode::Exclusive)
    t.fail("The table " + t.file.string() + " must be open exclusively for its index to be made.");
  t.flushPending();
  t.drain();
  mdx::KeyExpression key;
  std::string why;
  if (!key.compile(expression, t.fields, &why))
    t.fail("The index tag " + std::string(name) + " (" + std::string(expression) + ") of " + t.file.string() +
           " cannot be made: " + why + ".");

  // An index that could not be opened (no permission, an I/O error) is
  // opened again: the cause may have passed since.
  auto openFailed = [&t] {
    const int err = t.index.mdx.openErrno();
    return t.index.flagged && !t.indexActive() && err != 0 && err != ENOENT;
  };
  if (openFailed()) t.openIndex();

  if (t.indexActive()) {
    if (const mdx::Tag* tag = t.index.mdx.findTag(name)) {
      if (plainExpression(tag->expression) != plainExpression(expression))
        t.fail("The index tag " + cp852::forMessage(tag->name) + " of " + t.file.string() + " is on " +
               cp852::forMessage(tag->expression) + ", not on " +
               std::string(expression) + ".");
      return;
    }
    t.checkWritable();
    t.rebuildIndexes();
    t.loadKeys();
    t.index.mdx.addTag(name, expression, static_cast<int>(key.length()));
    t.compileTags();
    t.index.keys.push_back(mdx::KeyList{});
    mdx::KeyList& k = t.index.keys.back();
    k.keyLength = key.length();
    t.dropReadCache();
    for (uint32_t r = 1; r <= t.count; ++r) k.push(key.evaluate(t.record(r)), r);
    t.dropReadCache();
    if (t.cur) t.setCurrent(t.cur);
    t.index.dirty = true;
    t.rebuildIndexes();
    return;
  }

  // No index to keep (none named, or the named one missing or damaged): this
  // table is ours alone, so a new index takes the place of whatever was there.
  // An index that is there but cannot be opened is not replaced: that error
  // is reported.
  if (openFailed()) throw TableError(t.index.error);
  const fs::path file = t.index.file.empty() ? t.expectedIndexFile() : t.index.file;
  const std::string stem = t.file.stem().string();
  const auto driver = static_cast<unsigned char>(t.header[29]);
  try {
    mdx::IndexFile::create(file, stem, name, expression, static_cast<int>(key.length()), driver ? driver : 0x22, true);
  } catch (const TableError& e) {
    t.fail(e.what());
  }
  // The header names the index.
  const char flag = 0x01;
  t.pwriteAll(&flag, 1, 28);
  t.header[28] = flag;
  t.openIndex();
  if (!t.index.error.empty()) throw TableError(t.index.error);
  t.loadKeys();
  t.index.dirty = t.count > 0;
  t.rebuildIndexes();
}

void DbfTable::updateIndexes() {
  if (!isOpen()) return;
  d->flushPending();
  d->drain();
  d->rebuildIndexes();
}

void DbfTable::syncToDisk() {
  if (!isOpen() || d->opt.readOnly) return;
  d->flushPending();
  d->drain();
  if (fileio::syncFile(d->fh.fd()) != 0) d->failSys("Cannot write the table to the disk", errno);
  if (d->index.mdx.isOpen() && fileio::syncFile(d->index.mdx.fd()) != 0)
    d->fail("Cannot write the index to the disk " + d->index.mdx.file().string() + ": " + std::strerror(errno));
}

// -------------------------------------------------------------- free helpers

void createTable(const fs::path& file, const std::vector<FieldDef>& fields) {
  unsigned char today[3];
  todayBytes(today);
  const std::string h = dbf::newTable(fields, today, file.string());
  // The table is written whole under a name of its own beside the target and
  // then linked to the target's name, which must not exist yet: a crash
  // leaves no table or a whole one (at worst a stray temporary file), never
  // an empty or half-written table that no later run could open. A file
  // system without hard links gets the table renamed into place instead.
  const auto fail = [&](int err) -> void {
    throw TableError("Cannot create the table " + file.string() + ": " + std::strerror(err));
  };
  std::error_code ec;
  if (fs::exists(file, ec)) fail(EEXIST);
  fs::path tempName(".");
  tempName += file.filename();
  tempName += ".new-XXXXXX";
  fs::path temp = file.parent_path() / tempName;
  file::Handle out(fileio::makeTemp(temp));
  if (!out.valid()) fail(errno);
  const auto abandon = [&](int err) -> void {
    out.close(false);
    fileio::unlinkFile(temp);
    fail(err);
  };
  if (fileio::changeMode(out.fd(), 0644) != 0) abandon(errno);
  if (const int err = file::writeAll(out.fd(), h.data(), h.size()); err != 0) abandon(err);
  if (const int err = out.close(true); err != 0) abandon(err);
  if (fileio::linkFile(temp, file) == 0) {
    fileio::unlinkFile(temp);
    return;
  }
  const int err = errno;
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS) abandon(err);
  if (fs::exists(file, ec)) abandon(EEXIST);
  if (fileio::renameFile(temp, file) != 0) abandon(errno);
}

fs::path findTableFile(const fs::path& folder, std::string_view name) {
  fs::path exact = folder / fileio::pathFromUtf8(name);
  std::error_code ec;
  // A file system that ignores letter case (Windows) finds the exact name
  // for any case: the name is then taken as the folder spells it.
  if (fs::exists(exact, ec) && fileio::caseSensitiveNames()) return exact;
  fs::path other;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = fileio::utf8(e.path().filename());
    if (n == name) return e.path();
    if (other.empty() && equalsIgnoreCase(n, name)) other = e.path();
  }
  return other.empty() ? exact : other;
}

}  // namespace ptg
