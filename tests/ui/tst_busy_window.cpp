// The busy window: its look, the progress text that names the table and the
// invoice being copied, its showing and hiding around each source table (and
// staying shown after an error), its close box, and a copy of many invoices.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <memory>

#include "data/dbf.h"
#include "data/tables.h"
#include "ui/DateEdit.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui_test_support.h"

using ptg::ui::MsgBox;
using ptg::ui::Tdolgozom;
using ptg::ui::Tfnav_ptgszlah_export;
using ptg::uitest::DemoDb;

namespace {

// Records what the window is told and how it stands at each step.
class Probe : public Tdolgozom {
 public:
  QStringList steps;
  void shown() override {
    Tdolgozom::shown();
    steps << QStringLiteral("shown %1").arg(isVisible());
  }
  void progress(std::string_view table, std::string_view kod) override {
    Tdolgozom::progress(table, kod);
    steps << QStringLiteral("%1 visible=%2").arg(progressText()).arg(isVisible());
  }
  void hidden() override {
    Tdolgozom::hidden();
    steps << QStringLiteral("hidden %1").arg(isVisible());
  }
};

// Records how the run goes while the filter reads and while the document is
// written: what the window shows, whether it is shown, and whether events
// posted at the start of each step were handled before the step ended.
class PhaseProbe : public Tdolgozom {
 public:
  QStringList steps;
  QStringList countTexts;  // hol_tart's text as set at each step (painted at most about 30 times a second)
  bool eventsRan = false;
  void reading(std::string_view table, uint64_t recno, uint64_t total) override {
    Tdolgozom::reading(table, recno, total);
    note(recno == 0, recno == total, QStringLiteral("reading %1").arg(QString::fromUtf8(table)));
  }
  void writing(std::string_view document, uint64_t rows, uint64_t total) override {
    Tdolgozom::writing(document, rows, total);
    note(rows == 0, rows == total, QStringLiteral("writing %1").arg(QString::fromUtf8(document)));
  }
  void written() override {
    Tdolgozom::written();
    steps << QStringLiteral("written visible=%1").arg(isVisible());
  }

 private:
  void note(bool start, bool end, const QString& what) {
    countTexts << countText();
    if (start) {
      eventsRan = false;
      QMetaObject::invokeMethod(this, [this] { eventsRan = true; }, Qt::QueuedConnection);
      steps << what + QStringLiteral(" start visible=%1").arg(isVisible());
    }
    if (end) {
      steps << what + QStringLiteral(" end visible=%1 events=%2").arg(isVisible()).arg(eventsRan);
    }
  }
};

// Whether the window's own pixels, as the window system holds them (not as
// a fresh rendering would give them), show the light yellow background and
// dark text where `label` stands.
bool paintedOnScreen(QWidget* window, QLabel* label, QString* why) {
  const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
  if (shot.isNull()) {
    *why = QStringLiteral("nothing to grab");
    return false;
  }
  const qreal dpr = shot.width() / qreal(window->width());
  const QRect r(label->mapTo(window, QPoint(0, 0)) * dpr, label->size() * dpr);
  int yellow = 0, ink = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 240 && c.green() > 240 && c.blue() > 100 && c.blue() < 160) ++yellow;
      if (r.contains(x, y) && qGray(c.rgb()) < 100) ++ink;
    }
  *why = QStringLiteral("%1 yellow pixels of %2, %3 dark pixels in %4")
             .arg(yellow).arg(shot.width() * shot.height()).arg(ink).arg(label->objectName());
  return yellow > shot.width() * shot.height() / 2 && ink > 10;
}

// The codes of a source table's live invoices in ascending order.
QStringList invoiceCodes(const std::filesystem::path& folder, std::string_view file) {
  ptg::DbfTable t;
  ptg::TableOptions o;
  o.readOnly = true;
  t.open(ptg::findTableFile(folder, file), o);
  t.setOrder("KOD");
  QStringList codes;
  for (t.first(); !t.eof(); t.next()) codes << QString::fromStdString(t.getString("KOD"));
  return codes;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

class TestBusyWindow : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void looks();
  void threeRecordTable();
  void errorLeavesTheWindowShown();
  void closeBoxOnlyHides();
  void manyInvoicesRepaintSeldomAndEndOnTheLastText();
  void paintedFromTheFirstMoment();
  void showsTheReadingAndTheWritingAndLetsEventsRun();
  void countTexts();
  void closedWhileTheDocumentIsWrittenStaysClosed();

 private:
  std::unique_ptr<Probe> busy_;
  std::unique_ptr<ptg::uitest::RecordedBoxes> boxes_;
};

void TestBusyWindow::init() {
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  busy_ = std::make_unique<Probe>();
  ptg::ui::dolgozom = busy_.get();
  boxes_ = std::make_unique<ptg::uitest::RecordedBoxes>();
}

void TestBusyWindow::cleanup() {
  boxes_.reset();
  ptg::ui::dolgozom = nullptr;
  busy_.reset();
}

void TestBusyWindow::looks() {
  Tdolgozom w;
  QVERIFY(w.isHidden());  // made hidden at start
  QCOMPARE(w.windowTitle(), QStringLiteral("Várakozás"));
  QCOMPARE(w.palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x80));
  QVERIFY(w.autoFillBackground());
  QCOMPARE(w.Label1->text(), QStringLiteral("Az adatok feldolgozása"));
  QCOMPARE(w.Label2->text(), QStringLiteral("folyamatban. "));
  QCOMPARE(w.Label1->font().pixelSize(), 16);
  QCOMPARE(w.Label2->font().pixelSize(), 16);
  QCOMPARE(w.mitcsinalok->text(), QStringLiteral("mitcsinalok"));
  QCOMPARE(w.mitcsinalok->font().pixelSize(), 13);
  QVERIFY(!w.mitcsinalok->autoFillBackground());  // transparent
  QCOMPARE(w.RxClock1->palette().color(QPalette::Window), QColor(0xB3, 0xFF, 0xB3));
  QCOMPARE(w.RxClock1->font().pixelSize(), 13);
  w.shown();
  QVERIFY(w.isVisible());
  QVERIFY(!w.isModal());
  QVERIFY(!(w.windowFlags() & Qt::WindowStaysOnTopHint));
  // The clock shows the time of day with seconds.
  QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(w.RxClock1->text()).hasMatch());
}

void TestBusyWindow::threeRecordTable() {
  DemoDb db(ptg::uitest::demoOptions(2016, 3, 0));
  QVERIFY(db.ok());
  const QStringList codes = invoiceCodes(db.folder(), ptg::tablefile::kMszkifej);
  QCOMPARE(codes.size(), 3);

  Tfnav_ptgszlah_export d(db.folder());
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(db.outFolder());
  QCOMPARE(busy_->mitcsinalok->text(), QStringLiteral("mitcsinalok"));
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(d));

  // Shown before each source table; the export runs on a thread of its own
  // and tells the invoices copied about 30 times a second, the first one
  // and the table's last one always, in the order copied (that every record
  // is told before it reaches the work table is the core's own promise);
  // hidden after each table; the empty second table leaves the text alone.
  QVERIFY2(busy_->steps.size() >= 6, qPrintable(busy_->steps.join(u'\n')));
  QCOMPARE(busy_->steps.first(), QStringLiteral("shown 1"));
  const QStringList told = busy_->steps.mid(1, busy_->steps.size() - 4);
  QCOMPARE(told.first(), QStringLiteral("mszkifej.dbf %1 visible=1").arg(codes[0]));
  QCOMPARE(told.last(), QStringLiteral("mszkifej.dbf %1 visible=1").arg(codes[2]));
  qsizetype next = 0;
  for (const QString& step : told) {
    while (next < codes.size() && step != QStringLiteral("mszkifej.dbf %1 visible=1").arg(codes[next])) ++next;
    QVERIFY2(next < codes.size(), qPrintable(busy_->steps.join(u'\n')));
    ++next;
  }
  QCOMPARE(busy_->steps.mid(busy_->steps.size() - 3),
           (QStringList{QStringLiteral("hidden 0"), QStringLiteral("shown 1"), QStringLiteral("hidden 0")}));
  QVERIFY(!busy_->isVisible());
  QCOMPARE(busy_->mitcsinalok->text(), QStringLiteral("mszkifej.dbf ") + codes[2]);
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Information);
}

void TestBusyWindow::errorLeavesTheWindowShown() {
  DemoDb db(ptg::uitest::demoOptions(2016, 3, 2));
  QVERIFY(db.ok());
  const QStringList codes = invoiceCodes(db.folder(), ptg::tablefile::kMszkifej);
  const std::filesystem::path valuta = ptg::findTableFile(db.folder(), ptg::tablefile::kMszkifejValuta);
  const std::filesystem::path aside = db.folder() / "valuta.aside";
  std::filesystem::rename(valuta, aside);

  Tfnav_ptgszlah_export d(db.folder());
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(db.outFolder());
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(d));

  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QVERIFY2(seen[0].text.contains(QStringLiteral("mszkifej_valuta.dbf"), Qt::CaseInsensitive),
           qPrintable(seen[0].text));
  QVERIFY(seen[0].text.endsWith(u'.'));
  // The hide step never ran: the window stays with the last record reached.
  QCOMPARE(busy_->steps.last(), QStringLiteral("shown 1"));
  QVERIFY(busy_->isVisible());
  QTRY_COMPARE(busy_->mitcsinalok->text(), QStringLiteral("mszkifej.dbf ") + codes.last());
  QVERIFY(d.Btn_datum->isEnabled());

  // A later export that finishes hides it.
  std::filesystem::rename(aside, valuta);
  busy_->steps.clear();
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(d));
  QCOMPARE(busy_->steps.last(), QStringLiteral("hidden 0"));
  QVERIFY(!busy_->isVisible());
  QCOMPARE(boxes_->take().size(), 1);
}

void TestBusyWindow::closeBoxOnlyHides() {
  QPointer<Tdolgozom> w = busy_.get();
  w->shown();
  w->progress("mszkifej.dbf", "A0001");
  QVERIFY(w->isVisible());
  QVERIFY(w->close());
  QApplication::processEvents();
  QVERIFY(!w.isNull());
  QVERIFY(!w->isVisible());
  QVERIFY(!w->testAttribute(Qt::WA_QuitOnClose));  // closing it never ends the program
  // The next copy shows it again, with the text it kept.
  w->shown();
  QVERIFY(w->isVisible());
  QCOMPARE(w->mitcsinalok->text(), QStringLiteral("mszkifej.dbf A0001"));
}

void TestBusyWindow::manyInvoicesRepaintSeldomAndEndOnTheLastText() {
  Tdolgozom& w = *busy_;
  PaintCounter counter;
  w.mitcsinalok->installEventFilter(&counter);
  w.shown();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QApplication::processEvents();
  counter.paints = 0;

  const int n = 20000;
  QElapsedTimer clock;
  clock.start();
  for (int k = 1; k <= n; ++k) {
    w.progress("mszkifej_valuta.dbf", QStringLiteral("V%1").arg(k, 6, 10, QLatin1Char('0')).toStdString());
    QApplication::processEvents();
  }
  const qint64 elapsed = clock.elapsed();
  // At most one repaint per interval (and one for the first record), however
  // many invoices go by.
  QVERIFY2(counter.paints <= elapsed / Tdolgozom::kIntervalMs + 3,
           qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(elapsed)));
  QVERIFY(counter.paints >= 1);

  // The last invoice's text reaches the label once events are handled, even
  // when the copy stops without the hide step ...
  QCOMPARE(w.progressText(), QStringLiteral("mszkifej_valuta.dbf V020000"));
  QTRY_COMPARE(w.mitcsinalok->text(), QStringLiteral("mszkifej_valuta.dbf V020000"));
  // ... and at once with it.
  w.progress("mszkifej_valuta.dbf", "V020001");
  w.hidden();
  QCOMPARE(w.mitcsinalok->text(), QStringLiteral("mszkifej_valuta.dbf V020001"));
}

// Shown, the window is painted within 100 ms, as this thread's events run
// (the export runs on a thread of its own): the filter may read for seconds
// before the first record is copied.
void TestBusyWindow::paintedFromTheFirstMoment() {
  Tdolgozom& w = *busy_;
  w.shown();
  QString why;
  QTRY_VERIFY2_WITH_TIMEOUT(paintedOnScreen(&w, w.Label1, &why), qPrintable(why), 100);
  QVERIFY2(paintedOnScreen(&w, w.mitcsinalok, &why), qPrintable(why));
  w.hidden();
  // Shown again for the document: painted at once with its text.
  w.writing("ptgszlah.xml", 0, 1000);
  QVERIFY(w.isVisible());
  QCOMPARE(w.hol_tart->text(), Tdolgozom::writingText(QStringLiteral("ptgszlah.xml"), 0, 1000));
  QTRY_VERIFY2_WITH_TIMEOUT(paintedOnScreen(&w, w.hol_tart, &why), qPrintable(why), 100);
  w.written();
  QVERIFY(!w.isVisible());
}

// An export whose period matches few of many invoices: while the filter
// passes over the others, and while the document's rows are written, the
// window is shown, tells how far the run has come and lets events run.
void TestBusyWindow::showsTheReadingAndTheWritingAndLetsEventsRun() {
  ptg::demo::Options o = ptg::uitest::demoOptions(2016, 9000, 0);
  DemoDb db(o);
  QVERIFY(db.ok());
  PhaseProbe probe;
  ptg::ui::dolgozom = &probe;
  {
    Tfnav_ptgszlah_export d(db.folder());
    QVERIFY(ptg::uitest::showActive(&d));
    d.ed_export_helye->setText(db.outFolder());
    // Two months: about a sixth of the invoices, more than 256 rows.
    d.edk_datum->setDateText(QStringLiteral("2016.05.01"));
    d.edv_datum->setDateText(QStringLiteral("2016.06.30"));
    QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
    QVERIFY(ptg::uitest::waitForExport(d));
    const auto seen = boxes_->take();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].kind, MsgBox::Kind::Information);
  }
  ptg::ui::dolgozom = busy_.get();
  const QStringList expected = {
      QStringLiteral("reading mszkifej.dbf start visible=1"),
      QStringLiteral("reading mszkifej.dbf end visible=1 events=1"),
      // An empty table: read as soon as opened (0 of 0 records, twice).
      QStringLiteral("reading mszkifej_valuta.dbf start visible=1"),
      QStringLiteral("reading mszkifej_valuta.dbf end visible=1 events=0"),
      QStringLiteral("reading mszkifej_valuta.dbf start visible=1"),
      QStringLiteral("reading mszkifej_valuta.dbf end visible=1 events=0"),
      QStringLiteral("writing ptgszlah.xml start visible=1"),
      QStringLiteral("writing ptgszlah.xml end visible=1 events=1"),
      QStringLiteral("written visible=0"),
  };
  QVERIFY2(probe.steps == expected, qPrintable(probe.steps.join(u'\n')));
  // The counts: records read by the filter before the first record was
  // copied, rows written.
  const QRegularExpression readingCount(QStringLiteral("^mszkifej\\.dbf: (\\d+)\\x{a0}(\\d+) / 9\\x{a0}\\d+ rekord átnézve$"));
  const QRegularExpression writingCount(QStringLiteral("^ptgszlah\\.xml: [\\d\\x{a0}]+ / [\\d\\x{a0}]+ sor kiírva$"));
  int midReading = 0, writingSeen = 0;
  for (const QString& t : probe.countTexts) {
    const auto m = readingCount.match(t);
    if (m.hasMatch() && (m.captured(1) + m.captured(2)).toInt() < 9000) ++midReading;
    if (writingCount.match(t).hasMatch()) ++writingSeen;
  }
  QVERIFY2(midReading >= 1, qPrintable(probe.countTexts.join(u'|')));
  QVERIFY2(writingSeen >= 2, qPrintable(probe.countTexts.join(u'|')));
  // The last count stays painted.
  QCOMPARE(probe.hol_tart->text(), probe.countTexts.last());
  QVERIFY(probe.countTexts.last().startsWith(QStringLiteral("ptgszlah.xml: 1\u00a0")));
}

void TestBusyWindow::countTexts() {
  QCOMPARE(Tdolgozom::readingText(QStringLiteral("mszkifej.dbf"), 4096, 12000000),
           QStringLiteral("mszkifej.dbf: 4\u00a0096 / 12\u00a0000\u00a0000 rekord átnézve"));
  QCOMPARE(Tdolgozom::writingText(QStringLiteral("ptgszlah.xml"), 0, 999), QStringLiteral("ptgszlah.xml: 0 / 999 sor kiírva"));
  QCOMPARE(Tdolgozom::writingText(QStringLiteral("a.xml"), 1000, 100000), QStringLiteral("a.xml: 1\u00a0000 / 100\u00a0000 sor kiírva"));
}

void TestBusyWindow::closedWhileTheDocumentIsWrittenStaysClosed() {
  Tdolgozom& w = *busy_;
  w.writing("ptgszlah.xml", 0, 1000);
  QVERIFY(w.isVisible());
  QVERIFY(w.close());
  w.writing("ptgszlah.xml", 256, 1000);
  QApplication::processEvents();
  QVERIFY(!w.isVisible());
  w.writing("ptgszlah.xml", 1000, 1000);
  w.written();
  QVERIFY(!w.isVisible());
  QCOMPARE(w.hol_tart->text(), Tdolgozom::writingText(QStringLiteral("ptgszlah.xml"), 1000, 1000));
  // The next document shows it again.
  w.writing("ptgszlah.xml", 0, 10);
  QVERIFY(w.isVisible());
  w.written();
}

QTEST_MAIN(TestBusyWindow)
#include "tst_busy_window.moc"
