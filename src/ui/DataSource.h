#pragma once
// A data source: the link between one table of the table layer and the
// data-aware controls of a window (edit fields, a grid, a record navigator).
// It keeps the table's current record, the state browse, edit or insert, and
// the records in stored order for the grid.
//
// The controls never touch the table themselves. Typing starts an edit (or a
// new record when the table has none); a control's text goes into the record
// with setFieldText() when the control is left, or when the record is about to
// be posted (updateRequested); moving to another record, inserting and
// refreshing first post an edit that has changes and abandon one that has
// none. The table stays on the current record, so that whoever reads the
// table's current record (the export) sees what the controls show, the text
// put into the record but not yet posted included.
//
// Every operation that the table layer refuses throws its error and leaves
// the state as it was; the controls show it in the error box.

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

namespace ptg {
class DbfTable;
}

namespace ptg::ui {

class DataSource : public QObject {
  Q_OBJECT

 public:
  enum class State { Inactive, Browse, Edit, Insert };

  // Stands on the table's first record in stored order. The table must stay
  // alive until close() or the data source's end.
  explicit DataSource(ptg::DbfTable& table, QObject* parent = nullptr);
  ~DataSource() override;

  // Abandons an edit in progress and lets go of the table: every control
  // bound to it empties and every navigator button becomes unavailable.
  void close();

  State state() const { return state_; }
  bool active() const { return table_ != nullptr; }
  bool editing() const { return state_ == State::Edit || state_ == State::Insert; }
  // The table can be written through this source.
  bool canModify() const;
  // A source that must never change its table (the taxpayer's record).
  void setReadOnly(bool on);
  bool readOnly() const { return readOnly_; }
  // Something was put into the record being edited or inserted.
  bool modified() const { return modified_; }

  // At the table's beginning: after opening, after first(), after prior()
  // found no earlier record. At its end: after last(), after next() found no
  // later record, and whenever the table is empty.
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }

  // --- rows as the grid shows them: the stored records in stored order, and
  // the record being inserted at its place among them.
  int rowCount() const;
  int currentRow() const;  // -1 when there is no row
  int insertRow() const { return state_ == State::Insert ? insRow_ : -1; }
  int recordCount() const { return static_cast<int>(rows_.size()); }
  QString rowText(int row, const QString& column) const;

  // --- the current record
  QString fieldText(const QString& column) const;  // empty without a record
  // The column's width in characters (0 when the table lacks it).
  int fieldWidth(const QString& column) const;
  // Puts a control's text into the record being edited or inserted.
  void setFieldText(const QString& column, const QString& text);
  // Asks every control to put its pending text into the record.
  void updateRecord();

  // --- moving; each posts or abandons an edit in progress first
  void first();
  void prior();
  void next();
  void last();
  // The grid's row (the inserted row included); the flags bof and eof clear.
  void gotoRow(int row);

  // --- changing
  void edit();         // starts editing the current record (or inserts into an empty table)
  void insert();       // a new, empty record at the current row
  void appendRecord(); // a new, empty record after the last one
  void post();
  void cancel();
  // Deletes the current record (an insertion in progress is abandoned
  // instead); the next record becomes current, or the previous one at the end.
  void deleteRecord();
  // Reads the table's records again and stays on the current record.
  void refresh();
  // Posts an edit with changes, abandons one without.
  void checkBrowseMode();

 signals:
  // The current record is another one, or its values changed as a whole:
  // controls show it anew.
  void recordChanged();
  // One column of the current record changed.
  void fieldChanged(const QString& column);
  // The rows changed (a record inserted, posted, deleted, or read again).
  void rowsChanged();
  // The state, the flags or the current row changed (navigator buttons).
  void stateChanged();
  // The record is about to be posted: controls put their pending text into it.
  void updateRequested();

 private:
  struct Row {
    uint32_t recno = 0;
    std::vector<std::pair<QString, QString>> texts;  // upper-case column, text
  };
  void loadRows();
  Row rowOfCurrent() const;
  void standOn(int index);  // index into rows_, -1 for none
  int indexOfRecno(uint32_t recno) const;
  int recordIndexOfRow(int row) const;
  void flagsAfterMove();
  void requireActive() const;
  void requireWritable() const;
  void startInsert(int at);

  ptg::DbfTable* table_;
  State state_ = State::Browse;
  bool readOnly_ = false;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = false;
  std::vector<Row> rows_;
  int cur_ = -1;     // index into rows_
  int insRow_ = -1;  // the inserted record's row while inserting
};

}  // namespace ptg::ui
