#include "data/dbf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "data/byte_order.h"
#include "data/cp852.h"
#include "data/dbf_appends.h"
#include "data/dbf_header.h"
#include "data/dbf_header_file.h"
#include "data/dbf_locks.h"
#include "data/dbf_repair.h"
#include "data/dbf_view.h"
#include "data/errors.h"
#include "data/file_handle.h"
#include "data/field_codec.h"
#include "data/file_io.h"
#include "data/index_keeper.h"
#include "data/lookup_index.h"
#include "data/record_cache.h"
#include "data/text.h"

namespace ptg {

namespace fs = std::filesystem;

namespace {

using bytes::equalsIgnoreCase;
using bytes::isAscii;

}  // namespace

struct DbfTable::Impl final : IndexKeeper::Table, dbf::HeaderFile::Table, WriteRepair::Table {
  fs::path file;
  TableOptions opt;
  file::Handle fh;

  // the header as read, and its figures under the names the cursor uses
  dbf::HeaderFile head{*this, fh, file};
  const std::vector<FieldDef>& fields = head.fields();
  const uint32_t& hdrLen = head.headerLength();
  const uint32_t& recLen = head.recordLength();
  uint32_t count = 0;  // records in the file, deleted ones included

  // the read cache: blocks of consecutive records, and the window of the
  // view's next records
  RecordCache cache{[this](char* buf, size_t n, file::Offset off) { preadAll(buf, n, off); }};

  // the view: order, filter and the cursor's place
  std::string orderColumn;
  std::function<bool(const DbfTable&)> filter;
  DbfView view{cache, count};

  // the record being appended or edited
  enum class EditState { None, Append, Edit } state = EditState::None;
  std::string editRec;
  std::vector<bool> dirty;
  // Columns whose last write in this edit was refused, with the reason (-1:
  // a column the table lacks). A record with any of them is not posted, so
  // that no caller writes part of what it meant to write.
  std::vector<std::pair<int, Message>> refused;

  // appends gathered while the table is held exclusively, written on a
  // thread of their own while the next ones are prepared
  AppendQueue appends;

  // locate's lookup, per column, made when first asked for
  std::unordered_map<int, LookupIndex> lookups;

  // The production index (.MDX) that header byte 28 names.
  IndexKeeper index{*this, file, opt, fields};

  // The repair of a table held exclusively after a failed write.
  WriteRepair repair{*this, head, fh, opt};

  DbfTable* self = nullptr;

  // ---------------------------------------------------------------- errors
  [[noreturn]] void fail(Message what) const override {
    throw TableError(Message::withComponent(opt.component, std::move(what)));
  }
  [[noreturn]] void failSys(MsgId what, int err) const { fail(Message(what, {file.string(), OsError{err}})); }

  // ------------------------------------------------------------ raw file I/O
  void preadAll(void* buf, size_t n, file::Offset off) {
    drain();
    const int err = file::readAll(fh.fd(), buf, n, off);
    if (err == file::kEndOfFile)
      fail(Message(MsgId::TableEndsEarly, {file.string(), Message(MsgId::RepairAdvice, {})}));
    if (err != 0) failSys(MsgId::TableCannotRead, err);
  }
  void pwriteAll(const void* buf, size_t n, file::Offset off) {
    drain();
    if (const int err = file::writeAll(fh.fd(), buf, n, off); err != 0) failWrite(MsgId::TableCannotWrite, err);
  }
  void readAt(void* buf, size_t n, file::Offset off) override { preadAll(buf, n, off); }
  void writeAt(const void* buf, size_t n, file::Offset off) override { pwriteAll(buf, n, off); }

  // Waits for the appends being written; their failure is reported here.
  void drain() {
    if (int err = appends.wait(); err != 0) failWrite(MsgId::TableCannotWrite, err);
  }

  // A write failed: a table held exclusively is first put back into a state
  // that every reader takes (restoreAfterFailedWrite), then the error goes up.
  [[noreturn]] void failWrite(MsgId what, int err) {
    restoreAfterFailedWrite();
    failSys(what, err);
  }

  // After the last counted record: the end-of-file marker, and nothing after it.
  void cutTail() noexcept { repair.cutTail(count); }

  void restoreAfterFailedWrite() noexcept override { repair.restoreAfterFailedWrite(); }
  bool restoring() const override { return repair.running(); }
  // What the repair does to the cursor's side of the table.
  void dropUnwritten() override {
    appends.discard();
    state = EditState::None;
  }
  void setCount(uint32_t n) override { count = n; }
  void forgetReads() override {
    dropReadCache();
    lookups.clear();
    view.clearCurrent();
    view.invalidate();
  }
  void rebuildIndex() override { index.rebuildFromRecords(); }
  void standOnFirst() override { viewFirst(); }

  // ------------------------------------------------------------------ locks
  [[noreturn]] void failBusy() const override {
    fail(Message(MsgId::TableBusy, {file.string()}));
  }

  // A lock held for the moment of one write of a shared table, taken as the
  // options say while another program holds it; a table held exclusively is
  // ours whole already.
  struct ScopedLock {
    dbf::WriteLock lock;
    ScopedLock(Impl* t, file::Offset start, file::Offset length) {
      if (t->opt.mode == OpenMode::Exclusive) return;
      const int err = lock.take(t->fh.fd(), start, length, t->opt.writeLockRetry);
      if (err != 0 && err != EAGAIN) t->failSys(MsgId::TableCannotLock, err);
      if (err != 0) t->failBusy();
    }
  };

  // ----------------------------------------------------------------- header
  // The header read anew; the cache and the view take its lengths.
  void readHeader() {
    drain();
    head.read();
    cache.reset(hdrLen, recLen, 0);
    view.setRecordLength(recLen);
    count = head.header().count;
  }
  void writeHeaderCountAndDate() { head.writeCountAndDate(count); }
  void writeHeaderDate() { head.writeDate(); }
  uint32_t rereadCount(bool strict = true) { return head.rereadCount(strict); }
  file::Offset recordOffset(uint32_t recno) const { return head.recordOffset(recno); }

  // ---------------------------------------------------------- record access
  // The stored bytes of record `recno` (1-based), valid until the next read.
  const char* record(uint32_t wanted) {
    cache.setCount(count);
    return cache.record(wanted);
  }
  void dropReadCache() { cache.drop(); }
  void dropReadCacheIfCovers(uint32_t recno) { cache.dropRecord(recno); }

  // ------------------------------------------------------------ the appends
  // A record appended to a table held exclusively: gathered with the others
  // and written in blocks (nobody else can see the table meanwhile), its
  // keys given to the index. Returns its number.
  uint32_t gatherAppended(std::string_view rec) {
    const uint32_t recno = appends.add(rec, count + 1);
    index.appended(rec.data(), recno);
    if (appends.full()) flushPending();
    return recno;
  }
  // A record stored at `recno`: it joins the view and becomes current.
  void joinAppended(uint32_t recno, std::string_view rec) {
    dropReadCacheIfCovers(recno);
    lookups.clear();
    view.appended(recno, rec);
  }
  void flushPending() {
    if (appends.count() == 0) return;
    // The records handed over are counted; a failure is put right at once
    // (restoreAfterFailedWrite).
    const file::Offset at = recordOffset(appends.first());
    count = appends.first() + appends.count() - 1;
    unsigned char h[7];
    head.prepareCountAndDate(count, h);
    if (const int err = appends.handOver(fh.fd(), at, h); err != 0) failWrite(MsgId::TableCannotWrite, err);
  }

  // --------------------------------------------------------------- the view
  // The pending appends are stored first: the view reads the records on the
  // disk. A failure of the appends being written is reported before the view
  // is made.
  void ensureView() {
    flushPending();
    if (!view.valid()) drain();
    view.ensure();
  }
  void setOrder(std::string_view column) {
    if (column.empty()) {
      orderColumn.clear();
      view.setOrder(-1, nullptr);
    } else {
      const int i = requireField(column);
      orderColumn = std::string(column);
      view.setOrder(i, &fields[static_cast<size_t>(i)]);
    }
  }
  void setFilter(std::function<bool(const DbfTable&)> accept) {
    filter = std::move(accept);
    if (filter)
      view.setFilter([this] { return filter(*self); });
    else
      view.setFilter({});
  }
  // Stands on the first record of the view, made anew.
  void viewFirst() {
    flushPending();
    view.invalidate();
    ensureView();
    view.first();
  }

  // ------------------------------------------------------ production index
  // Every record on the disk (the pending appends stored first), for the
  // index keeper; the current record is read again afterwards.
  void scanRecords(const std::function<void(const char*, uint32_t)>& visit) override {
    flushPending();
    drain();
    dropReadCache();
    for (uint32_t r = 1; r <= count; ++r) visit(record(r), r);
    dropReadCache();
    view.rereadCurrent();
  }
  // The header names the index.
  void markIndexed() override { head.writeIndexFlag(); }

  // ---------------------------------------------------------------- columns
  int fieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (equalsIgnoreCase(fields[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  int requireField(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0) fail(Message(MsgId::TableNoColumn, {file.string(), name}));
    return i;
  }
  const FieldDef& field(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= fields.size()) fail(Message(MsgId::TableNoSuchColumn, {file.string()}));
    return fields[static_cast<size_t>(i)];
  }
  // The bytes that reads see: the record being appended or edited, else the current record.
  const char* readBase() const {
    if (state != EditState::None) return editRec.data();
    const char* rec = view.currentRecord();
    if (!rec) fail(Message(MsgId::TableNoCurrentRecord, {file.string()}));
    return rec;
  }
  std::string_view rawOf(int i) const {
    const FieldDef& f = field(i);
    return std::string_view(readBase() + f.offset, static_cast<size_t>(f.length));
  }
  uint32_t recnoForMessage() const { return state == EditState::Append ? count + appends.count() + 1 : view.current(); }
  // The stored bytes are quoted as text (code page 852 to UTF-8), without
  // the blanks around them.
  static std::string quoted(std::string_view raw) {
    raw = trimRight(raw);
    while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
    return "'" + cp852::forMessage(raw) + "'";
  }
  [[noreturn]] void failValue(int i, std::string_view raw, MsgId what) const {
    fail(Message(MsgId::TableBadValue, {file.string(), Message(what, {}), quoted(raw), cp852::forMessage(field(i).name),
                                        recnoForMessage()}));
  }
  // A number column filled with "*": dBase's mark of a value too wide for
  // the column, whose value is lost.
  [[noreturn]] void failOverflowFiller(int i, std::string_view raw) const {
    fail(Message(MsgId::TableOverflowFiller,
                 {file.string(), quoted(raw), cp852::forMessage(field(i).name), recnoForMessage()}));
  }

  // i when it names a column, else -1.
  int validField(int i) const { return i >= 0 && static_cast<size_t>(i) < fields.size() ? i : -1; }
  // A write of column i (-1: of a column the table lacks) failed with `why`
  // (without the component, which the posting's message names once).
  void refuse(int i, const Message& why) {
    if (state == EditState::None) return;
    if (i >= 0) accepted(i);
    refused.emplace_back(i, why.withoutComponent());
  }
  // A write of column i went in: an earlier refusal of it no longer counts.
  void accepted(int i) {
    if (refused.empty()) return;
    std::erase_if(refused, [i](const auto& r) { return r.first == i; });
  }
  // Refuses the posting, before anything is written, while a column's write stands refused.
  void checkNothingRefused() const {
    if (refused.empty()) return;
    // "The value ..." reads on as "the value ..." inside the posting's message.
    std::optional<Message> what;
    for (const auto& [i, reason] : refused) {
      Message one = i >= 0 ? Message(MsgId::TableRefusedColumn, {cp852::forMessage(fields[static_cast<size_t>(i)].name),
                                                                 MessageArg::clause(reason)})
                           : Message(MsgId::Verbatim, {MessageArg::clause(reason)});
      what = what ? Message(MsgId::TableRefusalsJoined, {std::move(*what), std::move(one)}) : std::move(one);
    }
    fail(Message(MsgId::TableRecordNotWritten, {file.string(), std::move(*what)}));
  }
  // The column of that name for a write; a missing one counts as a refused write.
  int fieldForWrite(std::string_view name) {
    const int i = fieldIndex(name);
    if (i < 0) {
      const Message why(MsgId::TableNoColumn, {file.string(), name});
      refuse(-1, why);
      fail(why);
    }
    return i;
  }

  char* writeBase(int i) {
    if (state == EditState::None)
      fail(Message(MsgId::TableNotEditing, {file.string()}));
    if (opt.readOnly) fail(Message(MsgId::TableReadOnly, {file.string()}));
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
  file::Handle fh = dbf::openTableFile(file, access, !readOnly && !exclusive, d->opt.openLockRetry, &err, &d->opt.readOnly);
  if (!fh.valid() && err == EBUSY) d->failBusy();
  if (!fh.valid()) {
    if (err == ENOENT || err == ENOTDIR) {
      // A folder that is not there is reported as such, not as a missing table.
      const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
      std::error_code ec;
      if (!fs::is_directory(dir, ec))
        d->fail(Message(fs::exists(dir, ec) ? MsgId::TableFolderNotFolder : MsgId::TableFolderMissing,
                        {dir.string(), file.filename().string()}));
    }
    if (err == ENOENT) d->fail(Message(MsgId::TableMissing, {file.string()}));
    d->failSys(MsgId::TableCannotOpen, err);
  }
  d->fh = std::move(fh);
  const int fd = d->fh.fd();
  // A pass through a large table reads its next block ahead; the reads end
  // before the file is closed (close() releases the cache first).
  d->cache.readAheadWith([fd](char* buf, size_t n, file::Offset off) { return file::readAll(fd, buf, n, off); });
  try {
    file::Info info;
    if (file::info(fd, &info) == 0 && info.directory) d->fail(Message(MsgId::TableIsFolder, {file.string()}));
    // Exclusive: the whole lock range for writing. Shared: a read lock on
    // one byte of it, so that a table that another program holds
    // exclusively is not opened at all (not on Windows, where the share
    // modes do that and no lock is held while a table is merely open).
    const dbf::OpenLock held = d->opt.mode != OpenMode::Exclusive ? dbf::OpenLock::Presence
                               : d->opt.readOnly                   ? dbf::OpenLock::None
                                                                   : dbf::OpenLock::Whole;
    const int lockErr = dbf::lockForOpen(fd, held, d->opt.openLockRetry);
    if (d->opt.mode == OpenMode::Exclusive && d->opt.readOnly)
      d->fail(Message(MsgId::TableNotWritable, {file.string()}));
    if (lockErr == EAGAIN) d->failBusy();
    if (lockErr != 0) d->failSys(MsgId::TableCannotLock, lockErr);
    d->readHeader();
    for (const auto& c : d->opt.requiredColumns)
      if (d->fieldIndex(c) < 0)
        d->fail(Message(MsgId::TableMissingNeededColumn, {file.string(), c}));
    d->index.open(d->head.bytes());
    // Stored order, no filter; the cursor on the first record.
    d->dropReadCache();
    d->lookups.clear();
    d->state = Impl::EditState::None;
    d->orderColumn.clear();
    d->filter = {};
    d->view.setOrder(-1, nullptr);
    d->view.setFilter({});
    d->view.firstStored();
  } catch (...) {
    d->index.close();
    d->fh.close(false);
    throw;
  }
}

void DbfTable::close() {
  if (!d || !d->fh.valid()) return;
  std::exception_ptr error;
  try {
    d->flushPending();
    d->drain();
    d->index.rebuild();
  } catch (...) {
    error = std::current_exception();
  }
  d->appends.discard();
  fs::path indexFile;
  const int indexErr = d->index.close(&indexFile);  // releases our lock on the index
  d->cache.release();  // no read runs on when the file is closed
  // Releases our locks on the file. A close that fails after writing may have
  // lost written bytes (network file systems report them here): an error.
  const int err = d->fh.close(!d->opt.readOnly);
  d->state = Impl::EditState::None;
  d->view.invalidate();
  d->cache.release();
  d->lookups.clear();
  d->view.clearCurrent();
  if (error) std::rethrow_exception(error);
  if (err != 0) d->failSys(MsgId::TableCannotWrite, err);
  if (indexErr != 0) d->fail(Message(MsgId::IndexCannotWrite, {indexFile.string(), OsError{indexErr}}));
}

bool DbfTable::isOpen() const { return d && d->fh.valid(); }
const fs::path& DbfTable::file() const { return d->file; }
const std::string& DbfTable::component() const { return d->opt.component; }
const std::vector<FieldDef>& DbfTable::fields() const { return d->fields; }
int DbfTable::fieldIndex(std::string_view name) const { return d->fieldIndex(name); }
int DbfTable::requireField(std::string_view name) const { return d->requireField(name); }

void DbfTable::setOrder(std::string_view column) {
  // A table held exclusively changes only through this object, which keeps
  // its view up to date: the order it is in already is not made again (the
  // records appended meanwhile are sorted into it).
  if (isOpen() && d->opt.mode == OpenMode::Exclusive && d->view.valid() &&
      d->view.orderField() == (column.empty() ? -1 : d->requireField(column))) {
    first();
    return;
  }
  d->setOrder(column);
  if (isOpen()) d->viewFirst();
}
bool DbfTable::readOnly() const { return d->opt.readOnly; }

void DbfTable::setFilter(std::function<bool(const DbfTable&)> accept) {
  d->setFilter(std::move(accept));
  if (isOpen()) d->viewFirst();
}

void DbfTable::setOrderAndFilter(std::string_view column, std::function<bool(const DbfTable&)> accept) {
  d->setOrder(column);
  d->setFilter(std::move(accept));
  if (isOpen()) d->viewFirst();
}

void DbfTable::first() {
  if (!isOpen()) d->fail(Message(MsgId::TableNotOpen, {}));
  d->ensureView();
  d->view.first();
}

void DbfTable::next() {
  if (!isOpen()) d->fail(Message(MsgId::TableNotOpen, {}));
  d->ensureView();
  d->view.next();
}

void DbfTable::prior() {
  if (!isOpen()) d->fail(Message(MsgId::TableNotOpen, {}));
  d->ensureView();
  d->view.prior();
}

void DbfTable::last() {
  if (!isOpen()) d->fail(Message(MsgId::TableNotOpen, {}));
  d->ensureView();
  d->view.last();
}

bool DbfTable::eof() const { return !isOpen() || d->view.atEof(); }
bool DbfTable::bof() const { return !isOpen() || d->view.atBof(); }
uint32_t DbfTable::recno() const { return d->view.current(); }

uint32_t DbfTable::recordCount() const { return isOpen() ? d->count + d->appends.count() : 0; }
uint32_t DbfTable::recordLength() const { return d->recLen; }

uint32_t DbfTable::liveCount() {
  d->flushPending();
  uint32_t n = 0;
  d->dropReadCache();
  for (uint32_t r = 1; r <= d->count; ++r)
    if (d->record(r)[0] != '*') ++n;
  d->dropReadCache();
  d->view.rereadCurrent();
  return n;
}

void DbfTable::moveTo(uint32_t recno) {
  d->ensureView();
  if (recno == 0 || recno > d->count || d->record(recno)[0] == '*')
    d->fail(Message(MsgId::TableNoRecord, {d->file.string(), recno}));
  d->view.moveTo(recno);
}

// ------------------------------------------------------------------- reading

std::string_view DbfTable::raw(int field) const { return std::as_const(*d).rawOf(field); }

std::string_view DbfTable::record() const { return std::string_view(std::as_const(*d).readBase(), d->recLen); }

std::string_view DbfTable::getString(int field, std::string& buffer) const {
  const Impl& t = *d;
  return field_codec::readText(t.field(field).type, t.rawOf(field), buffer);
}
std::string DbfTable::getString(int field) const {
  std::string buffer;
  const std::string_view v = getString(field, buffer);
  if (v.data() == buffer.data()) return buffer;
  return std::string(v);
}
std::string DbfTable::getString(std::string_view column) const { return getString(d->requireField(column)); }

Decimal DbfTable::getNumber(int field) const {
  const Impl& t = *d;
  std::string_view v = t.rawOf(field);
  auto n = Decimal::parse(v);
  if (!n) {
    const std::string_view text = trimRight(v);
    if (!text.empty() && text.find_first_not_of(" *") == std::string_view::npos) t.failOverflowFiller(field, v);
    t.failValue(field, v, MsgId::WhatNumber);
  }
  return *n;
}
Decimal DbfTable::getNumber(std::string_view column) const { return getNumber(d->requireField(column)); }

Date DbfTable::getDate(int field) const {
  const Impl& t = *d;
  std::string_view v = t.rawOf(field);
  auto dt = parseDbfDate(v);
  if (!dt) t.failValue(field, v, MsgId::WhatDate);
  return *dt;
}
Date DbfTable::getDate(std::string_view column) const { return getDate(d->requireField(column)); }

bool DbfTable::getBool(std::string_view column) const {
  const Impl& t = *d;
  std::string_view v = t.rawOf(t.requireField(column));
  return !v.empty() && (v[0] == 'T' || v[0] == 't' || v[0] == 'Y' || v[0] == 'y');
}

// ------------------------------------------------------------------- writing

void DbfTable::append() {
  if (!isOpen()) d->fail(Message(MsgId::TableNotOpen, {}));
  if (d->opt.readOnly) d->fail(Message(MsgId::TableReadOnly, {d->file.string()}));
  d->index.checkWritable();
  if (d->state != Impl::EditState::None) cancel();
  d->view.pinCurrent();
  d->editRec.assign(d->recLen, ' ');
  d->dirty.assign(d->fields.size(), false);
  d->refused.clear();
  d->state = Impl::EditState::Append;
}

void DbfTable::edit() {
  if (!isOpen()) d->fail(Message(MsgId::TableNotOpen, {}));
  if (d->opt.readOnly) d->fail(Message(MsgId::TableReadOnly, {d->file.string()}));
  d->index.checkWritable();
  if (d->state != Impl::EditState::None) return;
  const char* rec = d->view.currentRecord();
  if (!rec) d->fail(Message(MsgId::TableNoRecordToEdit, {d->file.string()}));
  d->editRec.assign(rec, d->recLen);
  d->dirty.assign(d->fields.size(), false);
  d->refused.clear();
  d->state = Impl::EditState::Edit;
}

bool DbfTable::editing() const { return d->state != Impl::EditState::None; }

void DbfTable::setString(int field, std::string_view utf8) {
  try {
    const FieldDef& f = d->field(field);
    std::string buffer;
    const std::string_view bytes = field_codec::storedText(utf8, buffer);
    field_codec::putRaw(f, bytes, d->writeBase(field));
  } catch (const std::exception& e) {
    d->refuse(d->validField(field), messageOf(e));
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
    if (!field_codec::isNumberColumn(f))
      d->fail(Message(MsgId::TableNotNumberColumn, {cp852::forMessage(f.name), d->file.string()}));
    if (field_codec::numberWidth(v, f.decimals) > static_cast<size_t>(f.length))
      d->fail(Message(MsgId::TableValueTooWide,
                      {v.toFixed(f.decimals), cp852::forMessage(f.name), f.length, f.decimals, d->file.string()}));
    field_codec::putNumber(f, v, d->writeBase(field));
  } catch (const std::exception& e) {
    d->refuse(d->validField(field), messageOf(e));
    throw;
  }
  d->accepted(field);
}
void DbfTable::setNumber(std::string_view column, const Decimal& v) { setNumber(d->fieldForWrite(column), v); }

void DbfTable::setDate(int field, Date dt) {
  try {
    const FieldDef& f = d->field(field);
    if (!field_codec::isDateColumn(f))
      d->fail(Message(MsgId::TableNotDateColumn, {cp852::forMessage(f.name), d->file.string()}));
    if (!field_codec::putDate(f, dt, d->writeBase(field)))
      d->fail(Message(MsgId::TableDateNotStorable, {dt.text(), d->file.string()}));
  } catch (const std::exception& e) {
    d->refuse(d->validField(field), messageOf(e));
    throw;
  }
  d->accepted(field);
}
void DbfTable::setDate(std::string_view column, Date dt) { setDate(d->fieldForWrite(column), dt); }

void DbfTable::setRaw(int field, std::string_view bytes) {
  try {
    const FieldDef& f = d->field(field);
    field_codec::putRaw(f, bytes, d->writeBase(field));
  } catch (const std::exception& e) {
    d->refuse(d->validField(field), messageOf(e));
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
  auto& t = *d;
  // A table held exclusively takes a whole record as it is: its bytes go
  // straight to the appends gathered, the index's keys and the view, as
  // post() passes them on from the record being appended.
  if (isOpen() && !t.opt.readOnly && t.opt.mode == OpenMode::Exclusive && t.state == Impl::EditState::None &&
      bytes.size() == t.recLen) {
    t.index.checkWritable();
    t.view.pinCurrent();
    if (t.index.active()) t.index.loadKeys();
    t.joinAppended(t.gatherAppended(bytes), bytes);
    return;
  }
  append();
  if (bytes.size() != d->recLen) {
    cancel();
    d->fail(Message(MsgId::TableRecordWrongLength, {bytes.size(), d->file.string(), d->recLen}));
  }
  std::memcpy(d->editRec.data(), bytes.data(), bytes.size());
  d->dirty.assign(d->fields.size(), true);
  post();
}

void DbfTable::post() {
  auto& t = *d;
  if (t.state == Impl::EditState::None) return;
  t.checkNothingRefused();
  t.index.checkWritable();
  // The keys of the records already stored are gathered before this one.
  if (t.opt.mode == OpenMode::Exclusive && t.index.active()) t.index.loadKeys();
  if (t.state == Impl::EditState::Append) {
    uint32_t recno;
    if (t.opt.mode == OpenMode::Exclusive) {
      recno = t.gatherAppended(t.editRec);
    } else {
      Impl::ScopedLock headerLock(&t, dbf::kHeaderLockByte, dbf::kHeaderAndAppendBytes);
      IndexKeeper::Lock indexLock(t.index);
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
      t.index.appended(t.editRec.data(), recno);
    }
    t.joinAppended(recno, t.editRec);
    t.state = Impl::EditState::None;
    return;
  }

  // An edit: only the bytes of the columns written change.
  const uint32_t recno = t.view.current();
  bool keyChanged = false;
  {
    Impl::ScopedLock recordLock(&t, dbf::recordLockByte(recno), 1);
    IndexKeeper::Lock indexLock(t.index);
    t.flushPending();
    const file::Offset base = t.recordOffset(recno);
    // The record as it stands in the file (read under the lock) and as it
    // will stand: the columns written over it. The bytes from the first
    // column written to the last go out in one write, so that a failure
    // leaves the record as it was, never half changed.
    std::string before(t.recLen, '\0');
    t.preadAll(before.data(), t.recLen, base);
    std::string after = before;
    size_t from = t.recLen, to = 0;
    for (size_t i = 0; i < t.fields.size(); ++i) {
      if (!t.dirty[i]) continue;
      const FieldDef& f = t.fields[i];
      const size_t at = static_cast<size_t>(f.offset), len = static_cast<size_t>(f.length);
      std::memcpy(after.data() + at, t.editRec.data() + at, len);
      from = std::min(from, at);
      to = std::max(to, at + len);
      if (static_cast<int>(i) == t.view.orderField()) keyChanged = true;
    }
    // The header's date first: a failure of any write leaves the record and
    // its index entries either as they were or both changed.
    t.writeHeaderDate();
    if (from < to) t.pwriteAll(after.data() + from, to - from, base + static_cast<file::Offset>(from));
    t.index.edited(before.data(), after.data(), recno);
  }
  t.dropReadCache();
  t.lookups.clear();
  // A changed key, or any change under a filter, makes the view anew.
  t.view.edited(t.editRec, keyChanged);
  t.state = Impl::EditState::None;
}

void DbfTable::cancel() { d->state = Impl::EditState::None; }

void DbfTable::deleteRecord() {
  auto& t = *d;
  if (!isOpen()) t.fail(Message(MsgId::TableNotOpen, {}));
  if (t.opt.readOnly) t.fail(Message(MsgId::TableReadOnly, {t.file.string()}));
  t.index.checkWritable();
  if (t.state != Impl::EditState::None) cancel();
  if (t.view.current() == 0) t.fail(Message(MsgId::TableNoRecordToDelete, {t.file.string()}));
  t.flushPending();
  const uint32_t recno = t.view.current();
  {
    // The record's keys stay in the index, as dBase keeps them.
    Impl::ScopedLock recordLock(&t, dbf::recordLockByte(recno), 1);
    IndexKeeper::Lock indexLock(t.index);
    const char mark = '*';
    t.pwriteAll(&mark, 1, t.recordOffset(recno));
    t.writeHeaderDate();
  }
  t.dropReadCache();
  t.lookups.clear();
  // Stand on the next record, or on the previous one at the end.
  t.ensureView();
  t.view.removed(recno);
}

void DbfTable::empty() {
  auto& t = *d;
  if (!isOpen()) t.fail(Message(MsgId::TableNotOpen, {}));
  if (t.opt.mode != OpenMode::Exclusive)
    t.fail(Message(MsgId::TableNotExclusiveToEmpty, {t.file.string()}));
  t.index.checkWritable();
  t.state = Impl::EditState::None;
  t.appends.clear();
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
  if (fileio::truncateFile(t.fh.fd(), static_cast<file::Offset>(t.hdrLen) + 1) != 0) t.failWrite(MsgId::TableCannotEmpty, errno);
  t.index.emptied();
  t.dropReadCache();
  t.lookups.clear();
  t.viewFirst();
}

bool DbfTable::locate(std::string_view column, std::string_view text) {
  auto& t = *d;
  if (!isOpen()) t.fail(Message(MsgId::TableNotOpen, {}));
  if (text.empty()) return false;
  const int fi = t.requireField(column);
  const std::optional<std::string> wanted = LookupIndex::searchKey(text);
  if (!wanted) return false;  // no stored text can begin with a character the code page lacks
  const std::string& key = *wanted;
  t.flushPending();
  auto& idx = t.lookups[fi];
  if (idx.empty()) {
    t.dropReadCache();
    idx.build(t.fields[static_cast<size_t>(fi)], t.count, [&t](uint32_t r) { return t.record(r); });
    t.view.rereadCurrent();
  }
  uint32_t found = 0;
  if (t.filter) {
    // Only records the filter accepts can be found: the exact matches in
    // record order, then the prefix matches in record order.
    std::vector<uint32_t> exact, partial;
    idx.matches(key, exact, partial);
    const uint32_t keepCur = t.view.current();
    for (const auto* list : {&exact, &partial}) {
      for (uint32_t r : *list) {
        t.view.setCurrent(r);
        if (t.view.accepts()) {
          found = r;
          break;
        }
      }
      if (found) break;
    }
    t.view.setCurrent(keepCur);
  } else {
    // The answer found by a prefix is kept: the matches of a short key can be many.
    found = idx.find(key);
  }
  if (found == 0) return false;
  moveTo(found);
  return true;
}

void DbfTable::refresh() {
  auto& t = *d;
  if (!isOpen()) return;
  t.flushPending();
  const uint32_t keep = t.view.current();
  // A header that cannot be taken (the file damaged since) is reported,
  // and the table stays as it was read before.
  t.readHeader();
  // Another program may have made or changed the index; a table held
  // exclusively keeps the one it has.
  if (t.opt.mode != OpenMode::Exclusive) t.index.open(t.head.bytes());
  t.dropReadCache();
  t.lookups.clear();
  t.view.invalidate();
  t.ensureView();
  if (keep && keep <= t.count && t.record(keep)[0] != '*') {
    moveTo(keep);
  } else {
    t.view.standAt(0);
  }
}

// ------------------------------------------------------- production index

fs::path DbfTable::indexFile() const {
  if (!isOpen() || !d->index.flagged()) return {};
  return d->index.file();
}

std::vector<IndexTag> DbfTable::indexTags() const {
  if (!isOpen()) return {};
  return d->index.tags();
}

std::optional<IndexTag> DbfTable::findIndexTag(std::string_view name) const {
  for (auto& t : indexTags())
    if (equalsIgnoreCase(t.name, name)) return t;
  return std::nullopt;
}

void DbfTable::ensureIndexTag(std::string_view name, std::string_view expression) {
  auto& t = *d;
  if (!isOpen()) t.fail(Message(MsgId::TableNotOpen, {}));
  if (t.opt.mode != OpenMode::Exclusive)
    t.fail(Message(MsgId::TableNotExclusiveForIndex, {t.file.string()}));
  t.flushPending();
  t.drain();
  t.index.ensureTag(name, expression, static_cast<unsigned char>(t.head.bytes()[dbf::kLanguageDriverByte]));
}

void DbfTable::updateIndexes() {
  if (!isOpen()) return;
  d->flushPending();
  d->drain();
  d->index.rebuild();
}

void DbfTable::syncToDisk() {
  if (!isOpen() || d->opt.readOnly) return;
  d->flushPending();
  d->drain();
  if (fileio::syncFile(d->fh.fd()) != 0) d->failSys(MsgId::TableCannotSync, errno);
  d->index.sync();
}

}  // namespace ptg
