#include "data/index_keeper.h"

#include <cerrno>
#include <cstring>

#include "data/byte_order.h"
#include "data/collation_hu852.h"
#include "data/cp852.h"
#include "data/dbf_header.h"
#include "data/errors.h"
#include "data/file_handle.h"
#include "data/file_io.h"

namespace ptg {

namespace fs = std::filesystem;

namespace {

// Key expressions compared as dBase reads them: letter case and blanks aside.
std::string plainExpression(std::string_view e) {
  std::string out;
  for (char c : e)
    if (c != ' ' && c != '\t') out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  return out;
}

// Into a tag's keys as they stand in its tree: before the first key that
// comes after it (equal keys by record number).
void insertKey(mdx::KeyList& k, const std::string& key, uint32_t recno) {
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
void removeKey(mdx::KeyList& k, const std::string& key, uint32_t recno) {
  size_t at = k.size();
  for (size_t i = 0; i < k.size() && at == k.size(); ++i)
    if (k.recnos[i] == recno && k.key(i) == key) at = i;
  for (size_t i = 0; i < k.size() && at == k.size(); ++i)
    if (k.recnos[i] == recno) at = i;
  if (at == k.size()) return;
  k.keys.erase(at * k.keyLength, k.keyLength);
  k.recnos.erase(k.recnos.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

void IndexKeeper::fail(Message what) const { throw TableError(withComponent(std::move(what))); }
void IndexKeeper::failSys(MsgId what, int err) const { fail(Message(what, {file_.string(), OsError{err}})); }

void IndexKeeper::open(const std::string& header) {
  openNamed(header.size() > dbf::kIndexFlagByte && (static_cast<unsigned char>(header[dbf::kIndexFlagByte]) & 0x01) != 0);
}

void IndexKeeper::openNamed(bool flagged) {
  close();
  flagged_ = flagged;
  if (!flagged_) return;
  file_path_ = findTableFile(file_.parent_path(), file_.stem().string() + ".MDX");
  std::error_code ec;
  if (!fs::exists(file_path_, ec)) {
    file_path_ = expectedFile();
    error_ = withComponent(Message(MsgId::IndexNamedMissing, {file_.string(), file_path_.string()}));
    return;
  }
  try {
    mdx_.open(file_path_, !opt_.readOnly);
  } catch (const TableError& e) {
    error_ = withComponent(Message(MsgId::IndexReadOnlyTable, {e.message(), file_.string()}));
    return;
  }
  if (exclusive()) lockWhole();
  compileTags();
}

int IndexKeeper::close(fs::path* closed) {
  if (closed) *closed = mdx_.file();
  const int err = mdx_.close();  // releases our lock on the index
  flagged_ = false;
  file_path_.clear();
  error_.reset();
  refusal_.reset();
  keyOf_.clear();
  kept_.clear();
  keys_.clear();
  keysLoaded_ = false;
  dirty_ = false;
  return err;
}

// Where an index of the table belongs: its name, the extension in the
// letter case of the table's.
fs::path IndexKeeper::expectedFile() const {
  const std::string ext = file_.extension().string();
  const bool lower = !ext.empty() && ext.back() >= 'a' && ext.back() <= 'z';
  return file_.parent_path() / (file_.stem().string() + (lower ? ".mdx" : ".MDX"));
}

// The index of a table held exclusively is held whole as long as the table.
void IndexKeeper::lockWhole() {
  const int err = file::lockRange(mdx_.fd(), file::LockKind::Exclusive, 0, 0, opt_.openLockRetry);
  if (err == EAGAIN) table_.failBusy();
  if (err != 0) failSys(MsgId::IndexCannotLock, err);
}

// Which tags the keeper can keep, and how their keys are made.
void IndexKeeper::compileTags() {
  const auto& tags = mdx_.tags();
  keyOf_.assign(tags.size(), mdx::KeyExpression{});
  kept_.assign(tags.size(), false);
  refusal_.reset();
  for (size_t i = 0; i < tags.size(); ++i) {
    const mdx::Tag& t = tags[i];
    std::optional<Message> why;
    const auto because = [&](MsgId id) { why = Message(id, {}); };
    if (t.keyType == 'N') {
      because(MsgId::KeyNumbers);
    } else if (t.keyType == 'D') {
      because(MsgId::KeyDates);
    } else if (t.descending) {
      because(MsgId::KeyDescending);
    } else if (t.unique) {
      because(MsgId::KeyUnique);
    } else if (t.hasFilter) {
      because(MsgId::KeyFilter);
    } else if (Message reason; !keyOf_[i].compile(t.expression, fields_, &reason)) {
      why = std::move(reason);
    } else if (keyOf_[i].length() != static_cast<size_t>(t.keyLength)) {
      why = Message(MsgId::KeyLengthDiffers, {t.keyLength, keyOf_[i].length()});
    }
    kept_[i] = !why;
    if (why && !refusal_)
      refusal_ = withComponent(Message(MsgId::IndexTagNotKept, {file_.string(), cp852::forMessage(t.name),
                                                                 cp852::forMessage(t.expression), std::move(*why)}));
  }
}

void IndexKeeper::checkWritable() const {
  if (!flagged_) return;
  if (error_) throw TableError(*error_);
  if (refusal_) throw TableError(*refusal_);
}

std::vector<IndexTag> IndexKeeper::tags() const {
  std::vector<IndexTag> out;
  if (!flagged_) return out;
  if (error_) throw TableError(*error_);
  const auto& tags = mdx_.tags();
  for (size_t i = 0; i < tags.size(); ++i) {
    const mdx::Tag& t = tags[i];
    out.push_back(IndexTag{t.name, t.expression, t.keyType, t.keyLength, t.descending, t.unique,
                           i < kept_.size() && kept_[i]});
  }
  return out;
}

IndexKeeper::Lock::Lock(IndexKeeper& keeper) {
  if (keeper.exclusive() || !keeper.active()) return;
  const int err = file::lockRange(keeper.mdx_.fd(), file::LockKind::Exclusive, 0, 0, keeper.opt_.writeLockRetry);
  if (err != 0 && err != EAGAIN) keeper.failSys(MsgId::TableCannotLock, err);
  if (err != 0) keeper.table_.failBusy();
  k_ = &keeper;
  try {
    keeper.mdx_.reload();
    keeper.compileTags();
    keeper.checkWritable();
  } catch (...) {
    release();
    throw;
  }
}

void IndexKeeper::Lock::release() {
  if (k_) file::unlockRange(k_->mdx_.fd(), 0, 0);
  k_ = nullptr;
}

void IndexKeeper::loadKeys() {
  if (keysLoaded_) return;
  const auto& tags = mdx_.tags();
  keys_.assign(tags.size(), mdx::KeyList{});
  for (size_t i = 0; i < tags.size(); ++i) keys_[i].keyLength = static_cast<size_t>(tags[i].keyLength);
  table_.scanRecords([this](const char* rec, uint32_t recno) { pushKeys(rec, recno); });
  keysLoaded_ = true;
}

void IndexKeeper::pushKeys(const char* rec, uint32_t recno) {
  for (size_t i = 0; i < keys_.size(); ++i) {
    mdx::KeyList& k = keys_[i];
    const size_t at = k.keys.size();
    k.keys.resize(at + k.keyLength);
    keyOf_[i].evaluate(rec, k.keys.data() + at);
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
void IndexKeeper::write(const std::vector<mdx::KeyList>& keys, const std::vector<std::vector<uint32_t>>& orders) {
  try {
    mdx_.rewrite(keys, orders);
  } catch (const TableError& e) {
    if (table_.restoring()) throw;
    const Message what = e.message();
    if (exclusive()) {
      table_.restoreAfterFailedWrite();
    } else {
      try {
        mdx_.rewrite(keys, orders);
      } catch (const TableError&) {
        // The index stays torn: the next open finds it damaged and lets the
        // table be read but not changed.
      }
    }
    fail(what);
  }
}

void IndexKeeper::rebuild() {
  if (!active() || !dirty_) return;
  std::vector<std::vector<uint32_t>> orders;
  for (const auto& k : keys_) orders.push_back(mdx::keyOrder(k));
  write(keys_, orders);
  dirty_ = false;
  // The whole index is on its way to the disk: a sync later finds it written.
  fileio::startWriteback(mdx_.fd(), 0, 0);
}

void IndexKeeper::rebuildFromRecords() {
  if (!active()) return;
  keysLoaded_ = false;
  loadKeys();
  dirty_ = true;
  rebuild();
}

void IndexKeeper::appended(const char* rec, uint32_t recno) {
  if (!active()) return;
  if (exclusive()) {
    loadKeys();
    pushKeys(rec, recno);
    dirty_ = true;
    return;
  }
  std::vector<mdx::KeyList> all;
  for (size_t i = 0; i < mdx_.tags().size(); ++i) {
    mdx::KeyList k = mdx_.keys(mdx_.tags()[i]);
    insertKey(k, keyOf_[i].evaluate(rec), recno);
    all.push_back(std::move(k));
  }
  write(all);
}

void IndexKeeper::edited(const char* before, const char* after, uint32_t recno) {
  if (!active()) return;
  const auto& tags = mdx_.tags();
  std::vector<std::string> oldKeys(tags.size()), newKeys(tags.size());
  bool changed = false;
  for (size_t i = 0; i < tags.size(); ++i) {
    oldKeys[i] = keyOf_[i].evaluate(before);
    newKeys[i] = keyOf_[i].evaluate(after);
    changed = changed || oldKeys[i] != newKeys[i];
  }
  if (!changed) return;
  if (exclusive()) {
    loadKeys();
    for (size_t i = 0; i < tags.size(); ++i) {
      mdx::KeyList& k = keys_[i];
      for (size_t e = k.size(); e-- > 0;)
        if (k.recnos[e] == recno) {
          std::memcpy(k.keys.data() + e * k.keyLength, newKeys[i].data(), k.keyLength);
          break;
        }
    }
    dirty_ = true;
    return;
  }
  std::vector<mdx::KeyList> all;
  for (size_t i = 0; i < tags.size(); ++i) {
    mdx::KeyList k = mdx_.keys(tags[i]);
    if (oldKeys[i] != newKeys[i]) {
      removeKey(k, oldKeys[i], recno);
      insertKey(k, newKeys[i], recno);
    }
    all.push_back(std::move(k));
  }
  write(all);
}

void IndexKeeper::emptied() {
  if (!active()) return;
  const auto& tags = mdx_.tags();
  // A refill is usually about as large as the one before it.
  const size_t before = keys_.empty() ? 0 : keys_.front().size();
  keys_.assign(tags.size(), mdx::KeyList{});
  for (size_t i = 0; i < tags.size(); ++i) {
    keys_[i].keyLength = static_cast<size_t>(tags[i].keyLength);
    keys_[i].keys.reserve(before * keys_[i].keyLength);
    keys_[i].recnos.reserve(before);
  }
  keysLoaded_ = true;
  write(keys_);
  dirty_ = false;
}

void IndexKeeper::ensureTag(std::string_view name, std::string_view expression, unsigned char driver) {
  mdx::KeyExpression key;
  Message why;
  if (!key.compile(expression, fields_, &why))
    fail(Message(MsgId::IndexTagNotMade, {name, expression, file_.string(), std::move(why)}));

  // An index that could not be opened (no permission, an I/O error) is
  // opened again: the cause may have passed since.
  auto openFailed = [this] {
    const int err = mdx_.openErrno();
    return flagged_ && !active() && err != 0 && err != ENOENT;
  };
  if (openFailed()) openNamed(flagged_);

  if (active()) {
    if (const mdx::Tag* tag = mdx_.findTag(name)) {
      if (plainExpression(tag->expression) != plainExpression(expression))
        fail(Message(MsgId::IndexTagOtherExpression,
                     {cp852::forMessage(tag->name), file_.string(), cp852::forMessage(tag->expression), expression}));
      return;
    }
    checkWritable();
    rebuild();
    loadKeys();
    mdx_.addTag(name, expression, static_cast<int>(key.length()));
    compileTags();
    keys_.push_back(mdx::KeyList{});
    mdx::KeyList& k = keys_.back();
    k.keyLength = key.length();
    table_.scanRecords([&](const char* rec, uint32_t recno) { k.push(key.evaluate(rec), recno); });
    dirty_ = true;
    rebuild();
    return;
  }

  // No index to keep (none named, or the named one missing or damaged): this
  // table is ours alone, so a new index takes the place of whatever was there.
  // An index that is there but cannot be opened is not replaced: that error
  // is reported.
  if (openFailed()) throw TableError(error_.value_or(Message()));
  const fs::path file = file_path_.empty() ? expectedFile() : file_path_;
  try {
    mdx::IndexFile::create(file, file_.stem().string(), name, expression, static_cast<int>(key.length()),
                           driver ? driver : dbf::kDriverHungarian852, true);
  } catch (const TableError& e) {
    fail(e.message());
  }
  table_.markIndexed();
  openNamed(true);
  if (error_) throw TableError(*error_);
  loadKeys();
  // Records that are there give the new tag its keys.
  dirty_ = !keys_.empty() && keys_.front().size() > 0;
  rebuild();
}

void IndexKeeper::sync() {
  if (mdx_.isOpen() && fileio::syncFile(mdx_.fd()) != 0)
    fail(Message(MsgId::IndexCannotSync, {mdx_.file().string(), OsError{errno}}));
}

}  // namespace ptg
