#pragma once
// A record navigator on a data source: ten buttons, left to right first,
// prior, next, last, insert, delete, edit, post, cancel and refresh. Each
// button is available only when its operation makes sense (first and prior
// unless the table is at its beginning, next and last unless at its end,
// the changing ones only while the table can be changed, post and cancel
// only during an edit or insertion, delete only with a record). Delete asks
// first. A new record (insert) puts the focus into its first field.
//
// The buttons take no focus from a click, so the field being typed in keeps
// it. From the keyboard the navigator is one tab stop: its chosen button is
// marked, Left/Right (Up/Down) choose another available one, Home/End the
// first and last available, and Space or Enter presses it. While the focus is
// anywhere in its panel (setShortcutScope) Ctrl+Enter posts, Ctrl+PgUp and
// Ctrl+PgDown move to the prior and next record; Esc in a field or the grid
// abandons the edit (DbEdit, DbGrid). The buttons' tooltips name the keys.

#include <QPointer>

#include "DataSource.h"
#include <QWidget>
#include <array>

class QToolButton;

namespace ptg::ui {

class DbNavigator : public QWidget {
  Q_OBJECT

 public:
  enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh, ButtonCount };

  explicit DbNavigator(QWidget* parent = nullptr);

  void setDataSource(DataSource* source);
  DataSource* dataSource() const { return source_; }
  QToolButton* button(Button b) const { return buttons_[static_cast<size_t>(b)]; }
  // The button's object name: "nbFirst", "nbPrior", ... "nbRefresh".
  static QString buttonName(Button b);

  // The field that takes the focus when a new record is inserted.
  void setFirstField(QWidget* field) { firstField_ = field; }
  // The widget (the panel) within which the navigator's shortcuts work.
  void setShortcutScope(QWidget* scope);
  // The button that Space or Enter presses while the navigator has the focus.
  Button chosen() const { return chosen_; }

 public slots:
  void click(Button b);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void updateButtons();
  void choose(Button b);
  // The available button nearest to `from` (itself when available), in
  // direction `step` (+1, -1) or, with 0, on either side, the left one first.
  int available(int from, int step) const;

  QPointer<DataSource> source_;
  QPointer<QWidget> firstField_;
  QWidget* shortcutScope_ = nullptr;
  std::array<QToolButton*, ButtonCount> buttons_{};
  Button chosen_ = First;
};

}  // namespace ptg::ui
