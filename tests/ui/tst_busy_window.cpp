// The busy window: its look, the progress text that names the table and the
// invoice being copied, its showing and hiding around each source table (and
// staying shown after an error), its close box, and a copy of many invoices.

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <memory>

#include "data/dbf.h"
#include "data/tables.h"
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
  Tfnav_ptgszlah_export* dialog = nullptr;
  QStringList steps;
  void shown() override {
    Tdolgozom::shown();
    steps << QStringLiteral("shown %1").arg(isVisible());
  }
  void progress(std::string_view table, std::string_view kod) override {
    // How many rows the work table holds before this record is appended.
    const uint32_t rows = dialog ? dialog->exporter().tbizfej().liveCount() : 0;
    Tdolgozom::progress(table, kod);
    steps << QStringLiteral("%1 rows=%2 visible=%3").arg(progressText()).arg(rows).arg(isVisible());
  }
  void hidden() override {
    Tdolgozom::hidden();
    steps << QStringLiteral("hidden %1").arg(isVisible());
  }
};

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
  busy_->dialog = &d;
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(db.outFolder());
  QCOMPARE(busy_->mitcsinalok->text(), QStringLiteral("mitcsinalok"));
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);

  // Shown before each source table, the text set once per record before the
  // record reaches the work table, hidden after each table; the empty second
  // table leaves the text alone.
  const QStringList expected = {
      QStringLiteral("shown 1"),
      QStringLiteral("mszkifej.dbf %1 rows=0 visible=1").arg(codes[0]),
      QStringLiteral("mszkifej.dbf %1 rows=1 visible=1").arg(codes[1]),
      QStringLiteral("mszkifej.dbf %1 rows=2 visible=1").arg(codes[2]),
      QStringLiteral("hidden 0"),
      QStringLiteral("shown 1"),
      QStringLiteral("hidden 0"),
  };
  QCOMPARE(busy_->steps, expected);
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
  busy_->dialog = &d;
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(db.outFolder());
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);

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
    w.processEvents();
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

QTEST_MAIN(TestBusyWindow)
#include "tst_busy_window.moc"
