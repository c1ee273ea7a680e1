// The windows show the core's errors in Hungarian, whole: the component
// before the message, the messages it embeds and the operating system's
// reason. Real failures through the real windows, the boxes recorded.

#include <QFile>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <memory>

#include "data/dbf.h"
#include "data/tables.h"
#include "ui/DataSource.h"
#include "ui/DbEdit.h"
#include "ui/DbNavigator.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/UiCommon.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui_test_support.h"

using ptg::ui::DbNavigator;
using ptg::ui::MsgBox;
using ptg::ui::TFfooldal;
using ptg::ui::Tfnav_ptgszlah_export;
using ptg::uitest::DemoDb;

namespace {

// English words that none of these Hungarian texts holds.
const QRegularExpression kEnglish(QStringLiteral("\\b(the|table|folder|cannot|does|not|file|record|column|value)\\b"),
                                  QRegularExpression::CaseInsensitiveOption);

// Turns a filesystem path into the QString form the expected box texts embed, so each expected
// text names the path just as the core resolved it.
QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

// Each test makes one real failure happen through the main window or the export dialog, then
// checks the single box it showed, word for word, against the expected Hungarian text.
class TestErrorTexts : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void missingTable();
  void undefinedAlias();
  void folderThatCannotBeMade();
  void workTableHeldByAnotherExport();
  void textThatCodePage852CannotHold();

 private:
  // The error boxes shown until one is there (an export may end in the event loop).
  QList<MsgBox::Shown> waitForBox();
  // The one error box, its text checked for English words and the full stop.
  QString onlyErrorText(const QList<MsgBox::Shown>& seen, QWidget* over);
  std::unique_ptr<Tfnav_ptgszlah_export> openDialog();

  std::unique_ptr<DemoDb> db_;
  std::unique_ptr<ptg::ui::Tdolgozom> busy_;
  std::unique_ptr<ptg::uitest::RecordedBoxes> boxes_;
};

// One demo database serves every test, so a test that moves or holds one of its files must put it
// back before its checks can fail.
void TestErrorTexts::initTestCase() {
  db_ = std::make_unique<DemoDb>(ptg::uitest::demoOptions(2016, 20, 2));
  QVERIFY(db_->ok());
  // Without this, closing the last window of one test could quit the application before the next
  // test runs.
  QApplication::setQuitOnLastWindowClosed(false);
}

// Each test gets a fresh busy window, set as ptg::ui::dolgozom, and a fresh recorder, so boxes
// from one test never count in another.
void TestErrorTexts::init() {
  busy_ = std::make_unique<ptg::ui::Tdolgozom>();
  ptg::ui::dolgozom = busy_.get();
  boxes_ = std::make_unique<ptg::uitest::RecordedBoxes>();
}

// This is the reverse of init: the global pointer is cleared before the busy window it points to
// is destroyed, so it is never left pointing at a freed object.
void TestErrorTexts::cleanup() {
  boxes_.reset();
  ptg::ui::dolgozom = nullptr;
  busy_.reset();
}

// Polls every 20 ms for at most 30000 ms (1500 polls) and stops at the first non-empty batch. An
// export that never shows a box yields an empty list, which onlyErrorText reports as "0 boxes".
QList<MsgBox::Shown> TestErrorTexts::waitForBox() {
  QList<MsgBox::Shown> seen;
  for (int waited = 0; waited < 30000 && seen.isEmpty(); waited += 20) {
    seen += boxes_->take();
    if (seen.isEmpty()) QTest::qWait(20);
  }
  return seen;
}

// On a wrong count, kind, parent or an English word, returns a description instead of the text, so
// QCOMPARE prints the reason beside the expected text. For example, two boxes give "2 boxes".
QString TestErrorTexts::onlyErrorText(const QList<MsgBox::Shown>& seen, QWidget* over) {
  if (seen.size() != 1) return QStringLiteral("%1 boxes").arg(seen.size());
  if (seen[0].kind != MsgBox::Kind::Error) return QStringLiteral("not an error box: ") + seen[0].text;
  if (seen[0].parent.data() != over) return QStringLiteral("over another window: ") + seen[0].text;
  const QRegularExpressionMatch english = kEnglish.match(seen[0].text);
  if (english.hasMatch()) return QStringLiteral("English \"%1\" in: %2").arg(english.captured(), seen[0].text);
  return seen[0].text;
}

// The year is set before the dialog is built. The result is null when the dialog cannot be shown
// active, which callers catch with QVERIFY(d).
std::unique_ptr<Tfnav_ptgszlah_export> TestErrorTexts::openDialog() {
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  auto d = std::make_unique<Tfnav_ptgszlah_export>(db_->folder());
  if (!ptg::uitest::showActive(d.get())) return nullptr;
  d->ed_export_helye->setText(db_->outFolder());
  return d;
}

// The system table is renamed away before the main window tries to open the export dialog, so the
// dialog must not open.
void TestErrorTexts::missingTable() {
  const std::filesystem::path file = ptg::findTableFile(db_->folder(), ptg::tablefile::kSystem);
  const std::filesystem::path aside = db_->folder() / "aside.dbf";
  std::filesystem::rename(file, aside);
  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QVERIFY(ptg::uitest::showActive(&w));
  const bool shown = ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {});
  // Looked up while the file is missing, so the expected text uses the path findTableFile gives in
  // that state.
  const std::filesystem::path looked = ptg::findTableFile(db_->folder(), ptg::tablefile::kSystem);
  // The file is restored before any check, so a failing QVERIFY cannot leave the shared database
  // without its table.
  std::filesystem::rename(aside, file);
  QVERIFY(!shown);
  QCOMPARE(onlyErrorText(boxes_->take(), &w),
           QStringLiteral("tsystem: A(z) ") + q(looked) +
               QStringLiteral(" tábla nem létezik. Ellenőrizze, hogy jó-e az adatbázis mappája."));
}

// The alias file defines only another alias, so 'szervizdb' stays undefined. The environment and
// the file are both restored before the comparison.
void TestErrorTexts::undefinedAlias() {
  const QByteArray before = qgetenv("PTGSZLAH_ALIASES");
  const QString aliases = db_->outFolder() + QStringLiteral("aliases.conf");
  QFile f(aliases);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("otheralias = /nowhere\n");
  f.close();
  qputenv("PTGSZLAH_ALIASES", aliases.toLocal8Bit());
  QList<MsgBox::Shown> seen;
  TFfooldal w;
  {
    // The answer object lives only in this block, while the dialog is being opened.
    ptg::uitest::FolderDialogAnswer cancel{QString()};
    if (ptg::uitest::showActive(&w)) ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {});
    seen = boxes_->take();
  }
  // A variable that was unset before is unset again, not set to an empty value.
  if (before.isNull())
    qunsetenv("PTGSZLAH_ALIASES");
  else
    qputenv("PTGSZLAH_ALIASES", before);
  QFile::remove(aliases);
  QCOMPARE(onlyErrorText(seen, &w),
           QStringLiteral("A(z) 'szervizdb' adatbázis-alias nincs megadva. Írja be a(z) ") + aliases +
               QStringLiteral(" fájlba a „szervizdb = /a/táblák/mappája” sort (vagy adjon meg másik aliasfájlt a "
                              "PTGSZLAH_ALIASES környezeti változóban)."));
}

void TestErrorTexts::folderThatCannotBeMade() {
  auto d = openDialog();
  QVERIFY(d);
  const QString folder = db_->outFolder() + QStringLiteral("nincs/ilyen/mappa/");
  d->ed_export_helye->setText(folder);
  // The folder's parent does not exist, so only its last level could be made and the export fails.
  // waitForBox covers a box that is shown later, from the event loop.
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  // The file layer's own text stays as it is; the rest is Hungarian.
  QCOMPARE(onlyErrorText(waitForBox(), d.get()),
           QStringLiteral("Invalid filename. A(z) ") + folder +
               QStringLiteral(" mappa nem hozható létre (a program csak a mappa utolsó szintjét hozza létre, a "
                              "szülőmappája pedig nem létezik, ezt előbb hozza létre): nincs ilyen fájl vagy mappa."));
}

void TestErrorTexts::workTableHeldByAnotherExport() {
  auto d = openDialog();
  QVERIFY(d);
  const std::filesystem::path work = ptg::findTableFile(db_->folder(), ptg::tablefile::kBizfejWork);
  // Another export holds the work table, as it does while it runs.
  ptg::DbfTable other = ptg::openWorkTable(db_->folder());
  QTest::mouseClick(d->Btn_datum, Qt::LeftButton);
  const QList<MsgBox::Shown> seen = waitForBox();
  other.close();
  QCOMPARE(onlyErrorText(seen, d.get()),
           QStringLiteral("tbizfej: A(z) ") + q(work) +
               QStringLiteral(" táblát egy másik program használja. Zárja be ott, majd próbálja újra."));
}

void TestErrorTexts::textThatCodePage852CannotHold() {
  auto d = openDialog();
  QVERIFY(d);
  // A field without its guard lets through a character the table cannot hold.
  const std::filesystem::path file = ptg::findTableFile(db_->folder(), ptg::tablefile::kSystemPtgszla);
  // Without the validator the '€' reaches the record, so the failure comes from the table on Post
  // and not from the editor.
  d->DBEdit24->setValidator(nullptr);
  QTest::mouseClick(d->DBEdit24, Qt::LeftButton);
  d->DBEdit24->selectAll();
  d->DBEdit24->insert(QStringLiteral("Kiss €va"));
  // Typing alone shows no box; the error comes only with the post.
  QVERIFY(boxes_->take().isEmpty());
  QTest::mouseClick(d->DBNavigator2->button(DbNavigator::Button::Post), Qt::LeftButton);
  QCOMPARE(onlyErrorText(boxes_->take(), d.get()),
           QStringLiteral("Tsystem_ptgszla: A rekord nem került be a(z) ") + q(file) +
               QStringLiteral(" táblába: a(z) UGYINTEZO oszlop értékét a tábla nem fogadta el (a(z) U+20AC '€' "
                              "karakter nem szerepel a 852-es kódlapon, ezért nem kerülhet a táblába: írja be más "
                              "karakterrel). A táblába semmi sem íródott."));
  // Cancels the edit on the settings record that the failed post left unwritten.
  d->dsystem_ptgszla->cancel();
}

// Generates main(), which creates the application object the widgets need and runs each private
// slot as a test.
QTEST_MAIN(TestErrorTexts)
#include "tst_error_texts.moc"
