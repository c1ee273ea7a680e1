// The help window: the user guide compiled into the program, shown by F1 in
// every window and by the "Súgó" buttons; one window for the program, not
// modal, and usable beside the modal export dialog and summary window.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "ui/DateEdit.h"
#include "ui/UiCommon.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui/Uosszesito.h"
#include "ui/Usugo.h"
#include "ui_test_support.h"

using ptg::ui::MsgBox;
using ptg::ui::TFfooldal;
using ptg::ui::Tfnav_ptgszlah_export;
using ptg::ui::Tsugo;

namespace {

QString guideFile() {
  QFile f(QStringLiteral(PTGSZLAH_GUIDE_FILE));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Presses F1 in `window` as the user does: the key goes to the window
// through the window system, to its focused widget.
void pressF1(QWidget* window) {
  QVERIFY(window->windowHandle());
  QTest::keyClick(window->windowHandle(), Qt::Key_F1);
}

// The help window is shown with the guide, and takes the keyboard: Page Down
// scrolls it (a window blocked by a modal one would not get the key).
void checkHelpShownAndUsable(const char* where) {
  Tsugo* help = Tsugo::current();
  QVERIFY2(help, where);
  QVERIFY2(help->isVisible(), where);
  QCOMPARE(help->windowTitle(), QStringLiteral("Súgó"));
  QVERIFY(!help->isModal());
  const QString shown = help->szoveg->toPlainText();
  for (const QString& part : {QStringLiteral("PTGSZLAH adatfeladás – felhasználói útmutató"),
                              QStringLiteral("Az adatfeladás elkészítése lépésről lépésre"),
                              QStringLiteral("Hibaüzenetek és teendők"), QStringLiteral("Ismétlődő számlaszám")})
    QVERIFY2(shown.contains(part), qPrintable(QString::fromLatin1(where) + QStringLiteral(": no ") + part));
  QVERIFY2(QTest::qWaitForWindowExposed(help), where);
  QScrollBar* bar = help->szoveg->verticalScrollBar();
  QVERIFY2(bar->maximum() > 0, where);
  bar->setValue(0);
  QTest::keyClick(help->windowHandle(), Qt::Key_PageDown);
  QVERIFY2(bar->value() > 0, qPrintable(QString::fromLatin1(where) + QStringLiteral(": the help window takes no key")));
}

int helpWindows() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<Tsugo*>(w)) ++n;
  return n;
}

ptg::ExportSummary smallSummary() {
  ptg::ExportSummary s;
  s.document = "/srv/nav_export/ptgszlah201603.xml";
  s.written = true;
  s.from = "2016.03.01";
  s.to = "2016.03.31";
  s.payment = "Nem érdekes";
  s.invoices = {{"mszkifej.dbf", 3}};
  s.rows = s.pages = s.days = 3;
  s.grossTotal = 12700;
  s.grossByMonth = {{"2016.03", 12700}};
  return s;
}

}  // namespace

class TestHelpWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void theGuideIsCompiledIn();
  void f1InTheMainWindow();
  void f1InTheExportDialogLeavesTheDialogModal();
  void f1InTheBusyWindow();
  void f1InTheSummaryWindowOverTheDialog();
  void theButtons();
  void helpLeftOpenStaysUsableUnderADialog();
  void oneWindowForTheProgram();
  void besideRect_data();
  void besideRect();

 private:
  std::unique_ptr<ptg::uitest::DemoDb> db_;
  std::unique_ptr<ptg::ui::Tdolgozom> busy_;
};

void TestHelpWindow::initTestCase() {
  db_ = std::make_unique<ptg::uitest::DemoDb>(ptg::uitest::demoOptions(2016, 3, 0));
  QVERIFY(db_->ok());
  QApplication::setQuitOnLastWindowClosed(false);
  Tsugo::installHelpKey();
}

void TestHelpWindow::init() {
  ptg::ui::Clock::setToday(QDate(2016, 6, 15));
  busy_ = std::make_unique<ptg::ui::Tdolgozom>();
  ptg::ui::dolgozom = busy_.get();
  MsgBox::setRecording(true);
}

void TestHelpWindow::cleanup() {
  MsgBox::setRecording(false);
  if (Tsugo* help = Tsugo::current()) help->close();
  ptg::ui::dolgozom = nullptr;
  busy_.reset();
  ptg::ui::Clock::setToday(QDate());
}

// The program carries the repository's guide, whole.
void TestHelpWindow::theGuideIsCompiledIn() {
  const QString guide = guideFile();
  QVERIFY(guide.size() > 1000);
  QCOMPARE(Tsugo::guideText(), guide);
}

void TestHelpWindow::f1InTheMainWindow() {
  TFfooldal w;
  QVERIFY(ptg::uitest::showActive(&w));
  QVERIFY(!Tsugo::current() || !Tsugo::current()->isVisible());
  pressF1(&w);
  checkHelpShownAndUsable("main window");
  // Not modal: the main window still takes the keyboard.
  QVERIFY(!QApplication::activeModalWidget());
  // With PTGSZLAH_SCREENSHOTS naming a folder, its picture is saved there.
  if (const QString folder = qEnvironmentVariable("PTGSZLAH_SCREENSHOTS"); !folder.isEmpty()) {
    QDir().mkpath(folder);
    Tsugo::current()->szoveg->verticalScrollBar()->setValue(0);
    Tsugo::current()->grab().save(folder + QStringLiteral("/sugo-x") +
                                  qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")) + QStringLiteral(".png"));
  }
}

// F1 in the modal export dialog shows the help window beside it; the dialog
// stays the modal window and goes on working.
void TestHelpWindow::f1InTheExportDialogLeavesTheDialogModal() {
  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QVERIFY(ptg::uitest::showActive(&w));
  bool checked = false;
  QVERIFY(ptg::uitest::openExportDialog(w, [&](Tfnav_ptgszlah_export& d) {
    pressF1(&d);
    checkHelpShownAndUsable("export dialog");
    QCOMPARE(QApplication::activeModalWidget(), &d);
    // The dialog still takes typing.
    QVERIFY(ptg::uitest::showActive(&d));
    ptg::uitest::typeDate(d.edk_datum, QStringLiteral("20160301"));
    QCOMPARE(d.edk_datum->text(), QStringLiteral("2016.03.01"));
    checked = true;
  }));
  QVERIFY(checked);
  // The dialog is gone; the help window is left open and usable.
  checkHelpShownAndUsable("after the export dialog");
}

void TestHelpWindow::f1InTheBusyWindow() {
  busy_->shown();
  QVERIFY(QTest::qWaitForWindowExposed(busy_.get()));
  pressF1(busy_.get());
  checkHelpShownAndUsable("busy window");
  busy_->hidden();
}

// The summary window is modal over the export dialog: F1 there shows a
// usable help window, which stays usable over the dialog once the summary
// window is closed.
void TestHelpWindow::f1InTheSummaryWindowOverTheDialog() {
  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QVERIFY(ptg::uitest::showActive(&w));
  bool summaryChecked = false, dialogChecked = false;
  QVERIFY(ptg::uitest::openExportDialog(w, [&](Tfnav_ptgszlah_export& d) {
    QTimer::singleShot(0, [&] {
      auto* summary = qobject_cast<ptg::ui::Tosszesito*>(QApplication::activeModalWidget());
      if (!summary || !QTest::qWaitForWindowActive(summary)) return;
      pressF1(summary);
      checkHelpShownAndUsable("summary window");
      summaryChecked = true;
      QTest::mouseClick(summary->BtnBezaras, Qt::LeftButton);
    });
    ptg::ui::Tosszesito::showSummary(&d, smallSummary());
    QTest::qWait(50);
    QCOMPARE(QApplication::activeModalWidget(), &d);
    checkHelpShownAndUsable("export dialog after the summary window");
    dialogChecked = true;
  }));
  QVERIFY(summaryChecked);
  QVERIFY(dialogChecked);
}

void TestHelpWindow::theButtons() {
  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QVERIFY(ptg::uitest::showActive(&w));
  QCOMPARE(w.BtnSugo->text(), QStringLiteral("Súgó"));
  QTest::mouseClick(w.BtnSugo, Qt::LeftButton);
  checkHelpShownAndUsable("main window's button");
  Tsugo::current()->close();
  bool checked = false;
  QVERIFY(ptg::uitest::openExportDialog(w, [&](Tfnav_ptgszlah_export& d) {
    QCOMPARE(d.BtnSugo->text(), QStringLiteral("Súgó"));
    QTest::mouseClick(d.BtnSugo, Qt::LeftButton);
    checkHelpShownAndUsable("export dialog's button");
    checked = true;
  }));
  QVERIFY(checked);
}

// The help window opened from the main window stays usable when the modal
// export dialog opens after it, without being asked for again.
void TestHelpWindow::helpLeftOpenStaysUsableUnderADialog() {
  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QVERIFY(ptg::uitest::showActive(&w));
  pressF1(&w);
  checkHelpShownAndUsable("main window");
  bool checked = false;
  QVERIFY(ptg::uitest::openExportDialog(w, [&](Tfnav_ptgszlah_export& d) {
    QCOMPARE(QApplication::activeModalWidget(), &d);
    checkHelpShownAndUsable("export dialog opened after the help window");
    checked = true;
  }));
  QVERIFY(checked);
}

// F1 again, from any window, raises the same window; closed and asked for
// again, it is that window once more.
void TestHelpWindow::oneWindowForTheProgram() {
  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QVERIFY(ptg::uitest::showActive(&w));
  pressF1(&w);
  Tsugo* first = Tsugo::current();
  QVERIFY(first && first->isVisible());
  QVERIFY(ptg::uitest::openExportDialog(w, [&](Tfnav_ptgszlah_export& d) {
    pressF1(&d);
    QCOMPARE(Tsugo::current(), first);
  }));
  pressF1(first);  // F1 in the help window itself
  QCOMPARE(Tsugo::current(), first);
  first->close();
  QVERIFY(!first->isVisible());
  QTest::mouseClick(w.BtnSugo, Qt::LeftButton);
  QCOMPARE(Tsugo::current(), first);
  QVERIFY(first->isVisible());
  QCOMPARE(helpWindows(), 1);
  // Left open, it does not keep the program running.
  QVERIFY(!first->testAttribute(Qt::WA_QuitOnClose));
}

void TestHelpWindow::besideRect_data() {
  QTest::addColumn<QRect>("from");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QRect>("placed");
  const QRect screen(0, 0, 1920, 1080);
  QTest::newRow("room on the right") << QRect(100, 50, 800, 600) << QSize(700, 900) << screen
                                     << QRect(900, 50, 700, 900);
  QTest::newRow("room on the left only") << QRect(1000, 100, 800, 600) << QSize(700, 900) << screen
                                         << QRect(300, 100, 700, 900);
  QTest::newRow("no room either side") << QRect(300, 0, 1400, 1000) << QSize(700, 900) << screen
                                       << QRect(1220, 0, 700, 900);
  QTest::newRow("kept on the screen below") << QRect(100, 600, 800, 400) << QSize(700, 900) << screen
                                            << QRect(900, 180, 700, 900);
  QTest::newRow("larger than the screen") << QRect(100, 100, 300, 300) << QSize(3000, 2000) << screen
                                          << QRect(0, 0, 1920, 1080);
  QTest::newRow("second screen") << QRect(2000, 100, 800, 600) << QSize(700, 900) << QRect(1920, 0, 1920, 1080)
                                 << QRect(2800, 100, 700, 900);
}

void TestHelpWindow::besideRect() {
  QFETCH(QRect, from);
  QFETCH(QSize, size);
  QFETCH(QRect, screen);
  QFETCH(QRect, placed);
  const QRect r = Tsugo::besideRect(from, size, screen);
  QCOMPARE(r, placed);
  QVERIFY(screen.contains(r));
}

QTEST_MAIN(TestHelpWindow)
#include "tst_help_window.moc"
