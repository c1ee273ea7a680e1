#include "ui_test_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "data/tables.h"
#include "ui/DateEdit.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"

namespace ptg::uitest {

DemoDb::DemoDb(const ptg::demo::Options& options) : options_(options) {
  if (!dir_.isValid()) return;
  ptg::demo::generate(folder(), options_);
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

bool showActive(QWidget* w) {
  w->show();
  w->activateWindow();
  return QTest::qWaitForWindowActive(w);
}

bool openExportDialog(ptg::ui::TFfooldal& main,
                      const std::function<void(ptg::ui::Tfnav_ptgszlah_export&)>& whileOpen) {
  bool shown = false;
  QTimer whenShown;
  whenShown.setSingleShot(true);
  whenShown.setInterval(0);
  QObject::connect(&whenShown, &QTimer::timeout, [&] {
    ptg::ui::Tfnav_ptgszlah_export* dialog = ptg::ui::fnav_ptgszlah_export;
    if (!dialog || !dialog->isVisible()) return;
    shown = true;
    if (QTest::qWaitForWindowActive(dialog)) whileOpen(*dialog);
    if (dialog->isVisible()) QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
  });
  whenShown.start();
  QTest::mouseClick(main.BitBtn1, Qt::LeftButton);
  whenShown.stop();
  return shown;
}

void typeDate(ptg::ui::DateEdit* edit, const QString& digits) {
  QTest::mouseClick(edit, Qt::LeftButton);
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
  if (!r.isValid()) return false;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  return !view->isVisible();
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace ptg::uitest
