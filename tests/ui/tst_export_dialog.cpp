// The export dialog driven as the user drives it: its defaults, the month
// chooser, the date edits naming the file, the payment method, and the export
// button with what it writes and reports.

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCloseEvent>
#include <QDir>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "data/tables.h"
#include "export/nav_export.h"
#include "ui/DateEdit.h"
#include "ui/DbEdit.h"
#include "ui/DbGrid.h"
#include "ui/DbNavigator.h"
#include "ui/MsgBox.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui/Uosszesito.h"
#include "ui_test_support.h"

using ptg::ui::MsgBox;
using ptg::ui::Tfnav_ptgszlah_export;
using ptg::uitest::DemoDb;

namespace {

// The busy window with a hook into each progress report, so a test can act
// while an export is under way.
class BusyWindowProbe : public ptg::ui::Tdolgozom {
 public:
  std::function<void()> onProgress;
  int shownCount = 0;
  int progressCount = 0;
  void shown() override {
    ++shownCount;
    Tdolgozom::shown();
  }
  void progress(std::string_view table, std::string_view kod) override {
    ++progressCount;
    Tdolgozom::progress(table, kod);
    once(onProgress);
  }
  // Once each: when the filter begins to read the first source table, when
  // it has read it, before the document's first row, after its last row.
  std::function<void()> onReadingStart, onReadingEnd, onWritingStart, onWritingEnd;
  void reading(std::string_view table, uint64_t recno, uint64_t total) override {
    Tdolgozom::reading(table, recno, total);
    if (recno == 0) once(onReadingStart);
    if (recno == total) once(onReadingEnd);
  }
  void writing(std::string_view document, uint64_t rows, uint64_t total) override {
    Tdolgozom::writing(document, rows, total);
    if (rows == 0) once(onWritingStart);
    if (rows == total) once(onWritingEnd);
  }

 private:
  static void once(std::function<void()>& hook) {
    if (!hook) return;
    auto h = std::move(hook);
    hook = nullptr;
    h();
  }
};

// Counts the close events that reach a widget.
class CloseCounter : public QObject {
 public:
  int closes = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) ++closes;
    return false;
  }
};

// What the user sees of the dialog's choices.
struct Choices {
  QString start, end, month, payment, folder, file;
  int monthIndex;
  bool operator==(const Choices&) const = default;
};

Choices choicesOf(const Tfnav_ptgszlah_export& d) {
  return {d.edk_datum->dateText(), d.edv_datum->dateText(), d.honapok->currentText(),
          d.fizmod->currentText(), d.ed_export_helye->text(), d.Ed_xls_helye->text(),
          d.honapok->currentIndex()};
}

}  // namespace

class TestExportDialog : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void defaults();
  void entries();
  void tabOrder();
  void months_data();
  void months();
  void typingInTheMonthChooserLeavesNoEntryChosen();
  void thirteenthEntryFailsAndKeepsTheTexts();
  void leavingADateEditNamesTheFile_data();
  void leavingADateEditNamesTheFile();
  void chosenMonthThenEditedDates();
  void paymentMethodChangesNothingElse();
  void enterAndEscapeDoNothing();
  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();

  void exportFromTheButton();
  void typedDateThenExportButtonAtOnce();
  void exportHandsOverTheChoices();
  void secondPressDuringARunStartsNothing();
  void closingDuringARunWaitsForItsEnd();
  void closingWhileSkippingOrWritingIsNotLost_data();
  void closingWhileSkippingOrWritingIsNotLost();
  void failedExportIsReportedAndTheDialogGoesOn();
  void inputsAreLockedDuringARun();

 private:
  std::unique_ptr<Tfnav_ptgszlah_export> open(const QString& year = QStringLiteral("2016"));
  std::unique_ptr<DemoDb> db_;
  std::unique_ptr<BusyWindowProbe> busy_;
  std::unique_ptr<ptg::uitest::RecordedBoxes> boxes_;
};

void TestExportDialog::initTestCase() {
  db_ = std::make_unique<DemoDb>(ptg::uitest::demoOptions(2016, 60, 8));
  QVERIFY(db_->ok());
}

void TestExportDialog::init() {
  busy_ = std::make_unique<BusyWindowProbe>();
  ptg::ui::dolgozom = busy_.get();
  boxes_ = std::make_unique<ptg::uitest::RecordedBoxes>();
}

void TestExportDialog::cleanup() {
  boxes_.reset();
  ptg::ui::dolgozom = nullptr;
  busy_.reset();
}

std::unique_ptr<Tfnav_ptgszlah_export> TestExportDialog::open(const QString& year) {
  ptg::ui::aktualis_ev = year;
  auto d = std::make_unique<Tfnav_ptgszlah_export>(db_->folder());
  if (!ptg::uitest::showActive(d.get())) return nullptr;
  return d;
}

void TestExportDialog::defaults() {
  auto d = open();
  QVERIFY(d);
  QCOMPARE(d->windowTitle(),
           QStringLiteral("PTGSZLAH EBEV adatszolgáltatás a NAV felé ( 2016.12.21 nettó auto dbase)"));
  QCOMPARE(d->edk_datum->dateText(), QStringLiteral("2016.01.01"));
  QCOMPARE(d->edv_datum->dateText(), QStringLiteral("2016.12.31"));
  QCOMPARE(d->edk_datum->date(), ptg::Date::fromYmd(2016, 1, 1));
  QCOMPARE(d->edv_datum->date(), ptg::Date::fromYmd(2016, 12, 31));
  QCOMPARE(d->honapok->currentIndex(), -1);
  QCOMPARE(d->honapok->currentText(), QStringLiteral("Válassza ki a tárgyhónapot"));
  QCOMPARE(d->fizmod->currentText(), QStringLiteral("Nem érdekes"));
#ifdef _WIN32
  QCOMPARE(d->ed_export_helye->text(), QStringLiteral("c:\\nav_export\\"));
#else
  QCOMPARE(d->ed_export_helye->text(), QDir::homePath() + QStringLiteral("/nav_export/"));
#endif
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah.xml"));
  QCOMPARE(d->Btn_datum->text(), QStringLiteral("Adatfeladás elkészitése"));
  QCOMPARE(d->BitBtn1->text(), QStringLiteral("Kilépés"));
  QVERIFY(d->Btn_datum->isEnabled());
  QVERIFY(d->BitBtn1->hasFocus());  // first in the tab order
  // The settings tables stand on their first records.
  QCOMPARE(d->tsystem.recno(), 1u);
  QCOMPARE(d->Tsystem_ptgszla.recno(), 1u);
  QCOMPARE(d->Tsystem_penzatv.recno(), 1u);
  QVERIFY(boxes_->take().isEmpty());
}

void TestExportDialog::entries() {
  auto d = open();
  QVERIFY(d);
  QStringList months;
  for (int k = 0; k < d->honapok->count(); ++k) months << d->honapok->itemText(k);
  QCOMPARE(months, (QStringList{"01 Január", "02 Február", "03 Március", "04 Április ", "05 Május",
                                "06 Junius", "07 Julius", "08 Augusztus", "09 Szeptember", "10 Október",
                                "11 November", "12 December", ""}));
  QStringList payments;
  for (int k = 0; k < d->fizmod->count(); ++k) payments << d->fizmod->itemText(k);
  QCOMPARE(payments, (QStringList{"Nem érdekes", "Készpénz", "Átutalás"}));
  QVERIFY(d->honapok->isEditable());
  QVERIFY(d->fizmod->isEditable());
  // The entry fields are larger than the labels and buttons.
  QCOMPARE(d->edk_datum->font().pixelSize(), 16);
  QCOMPARE(d->Ed_xls_helye->font().pixelSize(), 16);
  QCOMPARE(d->honapok->font().pixelSize(), 16);
  QCOMPARE(d->Label6->font().pixelSize(), 11);
  QCOMPARE(d->Btn_datum->font().pixelSize(), 11);
}

void TestExportDialog::tabOrder() {
  auto d = open();
  QVERIFY(d);
  // The top strip, the bottom strip (file name before folder), then the
  // three address panels, each address row from the district on: district,
  // street, door leftwards to kind, postcode, town, then the fields below,
  // the grid and the panel's record navigator.
  const QList<QWidget*> order = {
      d->Btn_datum, d->edk_datum, d->edv_datum, d->honapok, d->fizmod, d->Ed_xls_helye, d->ed_export_helye,
      d->DBEdit28, d->DBEdit29, d->DBEdit35, d->DBEdit34, d->DBEdit33, d->DBEdit32, d->DBEdit31, d->DBEdit30,
      d->DBeirszam, d->DBevaros, d->DBEdit1, d->DBEdit2,
      d->DBEdit3, d->DBEdit4, d->DBEdit5, d->DBEdit6, d->DBEdit7, d->DBEdit8, d->DBEdit9, d->DBEdit10,
      d->DBEdit11, d->DBEdit12, d->DBEdit24, d->DBEdit25, d->DBNavigator2,
      d->DBEdit13, d->DBEdit14, d->DBEdit15, d->DBEdit16, d->DBEdit17, d->DBEdit18, d->DBEdit19, d->DBEdit20,
      d->DBEdit21, d->DBEdit22, d->DBEdit23, d->DBGrid1, d->DBNavigator1, d->BitBtn1};
  QTRY_VERIFY(d->BitBtn1->hasFocus());
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), next);
  }
}

void TestExportDialog::months_data() {
  QTest::addColumn<QString>("year");
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("end");
  QTest::addColumn<QString>("file");
  QTest::newRow("February, leap year") << "2016" << 1  << "2016.02.01" << "2016.02.29" << "ptgszlah201602.xml";
  QTest::newRow("February")            << "2017" << 1  << "2017.02.01" << "2017.02.28" << "ptgszlah201702.xml";
  QTest::newRow("January")             << "2016" << 0  << "2016.01.01" << "2016.01.31" << "ptgszlah201601.xml";
  QTest::newRow("April")               << "2016" << 3  << "2016.04.01" << "2016.04.30" << "ptgszlah201604.xml";
  QTest::newRow("September")           << "2016" << 8  << "2016.09.01" << "2016.09.30" << "ptgszlah201609.xml";
  QTest::newRow("November")            << "2016" << 10 << "2016.11.01" << "2016.11.30" << "ptgszlah201611.xml";
  QTest::newRow("December")            << "2016" << 11 << "2016.12.01" << "2016.12.31" << "ptgszlah201612.xml";
  QTest::newRow("December 2017")       << "2017" << 11 << "2017.12.01" << "2017.12.31" << "ptgszlah201712.xml";
}

void TestExportDialog::months() {
  QFETCH(QString, year);
  QFETCH(int, index);
  QFETCH(QString, start);
  QFETCH(QString, end);
  QFETCH(QString, file);
  auto d = open(year);
  QVERIFY(d);
  QVERIFY(ptg::uitest::chooseEntry(d->honapok, index));
  QCOMPARE(d->honapok->currentIndex(), index);
  QCOMPARE(d->edk_datum->dateText(), start);
  QCOMPARE(d->edv_datum->dateText(), end);
  QCOMPARE(d->Ed_xls_helye->text(), file);
  QVERIFY(boxes_->take().isEmpty());
}

void TestExportDialog::typingInTheMonthChooserLeavesNoEntryChosen() {
  auto d = open();
  QVERIFY(d);
  QVERIFY(ptg::uitest::chooseEntry(d->honapok, 4));  // May
  QCOMPARE(d->honapok->currentIndex(), 4);
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201605.xml"));

  QTest::mouseClick(d->honapok->lineEdit(), Qt::LeftButton);
  QTRY_VERIFY(d->honapok->hasFocus());
  d->honapok->lineEdit()->selectAll();
  QTest::keyClicks(d->honapok, QStringLiteral("Jun"));
  // The text stays as typed, no entry is chosen, and index -1 counts as month 0.
  QCOMPARE(d->honapok->currentText(), QStringLiteral("Jun"));
  QCOMPARE(d->honapok->currentIndex(), -1);
  QCOMPARE(d->edk_datum->dateText(), QStringLiteral("2016.00.01"));
  QCOMPARE(d->edk_datum->date(), ptg::Date());
  QCOMPARE(d->edv_datum->dateText(), QStringLiteral("2015.12.31"));
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201512.xml"));

  // Every change of the typed text runs the handler: the file name follows
  // the dates even after they were changed by hand.
  d->Ed_xls_helye->setText(QStringLiteral("mine.xml"));
  QTest::keyClick(d->honapok, Qt::Key_Backspace);
  QCOMPARE(d->honapok->currentText(), QStringLiteral("Ju"));
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201512.xml"));
  QVERIFY(boxes_->take().isEmpty());
}

void TestExportDialog::thirteenthEntryFailsAndKeepsTheTexts() {
  auto d = open();
  QVERIFY(d);
  QVERIFY(ptg::uitest::chooseEntry(d->honapok, 2));  // March
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201603.xml"));

  QVERIFY(ptg::uitest::chooseEntry(d->honapok, 12));
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QCOMPARE(seen[0].text, QStringLiteral("'2016.14.01' is not a valid date."));
  QCOMPARE(seen[0].icon, QMessageBox::Critical);
  QCOMPARE(seen[0].parent.data(), d.get());
  QCOMPARE(d->edk_datum->dateText(), QStringLiteral("2016.13.01"));
  QCOMPARE(d->edv_datum->dateText(), QStringLiteral("2016.14.01"));
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201603.xml"));

  // The dialog goes on.
  QVERIFY(d->isVisible());
  QVERIFY(ptg::uitest::chooseEntry(d->honapok, 5));
  QCOMPARE(d->edk_datum->dateText(), QStringLiteral("2016.06.01"));
  QCOMPARE(d->edv_datum->dateText(), QStringLiteral("2016.06.30"));
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201606.xml"));
}

void TestExportDialog::leavingADateEditNamesTheFile_data() {
  QTest::addColumn<bool>("startEdit");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("file");
  QTest::newRow("start date")               << true  << "20160315" << "ptgszlah201603.xml";
  QTest::newRow("end date")                 << false << "20161130" << "ptgszlah201611.xml";
  QTest::newRow("start, no valid date")     << true  << "20161315" << "ptgszlah201613.xml";
  QTest::newRow("end, unfinished")          << false << "2017"     << "ptgszlah2017  .xml";
}

void TestExportDialog::leavingADateEditNamesTheFile() {
  QFETCH(bool, startEdit);
  QFETCH(QString, typed);
  QFETCH(QString, file);
  auto d = open();
  QVERIFY(d);
  ptg::ui::DateEdit* edit = startEdit ? d->edk_datum : d->edv_datum;
  ptg::ui::DateEdit* other = startEdit ? d->edv_datum : d->edk_datum;
  const QString otherText = other->dateText();
  ptg::uitest::typeDate(edit, typed);
  // Typing alone names nothing; leaving does.
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah.xml"));
  QTest::keyClick(edit, Qt::Key_Tab);
  QTRY_VERIFY(!edit->hasFocus());
  QCOMPARE(d->Ed_xls_helye->text(), file);
  // The dates themselves stay as they are.
  QCOMPARE(other->dateText(), otherText);
  QVERIFY(boxes_->take().isEmpty());
}

void TestExportDialog::chosenMonthThenEditedDates() {
  auto d = open();
  QVERIFY(d);
  QVERIFY(ptg::uitest::chooseEntry(d->honapok, 6));  // July
  ptg::uitest::typeDate(d->edk_datum, QStringLiteral("20160315"));
  QTest::mouseClick(d->edv_datum, Qt::LeftButton);  // leaves the start date
  QTRY_VERIFY(d->edv_datum->hasFocus());
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201603.xml"));
  QTest::mouseClick(d->ed_export_helye, Qt::LeftButton);  // leaves the end date
  QTRY_VERIFY(d->ed_export_helye->hasFocus());
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201607.xml"));
  // The chooser keeps showing its entry after the dates were changed by hand.
  QCOMPARE(d->honapok->currentIndex(), 6);
  QCOMPARE(d->honapok->currentText(), QStringLiteral("07 Julius"));
  // Typing into the file-name and folder edits changes only those.
  const Choices before = choicesOf(*d);
  QTest::keyClicks(d->ed_export_helye, QStringLiteral("x"));
  Choices expected = before;
  expected.folder += u'x';
  QCOMPARE(choicesOf(*d), expected);
}

void TestExportDialog::paymentMethodChangesNothingElse() {
  auto d = open();
  QVERIFY(d);
  QVERIFY(ptg::uitest::chooseEntry(d->honapok, 1));
  const Choices before = choicesOf(*d);
  QVERIFY(ptg::uitest::chooseEntry(d->fizmod, 2));
  Choices expected = before;
  expected.payment = QStringLiteral("Átutalás");
  QCOMPARE(choicesOf(*d), expected);
  // Typed text is taken as it stands.
  QTest::mouseClick(d->fizmod->lineEdit(), Qt::LeftButton);
  d->fizmod->lineEdit()->selectAll();
  QTest::keyClicks(d->fizmod, QStringLiteral("K"));
  QCOMPARE(d->fizmod->currentText(), QStringLiteral("K"));
  QCOMPARE(d->exportInputs().fizmod, std::string("K"));
  expected.payment = QStringLiteral("K");
  QCOMPARE(choicesOf(*d), expected);
}

void TestExportDialog::enterAndEscapeDoNothing() {
  auto d = open();
  QVERIFY(d);
  QTest::mouseClick(d->Ed_xls_helye, Qt::LeftButton);
  QTRY_VERIFY(d->Ed_xls_helye->hasFocus());
  QTest::keyClick(d->Ed_xls_helye, Qt::Key_Return);
  QTest::keyClick(d->Ed_xls_helye, Qt::Key_Escape);
  QTest::mouseClick(d->honapok->lineEdit(), Qt::LeftButton);
  QTest::keyClick(d->honapok, Qt::Key_Return);
  QVERIFY(d->isVisible());
  QCOMPARE(busy_->shownCount, 0);  // no export ran
  QVERIFY(boxes_->take().isEmpty());
}

void TestExportDialog::enterPressesTheFocusedButton_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Return") << int(Qt::Key_Return);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// Enter on the focused export button exports; in the summary window that
// follows, Enter presses the focused copy, PDF and close buttons each.
void TestExportDialog::enterPressesTheFocusedButton() {
  QFETCH(int, key);
  const auto k = static_cast<Qt::Key>(key);
  const Qt::KeyboardModifiers mods = k == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
  auto d = open();
  QVERIFY(d);
  d->ed_export_helye->setText(db_->outFolder());
  d->Ed_xls_helye->setText(QStringLiteral("enter.xml"));
  std::filesystem::remove(db_->outPath("enter.xml"));
  std::filesystem::remove(db_->outPath("enter_osszesito.pdf"));
  QApplication::clipboard()->clear();

  bool summaryShown = false, openAfterCopy = false, openAfterPdf = false, closedByEnter = false;
  QString copied, copiedSaid, expectedText;
  bool pdfWritten = false, copyHadFocus = false;
  ptg::ui::Tosszesito::setOnShow([&](ptg::ui::Tosszesito& w) {
    summaryShown = true;
    w.show();
    if (!QTest::qWaitForWindowActive(&w)) return;
    expectedText = ptg::ui::Tosszesito::summaryText(w.summary());
    w.BtnMasolas->setFocus(Qt::TabFocusReason);
    copyHadFocus = QTest::qWaitFor([&] { return w.BtnMasolas->hasFocus(); });
    QTest::keyClick(w.BtnMasolas, k, mods);
    copiedSaid = w.allapot->text();
    copied = QApplication::clipboard()->text();
    openAfterCopy = w.isVisible();
    w.BtnPdf->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.BtnPdf, k, mods);
    pdfWritten = std::filesystem::exists(db_->outPath("enter_osszesito.pdf"));
    openAfterPdf = w.isVisible();
    w.BtnBezaras->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.BtnBezaras, k, mods);
    closedByEnter = QTest::qWaitFor([&] { return !w.isVisible(); });
    w.hide();
  });

  // From the exit button, where the focus starts, to the export button.
  QTRY_VERIFY(d->BitBtn1->hasFocus());
  QTest::keyClick(d->BitBtn1, Qt::Key_Tab);
  QTRY_VERIFY(d->Btn_datum->hasFocus());
  QTest::keyClick(d->Btn_datum, k, mods);
  QTRY_VERIFY_WITH_TIMEOUT(summaryShown && !d->exportRunning(), 30000);

  QVERIFY(std::filesystem::exists(db_->outPath("enter.xml")));
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].text, QStringLiteral("Az PTGSZAH export file elkészült."));
  QVERIFY(!expectedText.isEmpty());
  QVERIFY(copyHadFocus);
  QCOMPARE(copiedSaid, QStringLiteral("Az összesítő a vágólapra került."));
  QCOMPARE(copied, expectedText);
  QVERIFY(openAfterCopy);
  QVERIFY(pdfWritten);
  QVERIFY(openAfterPdf);
  QVERIFY(closedByEnter);
  QVERIFY(d->isVisible());
}

void TestExportDialog::exportFromTheButton() {
  auto d = open();
  QVERIFY(d);
  d->ed_export_helye->setText(db_->outFolder());
  QVERIFY(ptg::uitest::chooseEntry(d->honapok, 1));
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201602.xml"));
  d->Ed_xls_helye->setText(QStringLiteral("februar.xml"));
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(*d));

  const std::string doc = ptg::uitest::readFile(db_->outPath("februar.xml"));
  QVERIFY(doc.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"));
  QVERIFY(doc.find("<tol>20160201</tol>") != std::string::npos);
  QVERIFY(doc.find("<ig>20160229</ig>") != std::string::npos);
  QVERIFY(doc.ends_with("</mezok>\r\n</nyomtatvany>\r\n</nyomtatvanyok>\r\n"));

  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Information);
  QCOMPARE(seen[0].text, QStringLiteral("Az PTGSZAH export file elkészült."));
  QCOMPARE(seen[0].caption, MsgBox::programTitle());
  QCOMPARE(seen[0].icon, QMessageBox::NoIcon);
  QVERIFY(seen[0].parent.isNull());

  // The dialog stays open for another export; the busy window went away.
  QVERIFY(d->isVisible());
  QVERIFY(d->Btn_datum->isEnabled());
  QCOMPARE(busy_->shownCount, 2);
  QVERIFY(!busy_->isVisible());

  // The focus did not wander into a date edit while the button was disabled:
  // going to another control afterwards leaves the file name alone.
  QTRY_VERIFY(d->Btn_datum->hasFocus());
  QTest::mouseClick(d->ed_export_helye, Qt::LeftButton);
  QTRY_VERIFY(d->ed_export_helye->hasFocus());
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("februar.xml"));

  // A second press writes the file anew.
  std::filesystem::remove(db_->outPath("februar.xml"));
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(*d));
  QCOMPARE(ptg::uitest::readFile(db_->outPath("februar.xml")), doc);
  QCOMPARE(boxes_->take().size(), 1);
}

void TestExportDialog::typedDateThenExportButtonAtOnce() {
  auto d = open();
  QVERIFY(d);
  d->ed_export_helye->setText(db_->outFolder());
  ptg::uitest::typeDate(d->edv_datum, QStringLiteral("20160415"));
  QVERIFY(d->edv_datum->hasFocus());
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(*d));
  // The leave event named the file before the press ran the export.
  QCOMPARE(d->Ed_xls_helye->text(), QStringLiteral("ptgszlah201604.xml"));
  const std::string doc = ptg::uitest::readFile(db_->outPath("ptgszlah201604.xml"));
  QVERIFY(doc.find("<ig>20160415</ig>") != std::string::npos);
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Information);
}

// The document written from the dialog is the one that the core writes for
// the same period, payment method and settings records.
void TestExportDialog::exportHandsOverTheChoices() {
  {
    auto d = open();
    QVERIFY(d);
    d->ed_export_helye->setText(db_->outFolder());
    QVERIFY(ptg::uitest::chooseEntry(d->honapok, 2));
    QVERIFY(ptg::uitest::chooseEntry(d->fizmod, 1));
    QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
    QVERIFY(ptg::uitest::waitForExport(*d));
    QCOMPARE(boxes_->take().size(), 1);
  }  // the dialog lets the work table go
  ptg::ExportInputs in;
  in.kezdoDatum = "2016.03.01";
  in.zaroDatum = "2016.03.31";
  in.fizmod = "Készpénz";
  in.exportHelye = db_->outFolder().toStdString();
  in.fajlNev = "direct.xml";
  in.system = ptg::readRecord(db_->folder(), ptg::tablefile::kSystem, "tsystem", 1);
  in.ptgszla = ptg::readRecord(db_->folder(), ptg::tablefile::kSystemPtgszla, "Tsystem_ptgszla", 1);
  in.penzatv = ptg::readRecord(db_->folder(), ptg::tablefile::kSystemPenzatv, "Tsystem_penzatv", 1);
  ptg::NavPtgszlahExport direct(db_->folder());
  direct.Btn_datumClick(in);
  const std::string fromDialog = ptg::uitest::readFile(db_->outPath("ptgszlah201603.xml"));
  QVERIFY(!fromDialog.empty());
  QCOMPARE(fromDialog, ptg::uitest::readFile(db_->outPath("direct.xml")));
}

void TestExportDialog::secondPressDuringARunStartsNothing() {
  auto d = open();
  QVERIFY(d);
  d->ed_export_helye->setText(db_->outFolder());
  bool enabledDuringRun = true;
  busy_->onProgress = [&] {
    enabledDuringRun = d->Btn_datum->isEnabled();
    QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
    d->Btn_datumClick();  // even a call that bypasses the button
  };
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(*d));
  QVERIFY(!enabledDuringRun);
  QCOMPARE(busy_->shownCount, 2);  // one run: once per source table
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Information);
  QVERIFY(d->Btn_datum->isEnabled());
}

void TestExportDialog::closingDuringARunWaitsForItsEnd() {
  auto d = open();
  QVERIFY(d);
  d->ed_export_helye->setText(db_->outFolder());
  bool openAfterExit = false;
  busy_->onProgress = [&] {
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    d->close();
    openAfterExit = d->isVisible();
  };
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(*d));
  QVERIFY(openAfterExit);
  const std::string doc = ptg::uitest::readFile(db_->outPath("ptgszlah.xml"));
  QVERIFY(doc.ends_with("</nyomtatvanyok>\r\n"));
  QCOMPARE(boxes_->take().size(), 1);
  QTRY_VERIFY(!d->isVisible());
  QCOMPARE(d->result(), int(QDialog::Rejected));
  // Nothing is left behind: the document and no temporary file beside it.
  const QStringList names = QDir(db_->outFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
  QVERIFY2(names.contains(QStringLiteral("ptgszlah.xml")), qPrintable(names.join(u' ')));
  for (const QString& n : names) QVERIFY2(!n.startsWith(QStringLiteral(".ptgszlah.xml.tmp")), qPrintable(n));
}

void TestExportDialog::closingWhileSkippingOrWritingIsNotLost_data() {
  QTest::addColumn<bool>("whileWriting");
  QTest::addColumn<bool>("closeBox");
  QTest::newRow("Kilépés while the filter reads") << false << false;
  QTest::newRow("close box while the filter reads") << false << true;
  QTest::newRow("Kilépés while the document is written") << true << false;
  QTest::newRow("close box while the document is written") << true << true;
}

// A click on "Kilépés" or on the close box comes as the window system's
// event, handled when events run: while the filter passes over thousands of
// records and while the document's rows are written, events run too, so the
// click reaches the dialog during the run (not after it, when the completion
// message would swallow it), and the dialog closes when the run ends.
void TestExportDialog::closingWhileSkippingOrWritingIsNotLost() {
  QFETCH(bool, whileWriting);
  QFETCH(bool, closeBox);
  DemoDb many(ptg::uitest::demoOptions(2016, 9000, 0));
  QVERIFY(many.ok());
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  Tfnav_ptgszlah_export d(many.folder());
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(many.outFolder());

  int clicks = 0;
  connect(d.BitBtn1, &QPushButton::clicked, &d, [&] { ++clicks; });
  CloseCounter closes;
  d.installEventFilter(&closes);
  const auto reached = [&] { return closeBox ? closes.closes : clicks; };
  int reachedInTime = -1;
  const auto post = [&] {
    if (closeBox) {
      QCoreApplication::postEvent(d.windowHandle(), new QCloseEvent);
    } else {
      const QPointF at = QRectF(d.BitBtn1->rect()).center();
      const QPointF global = d.BitBtn1->mapToGlobal(at);
      QCoreApplication::postEvent(d.BitBtn1, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                             Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(d.BitBtn1, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                             Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
  };
  if (whileWriting) {
    busy_->onWritingStart = post;
    busy_->onWritingEnd = [&] { reachedInTime = reached(); };
  } else {
    busy_->onReadingStart = post;
    busy_->onReadingEnd = [&] { reachedInTime = reached(); };
  }
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(d));
  QCOMPARE(reachedInTime, 1);
  // The run went on to its end and wrote the whole document.
  const std::string doc = ptg::uitest::readFile(many.outPath("ptgszlah.xml"));
  QVERIFY(doc.ends_with("</nyomtatvanyok>\r\n"));
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Information);
  QTRY_VERIFY(!d.isVisible());
  QCOMPARE(d.result(), int(QDialog::Rejected));
  QCOMPARE(reached(), 1);
}

void TestExportDialog::failedExportIsReportedAndTheDialogGoesOn() {
  auto d = open();
  QVERIFY(d);
  d->ed_export_helye->setText(db_->outFolder() + QStringLiteral("no/such/folder/"));
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(*d));
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  // The I/O table's text first, then the folder and the reason (in Hungarian).
  QVERIFY2(seen[0].text.startsWith(QStringLiteral("Invalid filename. A(z) ") + db_->outFolder() +
                                   QStringLiteral("no/such/folder/ mappa nem hozható létre")),
           qPrintable(seen[0].text));
  QVERIFY2(seen[0].text.endsWith(QStringLiteral(": nincs ilyen fájl vagy mappa.")), qPrintable(seen[0].text));
  QCOMPARE(seen[0].caption, MsgBox::programTitle());
  QCOMPARE(seen[0].parent.data(), d.get());
  QVERIFY(d->isVisible());
  QVERIFY(d->Btn_datum->isEnabled());

  // An end date that names no day stops the export with the date error.
  d->ed_export_helye->setText(db_->outFolder());
  d->edv_datum->setDateText(QStringLiteral("2016.02.30"));
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(*d));
  const auto second = boxes_->take();
  QCOMPARE(second.size(), 1);
  QCOMPARE(second[0].text, QStringLiteral("'2016.02.30' is not a valid date."));

  // And the next export with good choices succeeds.
  d->edv_datum->setDateText(QStringLiteral("2016.02.29"));
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(*d));
  const auto third = boxes_->take();
  QCOMPARE(third.size(), 1);
  QCOMPARE(third[0].kind, MsgBox::Kind::Information);
}

// While an export runs (on a thread of its own), the dialog's inputs are
// disabled, visibly: a click into an address field gives it no focus and
// what is typed goes into no field. "Kilépés" stays live. Afterwards the
// fields take typing again, and the next export uses what was typed.
void TestExportDialog::inputsAreLockedDuringARun() {
  auto d = open();
  QVERIFY(d);
  d->ed_export_helye->setText(db_->outFolder());
  const QString contact = d->DBEdit24->text();
  const QString file = d->Ed_xls_helye->text();
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(d->exportRunning());
  for (QWidget* w : std::initializer_list<QWidget*>{d->Btn_datum, d->edk_datum, d->edv_datum, d->honapok, d->fizmod,
                                                    d->Ed_xls_helye, d->ed_export_helye, d->DBEdit24, d->DBEdit25,
                                                    d->DBEdit11, d->DBEdit23, d->DBGrid1, d->DBNavigator1,
                                                    d->DBNavigator2})
    QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
  QVERIFY(d->BitBtn1->isEnabled());
  QTest::mouseClick(d->DBEdit24, Qt::LeftButton);
  QVERIFY(!d->DBEdit24->hasFocus());
  QWidget* typedInto = QApplication::focusWidget() ? QApplication::focusWidget() : d.get();
  QTest::keyClicks(typedInto, QStringLiteral(" XYZ"));
  QTest::mouseClick(d->Ed_xls_helye, Qt::LeftButton);
  QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : d.get(), QStringLiteral("abc"));
  QVERIFY(ptg::uitest::waitForExport(*d));
  QCOMPARE(boxes_->take().size(), 1);
  QCOMPARE(d->DBEdit24->text(), contact);
  QCOMPARE(d->Ed_xls_helye->text(), file);
  for (QWidget* w : std::initializer_list<QWidget*>{d->Btn_datum, d->Ed_xls_helye, d->DBEdit24, d->DBGrid1})
    QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));

  // After the run the field takes the typing, and the export uses it.
  QTest::mouseClick(d->DBEdit24, Qt::LeftButton);
  QTRY_VERIFY(d->DBEdit24->hasFocus());
  QTest::keyClick(d->DBEdit24, Qt::Key_End);
  QTest::keyClicks(d->DBEdit24, QStringLiteral(" XYZ"));
  QCOMPARE(d->DBEdit24->text(), contact + QStringLiteral(" XYZ"));
  d->Ed_xls_helye->setText(QStringLiteral("typed.xml"));
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(*d));
  QCOMPARE(boxes_->take().size(), 1);
  const std::string doc = ptg::uitest::readFile(db_->outPath("typed.xml"));
  const std::string expected = "<mezo eazon=\"0A0001C027A\">" + (contact + QStringLiteral(" XYZ")).toStdString() + "</mezo>";
  QVERIFY2(doc.find(expected) != std::string::npos, expected.c_str());
}

QTEST_MAIN(TestExportDialog)
#include "tst_export_dialog.moc"
