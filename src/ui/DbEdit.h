#pragma once
// An edit field bound to one column of a data source: it shows the column of
// the current record, accepts at most as many characters as the column holds,
// starts an edit of the record when the user types, and puts its text into
// the record when it is left or when the record is posted. A character that
// code page 852 cannot hold is refused where it is typed or pasted
// (Cp852Input.h): the field keeps its text and the error box names the
// character and the field.
// Esc gives the field back the record's text; pressed again (nothing typed
// in the field) it abandons the record's edit, as the navigator's cancel.

#include <QLineEdit>
#include <QPointer>

#include "DataSource.h"

namespace ptg::ui {



class DbEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit DbEdit(QWidget* parent = nullptr);

  void setDataSource(DataSource* source, const QString& column);
  DataSource* dataSource() const { return source_; }
  const QString& column() const { return column_; }
  // The user typed since the field last showed or stored the record's text.
  bool fieldModified() const { return modified_; }

  // The field's name in messages: the text set here, else the text of the
  // label whose buddy the field is.
  void setFieldLabel(const QString& label) { label_ = label; }
  QString fieldLabel() const;

  // Shows the current record's text, forgetting what was typed.
  void reset();
  // Puts the typed text into the record; the error of the table layer is
  // shown in the error box and the typed text stays.
  bool updateData();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool startEditing();
  void onFieldChanged(const QString& column);
  void onStateChanged();
  void refuse(const QString& character);
  void refuseLater(const QString& character);

  QPointer<DataSource> source_;
  QString column_;
  QString label_;
  bool modified_ = false;
  bool refusalQueued_ = false;
};

}  // namespace ptg::ui
