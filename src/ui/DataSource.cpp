/*
 * Mirrors one DbfTable for data-aware controls. rows_ caches each record's recno and
 * character-field texts in stored order, cur_ indexes it, and standOn() keeps the table on that
 * record so anyone reading the table directly sees the current one. Edits and inserts go through
 * the table's own edit, append, post and cancel, and state_ tracks which is open. While inserting,
 * the pending record is an extra grid row at insRow_ that shifts the rows after it. Navigation,
 * insert and refresh first call checkBrowseMode(), which collects control text through
 * updateRequested and then posts or cancels.
 */
#include "DataSource.h"

#include <algorithm>

#include "UiCommon.h"
#include "data/dbf.h"
#include "data/errors.h"

namespace ptg::ui {

// An unopened table leaves table_ null and the state Inactive, so every later requireActive()
// throws.
DataSource::DataSource(ptg::DbfTable& table, QObject* parent) : QObject(parent), table_(&table) {
  if (!table_->isOpen()) {
    table_ = nullptr;
    state_ = State::Inactive;
    return;
  }
  loadRows();
  standOn(rows_.empty() ? -1 : 0);
  bof_ = true;
  eof_ = rows_.empty();
}

DataSource::~DataSource() {
  // An unposted edit or insert is abandoned in the table, not posted, when the source goes away.
  if (table_ && editing()) table_->cancel();
}

void DataSource::close() {
  if (table_ && editing()) table_->cancel();
  table_ = nullptr;
  state_ = State::Inactive;
  rows_.clear();
  cur_ = insRow_ = -1;
  modified_ = false;
  bof_ = eof_ = true;
  emit rowsChanged();
  emit recordChanged();
  emit stateChanged();
}

bool DataSource::canModify() const { return table_ && !readOnly_ && !table_->readOnly(); }

void DataSource::setReadOnly(bool on) {
  readOnly_ = on;
  emit stateChanged();
}

void DataSource::requireActive() const {
  if (!table_) throw ptg::TableError(ptg::Message(ptg::MsgId::DatasetClosed, {}));
}

void DataSource::requireWritable() const {
  requireActive();
  if (!canModify()) throw ptg::TableError(ptg::Message(ptg::MsgId::DatasetReadOnly, {}));
}

// ------------------------------------------------------------------- rows

void DataSource::loadRows() {
  rows_.clear();
  // Walking to the end leaves the table past its last record, so every caller follows with
  // standOn() to put the table back on a record.
  for (table_->first(); !table_->eof(); table_->next()) rows_.push_back(rowOfCurrent());
}

DataSource::Row DataSource::rowOfCurrent() const {
  Row row;
  row.recno = table_->recno();
  const auto& fields = table_->fields();
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].type == 'C')
      row.texts.emplace_back(QString::fromStdString(fields[i].name),
                             fromUtf8(table_->getString(static_cast<int>(i))));
  return row;
}

int DataSource::indexOfRecno(uint32_t recno) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].recno == recno) return static_cast<int>(i);
  return -1;
}

void DataSource::standOn(int index) {
  cur_ = index;
  if (index >= 0) table_->moveTo(rows_[static_cast<size_t>(index)].recno);
}

int DataSource::rowCount() const { return recordCount() + (state_ == State::Insert ? 1 : 0); }

int DataSource::currentRow() const {
  if (state_ == State::Insert) return insRow_;
  return cur_;
}

// Maps a grid row to an index into rows_. With insRow_ = 2, rows 0 and 1 map to themselves, row 2
// is the pending record (-1), and row 3 maps to rows_[2].
int DataSource::recordIndexOfRow(int row) const {
  if (state_ != State::Insert) return row;
  if (row == insRow_) return -1;
  return row < insRow_ ? row : row - 1;
}

QString DataSource::rowText(int row, const QString& column) const {
  if (!table_ || row < 0 || row >= rowCount()) return {};
  // The current row is read from the table itself, so text that has been set but not yet posted
  // shows in the grid.
  if (row == currentRow()) return fieldText(column);
  const int index = recordIndexOfRow(row);
  if (index < 0) return {};
  const QString upper = column.toUpper();
  for (const auto& [name, text] : rows_[static_cast<size_t>(index)].texts)
    if (name == upper) return text;
  return {};
}

// ------------------------------------------------------- the current record

QString DataSource::fieldText(const QString& column) const {
  if (!table_) return {};
  // While inserting into an empty table cur_ is -1, yet the appended record is still read from the
  // table.
  if (!editing() && cur_ < 0) return {};
  const int field = table_->fieldIndex(toUtf8(column));
  if (field < 0) return {};
  return fromUtf8(table_->getString(field));
}

int DataSource::fieldWidth(const QString& column) const {
  if (!table_) return 0;
  const int field = table_->fieldIndex(toUtf8(column));
  return field < 0 ? 0 : table_->fields()[static_cast<size_t>(field)].length;
}

void DataSource::setFieldText(const QString& column, const QString& text) {
  requireWritable();
  // Setting a field starts an edit implicitly, or an insert when the table has no records.
  if (!editing()) edit();
  table_->setString(table_->requireField(toUtf8(column)), toUtf8(text));
  modified_ = true;
  emit fieldChanged(column.toUpper());
}

void DataSource::updateRecord() {
  if (editing()) emit updateRequested();
}

void DataSource::checkBrowseMode() {
  requireActive();
  if (!editing()) return;
  updateRecord();
  if (modified_)
    post();
  else
    cancel();
}

// ------------------------------------------------------------------ moving

void DataSource::flagsAfterMove() {
  // Both flags follow only emptiness: after a delete or an abandoned insert neither is set unless
  // no record is left.
  bof_ = rows_.empty();
  eof_ = rows_.empty();
}

void DataSource::first() {
  checkBrowseMode();
  standOn(rows_.empty() ? -1 : 0);
  bof_ = true;
  eof_ = rows_.empty();
  emit recordChanged();
  emit stateChanged();
}

void DataSource::last() {
  checkBrowseMode();
  standOn(rows_.empty() ? -1 : static_cast<int>(rows_.size()) - 1);
  eof_ = true;
  bof_ = rows_.empty();
  emit recordChanged();
  emit stateChanged();
}

void DataSource::next() {
  checkBrowseMode();
  // On the last row (or with no rows, where cur_ = -1 and the size is 0) nothing moves: only eof
  // is raised, and recordChanged is not emitted.
  if (cur_ + 1 >= static_cast<int>(rows_.size())) {
    eof_ = true;
  } else {
    standOn(cur_ + 1);
    bof_ = eof_ = false;
    emit recordChanged();
  }
  emit stateChanged();
}

void DataSource::prior() {
  checkBrowseMode();
  if (cur_ <= 0) {
    bof_ = true;
  } else {
    standOn(cur_ - 1);
    bof_ = eof_ = false;
    emit recordChanged();
  }
  emit stateChanged();
}

void DataSource::gotoRow(int row) {
  requireActive();
  if (row < 0 || row >= rowCount() || row == currentRow()) return;
  // The record of the row, found again after a posting that moved the rows.
  const int index = recordIndexOfRow(row);
  if (index < 0) return;
  const uint32_t target = rows_[static_cast<size_t>(index)].recno;
  checkBrowseMode();
  const int found = indexOfRecno(target);
  // A record that is no longer present after the posting is simply not moved to.
  if (found < 0) return;
  standOn(found);
  bof_ = eof_ = false;
  emit recordChanged();
  emit stateChanged();
}

// ---------------------------------------------------------------- changing

void DataSource::edit() {
  requireWritable();
  if (editing()) return;
  // With no records there is nothing to edit, so the first keystroke into an empty table starts an
  // insert at row 0.
  if (rows_.empty()) {
    startInsert(0);
    return;
  }
  table_->edit();
  state_ = State::Edit;
  modified_ = false;
  emit stateChanged();
}

void DataSource::startInsert(int at) {
  table_->append();
  state_ = State::Insert;
  insRow_ = at;
  modified_ = false;
  bof_ = eof_ = false;
  emit rowsChanged();
  emit recordChanged();
  emit stateChanged();
}

void DataSource::insert() {
  requireWritable();
  checkBrowseMode();
  // The new row takes the current row's place in the grid and pushes the current record down one
  // row; cur_ still indexes rows_ unchanged.
  startInsert(cur_ < 0 ? 0 : cur_);
}

void DataSource::appendRecord() {
  requireWritable();
  checkBrowseMode();
  startInsert(static_cast<int>(rows_.size()));
}

void DataSource::post() {
  requireActive();
  if (!editing()) return;
  updateRecord();
  table_->post();  // throws, and changes nothing of ours, when the layer refuses
  if (state_ == State::Insert) {
    // The new record is stored after the last one; the rows are read again,
    // in stored order, with the new record current.
    const uint32_t recno = table_->recno();
    state_ = State::Browse;
    insRow_ = -1;
    loadRows();
    standOn(indexOfRecno(recno));
  } else {
    state_ = State::Browse;
    // An edit keeps its place; only that row's cached texts are refreshed from the table.
    rows_[static_cast<size_t>(cur_)] = rowOfCurrent();
  }
  modified_ = false;
  emit rowsChanged();
  emit recordChanged();
  emit stateChanged();
}

void DataSource::cancel() {
  requireActive();
  if (!editing()) return;
  const bool wasInsert = state_ == State::Insert;
  table_->cancel();
  state_ = State::Browse;
  insRow_ = -1;
  modified_ = false;
  // Clamps cur_ into rows_ and puts the table back on it after the table's cancel. With no rows
  // the index is -1 and the table is left where it is.
  standOn(cur_ >= static_cast<int>(rows_.size()) ? static_cast<int>(rows_.size()) - 1 : cur_);
  if (wasInsert) flagsAfterMove();
  emit rowsChanged();
  emit recordChanged();
  emit stateChanged();
}

void DataSource::deleteRecord() {
  requireWritable();
  if (state_ == State::Insert) {
    cancel();
    return;
  }
  if (rows_.empty()) throw ptg::TableError(ptg::Message(ptg::MsgId::DatasetEmpty, {}));
  if (state_ == State::Edit) cancel();
  // The table is moved to the cached recno first, so the record deleted is the one that is then
  // erased from rows_.
  table_->moveTo(rows_[static_cast<size_t>(cur_)].recno);
  table_->deleteRecord();
  rows_.erase(rows_.begin() + cur_);
  // The same index now holds the following record. At the end, for example deleting index 4 of 5,
  // it falls back to the new last, index 3.
  standOn(rows_.empty() ? -1 : std::min(cur_, static_cast<int>(rows_.size()) - 1));
  flagsAfterMove();
  emit rowsChanged();
  emit recordChanged();
  emit stateChanged();
}

void DataSource::refresh() {
  checkBrowseMode();
  // A recno of 0 marks no current record; then, as when the kept record is gone, the source
  // returns to the first row.
  const uint32_t keep = cur_ >= 0 ? rows_[static_cast<size_t>(cur_)].recno : 0;
  table_->refresh();
  loadRows();
  const int found = keep ? indexOfRecno(keep) : -1;
  standOn(found >= 0 ? found : (rows_.empty() ? -1 : 0));
  if (found < 0) {  // the record is gone: back at the beginning
    bof_ = true;
    eof_ = rows_.empty();
  }
  emit rowsChanged();
  emit recordChanged();
  emit stateChanged();
}

}  // namespace ptg::ui
