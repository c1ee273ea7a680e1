// The date edit: a ten-character date text with digits in the digit
// positions and fixed separators, its date value (day zero for a text that
// names no day), the calendar drop-down and the leave event.

#include <QCalendarWidget>
#include <QFrame>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "data/date.h"
#include "ui/DateEdit.h"
#include "ui/UiCommon.h"
#include "ui_test_support.h"

using ptg::ui::DateEdit;

namespace {

// A window with a date edit and a second control to move the focus to.
struct Form {
  QWidget window;
  DateEdit* edit = new DateEdit(&window);
  QLineEdit* other = new QLineEdit(&window);
  Form() {
    auto* l = new QVBoxLayout(&window);
    l->addWidget(edit);
    l->addWidget(other);
  }
};

}  // namespace

class TestDateEdit : public QObject {
  Q_OBJECT

 private slots:
  void holdsTextsThatNameNoDay_data();
  void holdsTextsThatNameNoDay();
  void typing_data();
  void typing();
  void setDateWritesTheText();
  void calendarWritesTheChosenDay();
  void leavingEmitsExitedOnlyForAnotherControl();
};

void TestDateEdit::holdsTextsThatNameNoDay_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("value");  // the date value, written as a date text
  QTest::newRow("a day")             << "2016.03.03" << "2016.03.03";
  QTest::newRow("leap day")          << "2016.02.29" << "2016.02.29";
  QTest::newRow("no leap day")       << "2017.02.29" << "1899.12.30";
  QTest::newRow("month 00")          << "2016.00.01" << "1899.12.30";
  QTest::newRow("month 13")          << "2016.13.01" << "1899.12.30";
  QTest::newRow("month 14")          << "2016.14.01" << "1899.12.30";
  QTest::newRow("day 32")            << "2016.01.32" << "1899.12.30";
}

void TestDateEdit::holdsTextsThatNameNoDay() {
  QFETCH(QString, text);
  QFETCH(QString, value);
  DateEdit edit;
  edit.setDateText(text);
  QCOMPARE(edit.dateText(), text);
  QCOMPARE(QString::fromStdString(edit.date().text()), value);
  QCOMPARE(edit.date().isZero(), value == QLatin1String("1899.12.30"));
}

void TestDateEdit::typing_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<int>("cursor");  // -1: the whole text selected
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("value");
  // Digits fill the digit positions, stepping over the separators; other
  // keys do nothing; a position left without a digit reads as a blank.
  QTest::newRow("digits only")       << "2016.01.01" << -1 << "20160315"   << "2016.03.15" << "2016.03.15";
  QTest::newRow("letters dropped")   << "2016.01.01" << -1 << "2016ab0315" << "2016.03.15" << "2016.03.15";
  QTest::newRow("separators typed")  << "2016.01.01" << -1 << "2016.03.15" << "2016.03.15" << "2016.03.15";
  QTest::newRow("over a separator")  << "2016.03.15" << 3  << "71"         << "2017.13.15" << "1899.12.30";
  QTest::newRow("overwrites")        << "2016.03.15" << 0  << "19"         << "1916.03.15" << "1916.03.15";
  QTest::newRow("short input")       << "2016.01.01" << -1 << "2016"       << "2016.  .  " << "1899.12.30";
}

void TestDateEdit::typing() {
  QFETCH(QString, start);
  QFETCH(int, cursor);
  QFETCH(QString, keys);
  QFETCH(QString, text);
  QFETCH(QString, value);
  Form f;
  QVERIFY(ptg::uitest::showActive(&f.window));
  f.edit->setDateText(start);
  f.edit->setFocus();
  if (cursor < 0)
    f.edit->selectAll();
  else
    f.edit->setCursorPosition(cursor);
  QTest::keyClicks(f.edit, keys);
  QCOMPARE(f.edit->dateText(), text);
  QCOMPARE(QString::fromStdString(f.edit->date().text()), value);
}

void TestDateEdit::setDateWritesTheText() {
  DateEdit edit;
  edit.setDate(ptg::Date::fromYmd(2017, 2, 28));
  QCOMPARE(edit.dateText(), QStringLiteral("2017.02.28"));
  edit.setDate(ptg::Date());
  QCOMPARE(edit.dateText(), QStringLiteral("1899.12.30"));
}

void TestDateEdit::calendarWritesTheChosenDay() {
  Form f;
  QVERIFY(ptg::uitest::showActive(&f.window));
  QSignalSpy exited(f.edit, &DateEdit::exited);
  f.edit->setDateText(QStringLiteral("2016.02.28"));
  f.edit->setFocus();
  QTRY_VERIFY(f.edit->hasFocus());

  // F4 drops the calendar down on the edit's day; the focus goes into the
  // calendar without leaving the edit in the dialog's sense.
  QTest::keyClick(f.edit, Qt::Key_F4);
  QVERIFY(f.edit->calendarPopup() && f.edit->calendarPopup()->isVisible());
  QCalendarWidget* cal = f.edit->calendar();
  QCOMPARE(cal->selectedDate(), QDate(2016, 2, 28));
  QWidget* days = QApplication::focusWidget();
  QVERIFY(days && cal->isAncestorOf(days));

  QTest::keyClick(days, Qt::Key_Right);
  QTest::keyClick(days, Qt::Key_Return);
  QCOMPARE(f.edit->dateText(), QStringLiteral("2016.02.29"));
  QVERIFY(!f.edit->calendarPopup()->isVisible());
  QTRY_VERIFY(f.edit->hasFocus());
  QCOMPARE(exited.count(), 0);

  // A text that names no day opens the calendar on today and the choice
  // replaces it whole.
  ptg::ui::Clock::setToday(QDate(2017, 6, 15));
  f.edit->setDateText(QStringLiteral("2016.13.01"));
  f.edit->showCalendar();
  ptg::ui::Clock::setToday(QDate());
  QCOMPARE(cal->selectedDate(), QDate(2017, 6, 15));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCOMPARE(f.edit->dateText(), QStringLiteral("2017.06.15"));
  QCOMPARE(exited.count(), 0);
}

void TestDateEdit::leavingEmitsExitedOnlyForAnotherControl() {
  Form f;
  QVERIFY(ptg::uitest::showActive(&f.window));
  QSignalSpy exited(f.edit, &DateEdit::exited);
  QTest::mouseClick(f.edit, Qt::LeftButton);
  QTRY_VERIFY(f.edit->hasFocus());
  QCOMPARE(exited.count(), 0);

  // Tab to the next control: one leave event.
  QTest::keyClick(f.edit, Qt::Key_Tab);
  QTRY_VERIFY(f.other->hasFocus());
  QCOMPARE(exited.count(), 1);

  // A click on another control after coming back: one more.
  QTest::mouseClick(f.edit, Qt::LeftButton);
  QTRY_VERIFY(f.edit->hasFocus());
  QTest::mouseClick(f.other, Qt::LeftButton);
  QTRY_VERIFY(f.other->hasFocus());
  QCOMPARE(exited.count(), 2);

  // Another window taking the focus away is no leaving.
  QTest::mouseClick(f.edit, Qt::LeftButton);
  QTRY_VERIFY(f.edit->hasFocus());
  QWidget elsewhere;
  QVERIFY(ptg::uitest::showActive(&elsewhere));
  QVERIFY(!f.edit->hasFocus());
  QCOMPARE(exited.count(), 2);
}

QTEST_MAIN(TestDateEdit)
#include "tst_date_edit.moc"
