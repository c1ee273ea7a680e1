// The windows that an export shows, as the screen shows them: the busy
// window grabbed from the screen (the display server's pixels, not a fresh
// rendering of the widget) again and again while an export of a million
// invoices runs, and the completion box once it is shown. Meant for a real
// display (CTest runs it on the xcb platform under Xvfb with a window
// manager, and under Wine on Windows' own platform); it passes offscreen too.
//
// PTGSZLAH_BUSY_INVOICES sets the number of invoices (1,000,000 unless set);
// with PTGSZLAH_SCREEN_WATCHED set the test grabs nothing itself and only
// keeps the pace: tests/ui/screen_watch.py then looks at the screen from
// another process (a grab from inside makes the program send its drawing
// to the display server, and so could hide a window left unpainted);
// PTGSZLAH_SCREENSHOTS names a folder for a grab of the whole screen taken
// mid-run ("busy-midrun.png") and of the completion box ("completion.png").

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QScreen>
#include <QHash>
#include <QSet>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "ui/MsgBox.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui/Uosszesito.h"
#include "ui_test_support.h"

using ptg::ui::MsgBox;
using ptg::ui::Tdolgozom;
using ptg::ui::Tfnav_ptgszlah_export;
using ptg::uitest::DemoDb;

namespace {

// What one grab of the screen showed of the busy window.
struct Grab {
  qint64 atMs = 0;         // since the button was pressed
  qint64 shownForMs = -1;  // since the window was last shown; -1: hidden
  QString clockText;       // the clock's text when grabbed
  QString progress, count; // the labels' texts when grabbed
  bool savedScreen = false; // this grab also saved the whole screen (slow)
  QImage window;           // the window's inside, as the screen holds it
  QRect clock, lines;      // in `window`: the clock, and the progress and count lines
};

// The share of `image`'s pixels in `r` that are the busy window's yellow,
// and the pixels there dark enough to be text.
void measure(const QImage& image, const QRect& r, double* yellowShare, int* ink) {
  int yellow = 0, dark = 0, all = 0;
  const QRect in = r.intersected(image.rect());
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      ++all;
      if (c.red() > 240 && c.green() > 240 && c.blue() > 100 && c.blue() < 160) ++yellow;
      if (qGray(c.rgb()) < 100) ++dark;
    }
  *yellowShare = all ? double(yellow) / all : 0;
  *ink = dark;
}

// The window's inside as the screen shows it now.
QImage grabFromScreen(QWidget* w) {
  QScreen* screen = w->screen();
  const QPoint at = w->mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft();
  return screen->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

QRect rectIn(QWidget* window, QWidget* child, qreal dpr) {
  return QRect(child->mapTo(window, QPoint(0, 0)) * dpr, child->size() * dpr);
}

// Whether screen_watch.py looks at the screen from outside.
bool watched() { return qEnvironmentVariableIsSet("PTGSZLAH_SCREEN_WATCHED"); }

void saveScreen(QScreen* screen, const QString& name) {
  const QString dir = qEnvironmentVariable("PTGSZLAH_SCREENSHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  screen->grabWindow(0).save(dir + u'/' + name);
}

}  // namespace

class TestBusyScreen : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void busyWindowIsDrawnThroughTheRun();
  void completionBoxIsDrawn();

 private:
  std::unique_ptr<DemoDb> db_;
  std::unique_ptr<Tdolgozom> busy_;
};

void TestBusyScreen::initTestCase() {
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  const int invoices = qEnvironmentVariableIsSet("PTGSZLAH_BUSY_INVOICES")
                           ? qEnvironmentVariableIntValue("PTGSZLAH_BUSY_INVOICES")
                           : 1000000;
  db_ = std::make_unique<DemoDb>(ptg::uitest::demoOptions(2016, invoices, 20));
  QVERIFY(db_->ok());
  busy_ = std::make_unique<Tdolgozom>();
  ptg::ui::dolgozom = busy_.get();
}

void TestBusyScreen::cleanupTestCase() {
  ptg::ui::dolgozom = nullptr;
  busy_.reset();
  db_.reset();
}

void TestBusyScreen::busyWindowIsDrawnThroughTheRun() {
  ptg::uitest::RecordedBoxes boxes;
  Tfnav_ptgszlah_export d(db_->folder());
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(db_->outFolder());

  // When the busy window was last shown.
  QElapsedTimer sinceShown;
  struct ShowWatch : QObject {
    QElapsedTimer* t;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Show) t->start();
      return false;
    }
  } watch;
  watch.t = &sinceShown;
  busy_->installEventFilter(&watch);

  QList<Grab> grabs;
  QElapsedTimer run;
  bool midRunSaved = false;
  QTimer ticker;
  ticker.setInterval(40);
  connect(&ticker, &QTimer::timeout, [&] {
    Grab g;
    g.atMs = run.elapsed();
    g.clockText = busy_->RxClock1->text();
    if (busy_->isVisible() && sinceShown.isValid()) {
      g.shownForMs = sinceShown.elapsed();
      g.progress = busy_->mitcsinalok->text();
      g.count = busy_->hol_tart->text();
      if (watched()) return void(grabs << g);
      g.window = grabFromScreen(busy_.get());
      const qreal dpr = g.window.width() / qreal(busy_->width());
      g.clock = rectIn(busy_.get(), busy_->RxClock1, dpr);
      g.lines = rectIn(busy_.get(), busy_->mitcsinalok, dpr).united(rectIn(busy_.get(), busy_->hol_tart, dpr));
      if (!midRunSaved && g.progress != QStringLiteral("mitcsinalok")) {
        saveScreen(busy_->screen(), QStringLiteral("busy-midrun.png"));
        midRunSaved = g.savedScreen = true;
      }
    }
    grabs << g;
  });

  // The press comes late in a second, so that the run shows two seconds of
  // the clock even when it is quick.
  // (0.3 to 0.4 s before the clock turns: the window has been shown for a
  // while by then.)
  QElapsedTimer waiting;
  waiting.start();
  while (QTime::currentTime().msec() < 600 || QTime::currentTime().msec() > 700) {
    QVERIFY(waiting.elapsed() < 5000);
    QTest::qWait(1);
  }
  run.start();
  ticker.start();
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(d, 600000));
  ticker.stop();
  const qint64 runMs = run.elapsed();
  busy_->removeEventFilter(&watch);
  const auto seen = boxes.take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Information);

  // This thread stayed in its event loop: the grabs came at the timer's pace
  // (at least 5 a second) all through the run while the busy window showed.
  QVERIFY2(grabs.size() >= 3, qPrintable(QStringLiteral("%1 grabs in %2 ms").arg(grabs.size()).arg(runMs)));
  // (Gaps while the window is hidden on both sides, as after the run while
  // the completion is reported, are not the busy window's.)
  qint64 longestGap = 0;
  QString around;
  for (qsizetype k = 1; k < grabs.size(); ++k) {
    if (grabs[k - 1].shownForMs < 0 && grabs[k].shownForMs < 0) continue;
    if (grabs[k - 1].savedScreen) continue;  // the test's own slow step
    if (grabs[k].atMs - grabs[k - 1].atMs <= longestGap) continue;
    longestGap = grabs[k].atMs - grabs[k - 1].atMs;
    around = QStringLiteral("from %1 ms (%2 | %3) to %4 ms (%5 | %6)")
                 .arg(grabs[k - 1].atMs).arg(grabs[k - 1].progress, grabs[k - 1].count)
                 .arg(grabs[k].atMs).arg(grabs[k].progress, grabs[k].count);
  }
  QVERIFY2(longestGap <= 200, qPrintable(QStringLiteral("a gap of %1 ms between two grabs, %2; run %3 ms, %4 grabs")
                                             .arg(longestGap).arg(around).arg(runMs).arg(grabs.size())));

  if (watched()) return;  // the pixels are looked at from outside

  // Every grab of the window shown for 100 ms or more shows it drawn: its
  // yellow, the clock's digits and the progress lines' text.
  int drawn = 0;
  QSet<QString> phases, progressTexts;
  for (const Grab& g : grabs) {
    if (g.shownForMs < 100 || g.window.isNull()) continue;
    double yellow = 0;
    int ink = 0, clockInk = 0;
    double ignore = 0;
    measure(g.window, g.window.rect(), &yellow, &ink);
    measure(g.window, g.clock, &ignore, &clockInk);
    QVERIFY2(yellow > 0.5 && ink > 50 && clockInk > 10,
             qPrintable(QStringLiteral("at %1 ms (shown for %2 ms): %3 % yellow, %4 dark pixels, %5 in the clock")
                            .arg(g.atMs).arg(g.shownForMs).arg(int(yellow * 100)).arg(ink).arg(clockInk)));
    ++drawn;
    if (g.count.contains(QStringLiteral("rekord átnézve"))) phases << QStringLiteral("reading");
    if (g.count.contains(QStringLiteral("sor kiírva"))) phases << QStringLiteral("writing");
    progressTexts << g.progress;
  }
  QVERIFY2(drawn >= 3, qPrintable(QString::number(drawn)));
  QVERIFY2(phases.contains(QStringLiteral("reading")) && phases.contains(QStringLiteral("writing")),
           qPrintable(QStringList(phases.values()).join(u',')));
  QVERIFY2(progressTexts.size() >= 2, qPrintable(QStringList(progressTexts.values()).join(u',')));

  // The clock on the screen follows the time, and the progress lines their
  // texts: a grab taken 150 ms or more after the clock's text changed shows
  // another clock than every earlier grab of an earlier text.
  QHash<QString, qint64> firstSeen;
  for (const Grab& g : grabs)
    if (g.shownForMs >= 0 && !firstSeen.contains(g.clockText)) firstSeen.insert(g.clockText, g.atMs);
  int clockChanges = 0, linesChanges = 0;
  const Grab* previous = nullptr;
  for (qsizetype j = 0; j < grabs.size(); ++j) {
    const Grab& g = grabs[j];
    if (g.shownForMs < 100 || g.window.isNull()) continue;
    if (g.atMs - firstSeen.value(g.clockText) >= 150) {
      for (qsizetype i = j - 1; i >= 0; --i) {
        const Grab& e = grabs[i];
        if (e.shownForMs < 100 || e.window.isNull() || e.window.size() != g.window.size()) continue;
        if (e.clockText == g.clockText) continue;
        QVERIFY2(e.window.copy(e.clock) != g.window.copy(g.clock),
                 qPrintable(QStringLiteral("the clock on the screen stood still from %1 (%2 ms) to %3 (%4 ms)")
                                .arg(e.clockText).arg(e.atMs).arg(g.clockText).arg(g.atMs)));
        ++clockChanges;
        break;
      }
    }
    if (previous && previous->window.size() == g.window.size()) {
      const bool textsChanged = previous->progress != g.progress || previous->count != g.count;
      const bool linesSame = previous->window.copy(previous->lines) == g.window.copy(g.lines);
      if (textsChanged && !linesSame) ++linesChanges;
    }
    previous = &g;
  }
  QVERIFY2(clockChanges >= 1, qPrintable(QStringLiteral("run %1 ms").arg(runMs)));
  QVERIFY2(linesChanges >= 2, qPrintable(QStringLiteral("%1 changes seen").arg(linesChanges)));
}

// The completion box, shown for real (not recorded), is drawn on the screen
// within half a second of appearing.
void TestBusyScreen::completionBoxIsDrawn() {
  DemoDb small(ptg::uitest::demoOptions(2016, 30, 3));
  QVERIFY(small.ok());
  Tfnav_ptgszlah_export d(small.folder());
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(small.outFolder());
  ptg::ui::Tosszesito::setRecording(true);  // the summary is not what is looked at here

  QString why = QStringLiteral("no box was shown");
  bool drawn = false, saved = false;
  qint64 drawnWithinMs = -1;
  QElapsedTimer boxShown;
  QTimer poll;
  poll.setInterval(20);
  connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (!boxShown.isValid()) boxShown.start();
    if (watched()) {
      if (boxShown.elapsed() >= 1000) {
        poll.stop();
        box->defaultButton()->click();  // "OK"
      }
      return;
    }
    const QImage shot = grabFromScreen(box);
    // The box's face: its window colour, with the message's dark text.
    const QColor face = box->palette().color(QPalette::Window);
    int faceLike = 0, dark = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (std::abs(c.red() - face.red()) + std::abs(c.green() - face.green()) + std::abs(c.blue() - face.blue()) < 24)
          ++faceLike;
        if (qGray(c.rgb()) < 100) ++dark;
      }
    why = QStringLiteral("after %1 ms: %2 of %3 pixels of the face's colour, %4 dark")
              .arg(boxShown.elapsed()).arg(faceLike).arg(shot.width() * shot.height()).arg(dark);
    if (!drawn && faceLike > shot.width() * shot.height() / 2 && dark > 20) {
      drawn = true;
      drawnWithinMs = boxShown.elapsed();
    }
    if (drawn && !saved) saved = (saveScreen(box->screen(), QStringLiteral("completion.png")), true);
    // Left up for a second, so that the screen can be looked at from
    // outside too (under Wine, from the X server).
    if ((drawn && boxShown.elapsed() >= 1000) || boxShown.elapsed() > 1500) {
      poll.stop();
      box->defaultButton()->click();  // "OK"
    }
  });
  poll.start();
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(d, 60000));
  poll.stop();
  ptg::ui::Tosszesito::setRecording(false);
  QVERIFY(boxShown.isValid());
  if (watched()) return;
  QVERIFY2(drawn && drawnWithinMs <= 500, qPrintable(why));
  QVERIFY(boxShown.isValid());
}

QTEST_MAIN(TestBusyScreen)
#include "tst_busy_screen.moc"
