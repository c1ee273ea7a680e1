#pragma once
// A record navigator on a data source: ten buttons, left to right first,
// prior, next, last, insert, delete, edit, post, cancel and refresh. Each
// button is available only when its operation makes sense (first and prior
// unless the table is at its beginning, next and last unless at its end,
// the changing ones only while the table can be changed, post and cancel
// only during an edit or insertion, delete only with a record). The buttons
// take no focus, so the field being typed in keeps it. Delete asks first.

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

 public slots:
  void click(Button b);

 private:
  void updateButtons();

  QPointer<DataSource> source_;
  std::array<QToolButton*, ButtonCount> buttons_{};
};

}  // namespace ptg::ui
