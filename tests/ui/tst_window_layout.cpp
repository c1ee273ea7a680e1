// The three windows show every text whole: no label, button caption, edit
// text or list entry is cut, and no two controls overlap. Run at 100 % and
// (through a second CTest entry) at 150 % scaling. With PTGSZLAH_SCREENSHOTS
// naming a folder, the windows are also saved there as pictures.

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "ui/DateEdit.h"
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

void saveScreenshot(QWidget* window, const QString& name) {
  const QString folder = qEnvironmentVariable("PTGSZLAH_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  window->grab().save(QStringLiteral("%1/%2-x%3.png").arg(folder, name, scale));
}

}  // namespace

class TestWindowLayout : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void mainWindow();
  void exportDialog();
  void busyWindow();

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
  checkWindow(&w);
  saveScreenshot(&w, QStringLiteral("dolgozom"));
}

QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
