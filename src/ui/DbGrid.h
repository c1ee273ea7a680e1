#pragma once
// A grid bound to a data source: a title row, a narrow indicator column that
// marks the current row (a triangle; "I" while the record is edited, "*"
// while a new one is inserted) and one row per record in stored order, with
// the columns given. Grid and data source share the current record: choosing
// a row moves the data source, moving the data source chooses the row.
//
// Keys: typing in a cell starts an edit; Esc first undoes the typing in the
// cell, pressed again it abandons the record's edit; Down on the last row
// starts a new record after the last one; Insert starts one at the current
// row; Ctrl+Delete asks "Delete record?" and deletes on "OK". A new row left
// without typing is dropped when the grid moves off it, or when the focus
// leaves the grid for a control that does not show the same record (the
// fields and the navigator of the same data source keep it).
// A character that code page 852 cannot hold is refused in the cell as in an
// edit field (Cp852Input.h), the message naming the column's title.

#include <QPointer>

#include "DataSource.h"
#include <QTableView>
#include <functional>

namespace ptg::ui {


class DbGridModel;

class DbGrid : public QTableView {
  Q_OBJECT

 public:
  struct Column {
    QString field;  // the column of the table
    QString title;
    int width;      // pixels
  };

  explicit DbGrid(QWidget* parent = nullptr);
  ~DbGrid() override;

  void setDataSource(DataSource* source, const QList<Column>& columns);
  DataSource* dataSource() const { return source_; }
  const QList<Column>& gridColumns() const;
  // A cell's editor is open (the user is typing in the cell).
  bool cellEditorOpen() const { return state() == EditingState; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  friend class DbGridDelegate;
  void followSource();
  void onFocusChanged(QWidget* old, QWidget* now);
  // The widget is this grid, or a field or navigator of the same data source.
  bool showsTheSameRecord(QWidget* w) const;
  bool ensureEditing();
  bool run(const std::function<void()>& f);
  // A character code page 852 lacks, typed or pasted into the column of this title.
  void refuse(const QString& character, const QString& title);
  void refuseLater(const QString& character, const QString& title);

  QPointer<DataSource> source_;
  DbGridModel* model_;
  bool following_ = false;
  bool refusalQueued_ = false;
  bool refusing_ = false;  // the box of a refusal is shown
};

}  // namespace ptg::ui
