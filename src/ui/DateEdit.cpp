/*
 * A QLineEdit with an input mask for yyyy.mm.dd text and a calendar drop-down. date() parses the
 * displayed text with tryParseDateText and falls back to day zero. The popup frame and its
 * QCalendarWidget are built once, on first request, and opened by the trailing action, F4 or
 * Alt+Down. A picked day is written back as zero-padded text. exited() fires on focus loss, except
 * when focus moves to the popup or leaves with the window.
 */
#include "DateEdit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <QVBoxLayout>

#include "UiCommon.h"

namespace ptg::ui {

DateEdit::DateEdit(QWidget* parent) : QLineEdit(parent) {
  // "9": a digit position; the blank shows and reads as " ".
  setInputMask(QStringLiteral("9999.99.99; "));
  QAction* drop = addAction(QIcon(QStringLiteral(":/pictures/naptar.png")), QLineEdit::TrailingPosition);
  drop->setObjectName(QStringLiteral("naptar"));
  drop->setToolTip(QStringLiteral("Naptár"));
  connect(drop, &QAction::triggered, this, &DateEdit::showCalendar);
}

QString DateEdit::dateText() const { return displayText(); }

void DateEdit::setDateText(const QString& text) { setText(text); }

ptg::Date DateEdit::date() const {
  return ptg::tryParseDateText(toUtf8(dateText())).value_or(ptg::Date());
}

void DateEdit::setDate(ptg::Date d) { setDateText(fromUtf8(d.text())); }

QCalendarWidget* DateEdit::calendar() {
  if (!popup_) {
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setObjectName(QStringLiteral("naptar_lenyilo"));
    popup_->setFrameShape(QFrame::Box);
    auto* layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(1, 1, 1, 1);
    calendar_ = new QCalendarWidget(popup_);
    calendar_->setGridVisible(true);
    calendar_->setLocale(QLocale(QLocale::Hungarian, QLocale::Hungary));
    calendar_->setFirstDayOfWeek(Qt::Monday);
    calendar_->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
    layout->addWidget(calendar_);
    connect(calendar_, &QCalendarWidget::clicked, this, &DateEdit::chooseDay);
    connect(calendar_, &QCalendarWidget::activated, this, &DateEdit::chooseDay);
  }
  return calendar_;
}

void DateEdit::showCalendar() {
  QCalendarWidget* cal = calendar();
  const ptg::Date d = date();
  // An empty or invalid date opens the calendar on Clock::today().
  QDate shown = Clock::today();
  if (!d.isZero()) {
    int y, m, day;
    d.toYmd(y, m, day);
    shown = QDate(y, m, day);
  }
  cal->setSelectedDate(shown);
  popup_->adjustSize();
  QPoint pos = mapToGlobal(QPoint(0, height()));
  if (const QScreen* s = screen()) {
    const QRect avail = s->availableGeometry();
    const QSize size = popup_->sizeHint();
    // When the popup would run past the bottom of the available screen area it opens above the
    // edit instead. Horizontally it is clamped so its right edge stays on screen, but never left
    // of the screen's left edge.
    if (pos.y() + size.height() > avail.bottom()) pos.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
    pos.setX(qBound(avail.left(), pos.x(), std::max(avail.left(), avail.right() - size.width())));
  }
  popup_->move(pos);
  popup_->show();
  cal->setFocus(Qt::PopupFocusReason);
}

void DateEdit::chooseDay(const QDate& day) {
  // Zero padding fills every mask position, so year 987, month 3, day 5 becomes 0987.03.05.
  setDateText(QStringLiteral("%1.%2.%3")
                  .arg(day.year(), 4, 10, QLatin1Char('0'))
                  .arg(day.month(), 2, 10, QLatin1Char('0'))
                  .arg(day.day(), 2, 10, QLatin1Char('0')));
  if (popup_) popup_->hide();
  setFocus(Qt::PopupFocusReason);
}

void DateEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  const Qt::FocusReason r = event->reason();
  // Using the calendar moves focus with PopupFocusReason, and switching windows uses
  // ActiveWindowFocusReason; neither counts as leaving the field.
  if (r != Qt::PopupFocusReason && r != Qt::ActiveWindowFocusReason) emit exited();
}

void DateEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F4 ||
      (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
    showCalendar();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace ptg::ui
