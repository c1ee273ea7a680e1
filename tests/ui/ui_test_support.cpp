/*
 * Helpers for the window tests: a demo database in a temporary folder, Qt translation held for a
 * scope, waits for the export thread and for windows, and mouse-driven use of the export dialog,
 * folder dialogs, date edits and drop-down lists. openExportDialog and FolderDialogAnswer poll
 * with timers because the clicks they make open modal dialogs, whose loops keep the click from
 * returning until they close; the timer callbacks run inside those loops.
 */
#include "ui_test_support.h"

#include <QElapsedTimer>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <fstream>
#include <sstream>

#include "data/tables.h"
#include "ui/DateEdit.h"
#include "ui/QtTranslation.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"

namespace ptg::uitest {

DemoDb::DemoDb(const ptg::demo::Options& options) : options_(options) {
  // ok_ stays false when the temporary folder could not be made, so callers check ok() before
  // using the folder.
  if (!dir_.isValid()) return;
  ptg::demo::generate(folder(), options_);
  // The documents go to folder()/out, the path that outFolder and outPath both name.
  std::filesystem::create_directories(folder() / "out");
  ok_ = true;
}

std::filesystem::path DemoDb::folder() const { return std::filesystem::path(dir_.path().toStdString()); }

QString DemoDb::outFolder() const { return dir_.path() + QStringLiteral("/out/"); }

std::filesystem::path DemoDb::outPath(const std::string& fileName) const {
  return folder() / "out" / fileName;
}

void DemoDb::removeTable(std::string_view fileName) {
  std::filesystem::remove(ptg::findTableFile(folder(), fileName));
}

ptg::demo::Options demoOptions(int year, int invoices, int valuta) {
  ptg::demo::Options o;
  o.year = year;
  o.years = 1;
  o.invoices = invoices;
  o.valutaInvoices = valuta;
  o.customers = 12;
  return o;
}

QtTranslationInstalled::QtTranslationInstalled() : translator_(ptg::ui::installQtTranslation()) {}

QtTranslationInstalled::~QtTranslationInstalled() {
  // A null translator was never installed, so there is nothing to remove or delete.
  if (!translator_) return;
  QCoreApplication::removeTranslator(translator_);
  delete translator_;
}

bool waitForExport(ptg::ui::Tfnav_ptgszlah_export& d, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (d.exportRunning()) {
    if (waited.elapsed() > timeoutMs) return false;
    // Handling events lets the export thread's completion report reach the dialog; the timeout is
    // checked only between waits, so it can be passed by one wait.
    QTest::qWait(5);
  }
  return true;
}

bool showActive(QWidget* w) {
  w->show();
  w->activateWindow();
  return QTest::qWaitForWindowActive(w);
}

bool openExportDialog(ptg::ui::TFfooldal& main,
                      const std::function<void(ptg::ui::Tfnav_ptgszlah_export&)>& whileOpen) {
  bool shown = false;
  // Looks until the dialog shows (another dialog, the folder dialog, may
  // come first); the click returns when no dialog is shown.
  QTimer whenShown;
  // An interval of 0 fires on each pass of any event loop, including the modal loop that the click
  // below enters.
  whenShown.setInterval(0);
  QObject::connect(&whenShown, &QTimer::timeout, [&] {
    ptg::ui::Tfnav_ptgszlah_export* dialog = ptg::ui::fnav_ptgszlah_export;
    // Some other dialog may come first; polling goes on until this one is visible.
    if (!dialog || !dialog->isVisible()) return;
    // Stopped before whileOpen runs, because whileOpen may handle events and would otherwise run
    // this callback again.
    whenShown.stop();
    shown = true;
    if (QTest::qWaitForWindowActive(dialog)) whileOpen(*dialog);
    // Closing the dialog ends its modal loop, so the click on the main window's button can return.
    if (dialog->isVisible()) QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
  });
  whenShown.start();
  QTest::mouseClick(main.BitBtn1, Qt::LeftButton);
  // When no dialog showed, the timer is still running here.
  whenShown.stop();
  return shown;
}

FolderDialogAnswer::FolderDialogAnswer(QString folder) : folder_(std::move(folder)), poll_(new QTimer) {
  poll_->setInterval(10);
  QObject::connect(poll_, &QTimer::timeout, [this] { answer(); });
  poll_->start();
}

FolderDialogAnswer::~FolderDialogAnswer() { delete poll_; }

void FolderDialogAnswer::answer() {
  QFileDialog* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
  // An inactive dialog is retried on the next tick.
  if (!dialog || !QTest::qWaitForWindowActive(dialog)) return;
  poll_->stop();  // while this one is answered
  QStringList texts;
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (l->isVisible() && !l->text().isEmpty()) texts << l->text();
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (b->isVisible() && !b->text().isEmpty()) texts << b->text();
  // accepted records only whether a folder was given, not whether the dialog took it.
  seen_.append({dialog->windowTitle(), dialog->directory().absolutePath(), !folder_.isEmpty(), texts});
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QPushButton* press = nullptr;
  if (folder_.isEmpty()) {
    press = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
  } else if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    QTest::mouseClick(name, Qt::LeftButton);
    name->setText(folder_);
    // The Open button is tried first, then the last button with the accept role.
    press = buttons ? qobject_cast<QPushButton*>(buttons->button(QDialogButtonBox::Open)) : nullptr;
    if (!press && buttons)
      for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) press = qobject_cast<QPushButton*>(b);
  }
  // The QPointer becomes null if the click deletes the dialog.
  QPointer<QFileDialog> open(dialog);
  if (press) QTest::mouseClick(press, Qt::LeftButton);
  if (open && open->isVisible()) open->reject();  // it would not take the folder: the test sees no folder chosen
  poll_->start();
}

void typeDate(ptg::ui::DateEdit* edit, const QString& digits) {
  QTest::mouseClick(edit, Qt::LeftButton);
  // Selecting first makes the typed digits replace the old text instead of being inserted into it.
  edit->selectAll();
  QTest::keyClicks(edit, digits);
}

bool chooseEntry(QComboBox* combo, int index) {
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  if (!view || !view->isVisible()) return false;
  const QModelIndex item = view->model()->index(index, 0);
  view->scrollTo(item);
  const QRect r = view->visualRect(item);
  // An index outside the list gives an invalid rectangle.
  if (!r.isValid()) return false;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  // The popup closes once an entry is taken, so a popup still visible means the click chose
  // nothing.
  return !view->isVisible();
}

std::string readFile(const std::filesystem::path& p) {
  // A missing file leaves the stream empty, so the result is an empty string.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace ptg::uitest
