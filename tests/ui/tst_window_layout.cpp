// The three windows show every text whole: no label, button caption, edit
// text or list entry is cut, and no two controls overlap. Run at 100 % and
// (through a second CTest entry) at 150 % scaling. With PTGSZLAH_SCREENSHOTS
// naming a folder, the windows are also saved there as pictures.

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QtMath>
#include <climits>
#include <QToolButton>
#include <memory>

#include "ui/DateEdit.h"
#include "ui/DbEdit.h"
#include "ui/DbGrid.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui_test_support.h"

using ptg::ui::Tfnav_ptgszlah_export;

namespace {

// Whether `text` shows whole in the edit: put into it, the text's end stands
// where the unscrolled text ends, left of any button inside the edit.
bool editShowsWhole(QLineEdit* e, const QString& text, QString* why) {
  const QString before = e->text();
  const QSignalBlocker block(e);
  e->setText(text);
  e->setCursorPosition(0);
  const int x0 = e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  e->setCursorPosition(int(e->text().size()));
  const int xEnd = e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  const int advance = e->fontMetrics().horizontalAdvance(e->displayText());
  int limit = e->width();
  for (QToolButton* b : e->findChildren<QToolButton*>())
    if (b->isVisible()) limit = std::min(limit, b->x());
  e->setText(before);
  const bool ok = xEnd - x0 >= advance - 1 && xEnd < limit;
  if (!ok && why)
    *why = QStringLiteral("\"%1\": start %2, end %3, text %4 px, room to %5")
               .arg(text).arg(x0).arg(xEnd).arg(advance).arg(limit);
  return ok;
}

// The controls that carry a name of ours.
QList<QWidget*> namedControls(QWidget* window) {
  QList<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    const QString name = w->objectName();
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && w->isVisibleTo(window)) out << w;
  }
  return out;
}

void checkWindow(QWidget* window) {
  QVERIFY(QTest::qWaitForWindowExposed(window));
  QVERIFY2(window->width() >= window->minimumSizeHint().width() &&
               window->height() >= window->minimumSizeHint().height(),
           qPrintable(window->objectName()));
  const QList<QWidget*> controls = namedControls(window);
  QVERIFY(!controls.isEmpty());
  for (QWidget* c : controls) {
    const QString name = c->objectName();
    auto* label = qobject_cast<QLabel*>(c);
    if ((label && !label->text().isEmpty()) || qobject_cast<QAbstractButton*>(c)) {
      const QSize hint = c->sizeHint();
      QVERIFY2(hint.width() <= c->width() && hint.height() <= c->height(),
               qPrintable(QStringLiteral("%1 needs %2x%3, has %4x%5")
                              .arg(name).arg(hint.width()).arg(hint.height()).arg(c->width()).arg(c->height())));
    }
    QString why;
    if (auto* combo = qobject_cast<QComboBox*>(c)) {
      QStringList texts{combo->currentText()};
      for (int k = 0; k < combo->count(); ++k) texts << combo->itemText(k);
      for (const QString& t : texts) QVERIFY2(editShowsWhole(combo->lineEdit(), t, &why), qPrintable(name + u' ' + why));
      QVERIFY(c->height() >= c->sizeHint().height());
    } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
      QVERIFY2(editShowsWhole(edit, edit->text(), &why), qPrintable(name + u' ' + why));
      if (qobject_cast<ptg::ui::DateEdit*>(c))
        QVERIFY2(editShowsWhole(edit, QStringLiteral("2888.08.28"), &why), qPrintable(name + u' ' + why));
      QVERIFY(c->height() >= c->sizeHint().height());
    }
  }
  // Controls that share a parent do not overlap.
  for (QWidget* a : controls)
    for (QWidget* b : controls)
      if (a < b && a->parentWidget() == b->parentWidget())
        QVERIFY2(!a->geometry().intersects(b->geometry()),
                 qPrintable(a->objectName() + QStringLiteral(" overlaps ") + b->objectName()));
}

void saveScreenshot(QWidget* window, const QString& name, const QPixmap& shot = {}) {
  const QString folder = qEnvironmentVariable("PTGSZLAH_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  (shot.isNull() ? window->grab() : shot).save(QStringLiteral("%1/%2-x%3.png").arg(folder, name, scale));
}

// Where the text of a label stands in a picture of its window: the box of its
// dark pixels, in the window's coordinates (logical pixels).
QRectF inkOf(const QImage& shot, QWidget* window, QLabel* label) {
  const qreal dpr = shot.devicePixelRatio();
  const QRect r(label->mapTo(window, QPoint(0, 0)), label->size());
  const QRect px(QPoint(qFloor(r.left() * dpr), qFloor(r.top() * dpr)),
                 QPoint(qCeil((r.right() + 1) * dpr) - 1, qCeil((r.bottom() + 1) * dpr) - 1));
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = std::max(0, px.top()); y <= std::min(shot.height() - 1, px.bottom()); ++y)
    for (int x = std::max(0, px.left()); x <= std::min(shot.width() - 1, px.right()); ++x)
      if (qGray(shot.pixel(x, y)) < 110) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return {};
  return QRectF(left / dpr, top / dpr, (right - left + 1) / dpr, (bottom - top + 1) / dpr);
}

QRect inWindow(QWidget* window, QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

// The labels of the export dialog that stand directly above a field, with
// their fields (a panel's heading stands above its first row of labels).
QList<QPair<QLabel*, QWidget*>> labelsAbove(Tfnav_ptgszlah_export& d) {
  QList<QPair<QLabel*, QWidget*>> pairs = {
      {d.Label6, d.edk_datum}, {d.Label7, d.edv_datum}, {d.Label32, d.honapok}, {d.Label34, d.fizmod},
      {d.Label33, d.ed_export_helye}, {d.Label8, d.Ed_xls_helye}, {d.Label19, d.Label17},
  };
  for (QFrame* panel : {d.Panel2, d.Panel4, d.Panel5})
    for (QLabel* l : panel->findChildren<QLabel*>())
      if (l->buddy()) pairs.append({l, l->buddy()});
  return pairs;
}

// What the dialog shows at one size: each label's text directly above its
// field (or, for the two panel headings with a field beside them, level
// with it), at the same distance as at the smallest size.
struct LabelPlaces {
  QMap<QString, qreal> gaps;  // label name -> from the text's bottom to the field's top
};

LabelPlaces checkLabels(Tfnav_ptgszlah_export& d, const QImage& shot, const QString& size,
                        const LabelPlaces* smallest) {
  LabelPlaces places;
  const auto pairs = labelsAbove(d);
  [&] { QVERIFY(pairs.size() >= 7 + 32); }();
  for (const auto& [label, field] : pairs) {
    const QString what = size + u' ' + label->objectName() + u'/' + field->objectName();
    const QRectF ink = inkOf(shot, &d, label);
    const QRect f = inWindow(&d, field);
    const qreal gap = f.top() - (ink.bottom());
    places.gaps[label->objectName()] = gap;
    [&] {
      QVERIFY2(!ink.isEmpty(), qPrintable(what + QStringLiteral(": no text painted")));
      // Above the field, a few pixels from it, starting where it starts.
      QVERIFY2(gap >= 0 && gap <= 8,
               qPrintable(QStringLiteral("%1: the text ends %2 px above the field").arg(what).arg(gap)));
      QVERIFY2(std::abs(ink.left() - f.left()) <= 4,
               qPrintable(QStringLiteral("%1: text at x=%2, field at x=%3").arg(what).arg(ink.left()).arg(f.left())));
      if (smallest && smallest->gaps.contains(label->objectName()))
        QVERIFY2(std::abs(gap - smallest->gaps[label->objectName()]) <= 1,
                 qPrintable(QStringLiteral("%1: %2 px to the field, %3 px at the smallest size")
                                .arg(what).arg(gap).arg(smallest->gaps[label->objectName()])));
    }();
  }
  const QList<QPair<QLabel*, QWidget*>> beside = {{d.Label5, d.DBEdit1}, {d.Label30, d.DBEdit23}};
  for (const auto& [label, field] : beside) {
    const QString what = size + u' ' + label->objectName() + u'/' + field->objectName();
    const QRectF ink = inkOf(shot, &d, label);
    const QRect f = inWindow(&d, field);
    [&] {
      QVERIFY2(!ink.isEmpty(), qPrintable(what + QStringLiteral(": no text painted")));
      QVERIFY2(ink.top() >= f.top() - 1 && ink.bottom() <= f.bottom() + 1 && ink.right() < f.left(),
               qPrintable(QStringLiteral("%1: text from y=%2 to %3, field from %4 to %5")
                              .arg(what).arg(ink.top()).arg(ink.bottom()).arg(f.top()).arg(f.bottom())));
    }();
  }
  return places;
}

}  // namespace

class TestWindowLayout : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void mainWindow();
  void exportDialog();
  void busyWindow();
  void exportDialogSizes();

 private:
  std::unique_ptr<ptg::uitest::DemoDb> db_;
};

void TestWindowLayout::initTestCase() {
  db_ = std::make_unique<ptg::uitest::DemoDb>(ptg::uitest::demoOptions(2016, 3, 0));
  QVERIFY(db_->ok());
}

void TestWindowLayout::mainWindow() {
  ptg::ui::TFfooldal w;
  w.show();
  checkWindow(&w);
  saveScreenshot(&w, QStringLiteral("fooldal"));
}

void TestWindowLayout::exportDialog() {
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  Tfnav_ptgszlah_export d(db_->folder());
  d.show();
  checkWindow(&d);
  // With a chosen month and a long folder text as well.
  QVERIFY(ptg::uitest::chooseEntry(d.honapok, 8));
  QVERIFY(ptg::uitest::chooseEntry(d.fizmod, 2));
  checkWindow(&d);
  saveScreenshot(&d, QStringLiteral("export"));
}

void TestWindowLayout::busyWindow() {
  ptg::ui::Tdolgozom w;
  w.shown();
  w.progress("mszkifej_valuta.dbf", "0000012345");
  w.hidden();
  w.shown();
  // The longest count of the filter's reading.
  w.reading("mszkifej_valuta.dbf", 99999999, 99999999);
  w.hidden();
  w.shown();
  checkWindow(&w);
  QCOMPARE(w.hol_tart->text(), ptg::ui::Tdolgozom::readingText(QStringLiteral("mszkifej_valuta.dbf"), 99999999, 99999999));
  saveScreenshot(&w, QStringLiteral("dolgozom"));
  // A document name too long for the line gives way in its middle.
  w.written();
  w.writing("ptgszlah_a_nagyon_hosszu_nevu_adatszolgaltatas_2016_marcius.xml", 36665, 99999999);
  w.written();
  w.writing("ptgszlah_a_nagyon_hosszu_nevu_adatszolgaltatas_2016_marcius.xml", 36665, 99999999);
  checkWindow(&w);
  QVERIFY2(w.hol_tart->text().startsWith(QStringLiteral("ptgszlah_")) && w.hol_tart->text().contains(QChar(0x2026)) &&
               w.hol_tart->text().endsWith(QStringLiteral(".xml: 36\u00a0665 / 99\u00a0999\u00a0999 sor kiírva")),
           qPrintable(w.hol_tart->text()));
  saveScreenshot(&w, QStringLiteral("dolgozom-writing"));
  w.written();
}

// At its smallest, at 1280x900 and maximised, the export dialog keeps every
// label directly above its field; what the window gains goes to the grid of
// the cash-receiving places (height) and to the wide fields (width).
void TestWindowLayout::exportDialogSizes() {
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  Tfnav_ptgszlah_export d(db_->folder());
  d.show();
  QVERIFY(QTest::qWaitForWindowExposed(&d));
  const QSize smallest = d.minimumSize();
  d.resize(smallest);
  QTRY_COMPARE(d.size(), smallest);
  checkWindow(&d);
  QImage shot = d.grab().toImage();
  saveScreenshot(&d, QStringLiteral("export-smallest"), QPixmap::fromImage(shot));
  const LabelPlaces atSmallest = checkLabels(d, shot, QStringLiteral("smallest"), nullptr);
  if (QTest::currentTestFailed()) return;
  const int gridHeight = d.DBGrid1->height();
  const QList<QWidget*> wide = {d.ed_export_helye, d.DBEdit1, d.DBEdit29, d.DBEdit4, d.DBEdit14, d.DBEdit23};
  QList<int> wideWidths;
  for (QWidget* w : wide) wideWidths << w->width();

  const auto grown = [&](const QString& name) {
    const QSize extra = d.size() - smallest;
    checkWindow(&d);
    const QImage big = d.grab().toImage();
    saveScreenshot(&d, QStringLiteral("export-") + name, QPixmap::fromImage(big));
    checkLabels(d, big, name, &atSmallest);
    // The extra height goes to the grid, the extra width to the wide fields.
    QVERIFY2(std::abs(d.DBGrid1->height() - gridHeight - extra.height()) <= 2,
             qPrintable(QStringLiteral("%1: the window gained %2 px of height, the grid %3")
                            .arg(name).arg(extra.height()).arg(d.DBGrid1->height() - gridHeight)));
    for (int i = 0; i < wide.size(); ++i)
      QVERIFY2(wide[i]->width() - wideWidths[i] >= extra.width() / 4,
               qPrintable(QStringLiteral("%1: %2 gained %3 px of the window's %4")
                              .arg(name, wide[i]->objectName()).arg(wide[i]->width() - wideWidths[i]).arg(extra.width())));
  };

  d.resize(std::max(1280, smallest.width()), std::max(900, smallest.height()));
  QTRY_VERIFY(d.width() >= 1280 && d.height() >= 900);
  grown(QStringLiteral("1280x900"));
  if (QTest::currentTestFailed()) return;

  d.showMaximized();
  QTRY_VERIFY(d.isMaximized());
  const QSize screen = d.screen()->availableGeometry().size();
  QTRY_VERIFY(d.frameGeometry().width() >= std::max(screen.width(), smallest.width()) - 2);
  QVERIFY2(d.width() > 1280, qPrintable(QStringLiteral("a screen of %1x%2 is too small to show the dialog maximised")
                                            .arg(screen.width()).arg(screen.height())));
  grown(QStringLiteral("maximised"));
}

QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
