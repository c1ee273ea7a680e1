#pragma once
// The date edit of the export dialog: a one-line edit that holds a date as
// the ten-character text yyyy.mm.dd. Only digits can be typed, each into its
// own position, and the two "." stand fixed; a position without a digit
// reads as a blank. The text may name no day at all (2016.13.01); the date
// value is then day zero. A button at the right (or Alt+Down, F4) drops down
// a calendar whose chosen day is written into the edit.

#include <QLineEdit>

#include "data/date.h"

class QCalendarWidget;
class QFrame;

namespace ptg::ui {

class DateEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit DateEdit(QWidget* parent = nullptr);

  // Always ten characters.
  QString dateText() const;
  void setDateText(const QString& text);

  // The text read as a date; day zero when it names no valid day.
  ptg::Date date() const;
  void setDate(ptg::Date d);

  // The calendar drop-down (created on first use).
  void showCalendar();
  QCalendarWidget* calendar();
  QFrame* calendarPopup() const { return popup_; }

 signals:
  // The keyboard focus went from this edit to another control of the window
  // (not to the calendar, and not away with the whole window).
  void exited();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void chooseDay(const QDate& day);
  QFrame* popup_ = nullptr;
  QCalendarWidget* calendar_ = nullptr;
};

}  // namespace ptg::ui
