// The main window: its controls, the year fixed when it is created, the
// button that opens a fresh export dialog each time, a dialog that cannot be
// created, and the exit button.

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QTranslator>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "data/file_io.h"
#include "data/tables.h"
#include "ui/DateEdit.h"
#include "ui/QtTranslation.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/UiCommon.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui_test_support.h"

using ptg::ui::Clock;
using ptg::ui::MsgBox;
using ptg::ui::TFfooldal;
using ptg::ui::Tfnav_ptgszlah_export;
using ptg::uitest::DemoDb;

class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void cleanupTestCase();

  void controls();
  void yearIsFixedWhenTheWindowIsCreated();
  void everyOpeningStartsFromTheDefaults();
  void missingTableKeepsTheDialogClosed_data();
  void missingTableKeepsTheDialogClosed();
  void databaseFolderFromTheAlias();
  void aFreshInstallationChoosesTheFolder_data();
  void aFreshInstallationChoosesTheFolder();
  void cancellingTheFolderDialogKeepsTheError_data();
  void cancellingTheFolderDialogKeepsTheError();
  void aFolderWithoutTheTablesIsNotRemembered();
  void theFolderDialogSpeaksHungarian();
  void exitButtonEndsTheProgram();
  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();

 private:
  std::unique_ptr<DemoDb> db_;
  std::unique_ptr<ptg::ui::Tdolgozom> busy_;
  std::unique_ptr<ptg::uitest::RecordedBoxes> boxes_;
};

void TestMainWindow::initTestCase() {
  db_ = std::make_unique<DemoDb>(ptg::uitest::demoOptions(2016, 30, 4));
  QVERIFY(db_->ok());
  QApplication::setQuitOnLastWindowClosed(false);  // the test goes on after the window closes
}

void TestMainWindow::init() {
  Clock::setToday(QDate(2016, 6, 15));
  busy_ = std::make_unique<ptg::ui::Tdolgozom>();
  ptg::ui::dolgozom = busy_.get();
  boxes_ = std::make_unique<ptg::uitest::RecordedBoxes>();
}

void TestMainWindow::cleanup() {
  boxes_.reset();
  ptg::ui::dolgozom = nullptr;
  busy_.reset();
  Clock::setToday(QDate());
}

void TestMainWindow::cleanupTestCase() { QApplication::setQuitOnLastWindowClosed(true); }

void TestMainWindow::controls() {
  TFfooldal w;
  QVERIFY(ptg::uitest::showActive(&w));
  QCOMPARE(w.windowTitle(), QStringLiteral("Autószervizek nettó PTGSZLAH feladás készitő modulja"));
  QCOMPARE(w.BitBtn1->text(), QStringLiteral("PTGSZLAH adatfeladás készitése"));
  QCOMPARE(w.BitBtn1->palette().color(QPalette::ButtonText), QColor(Qt::red));
  QVERIFY(w.BitBtn1->font().bold());
  QCOMPARE(w.Label1->text(), QStringLiteral("Nettós rendszerben készített számlák feladásásra alkalmas."));
  QCOMPARE(w.Label2->text(), QStringLiteral("( Dbase cp852hun alias név: szervizdb Windows XP,Vista,7,8,10 )"));
  QCOMPARE(w.Label1->font().pixelSize(), 11);
  QVERIFY(!w.Label1->font().bold());
  QCOMPARE(w.BitBtn10->text(), QStringLiteral("Kilépés"));
  QCOMPARE(w.BitBtn10->toolTip(), QStringLiteral("Kilépés érvényes adattal"));
  // The pictures are shipped with the program.
  QVERIFY(!w.BitBtn10->icon().isNull());
  QVERIFY(!w.Image1->pixmap().isNull());
  QVERIFY(!w.ugyfel_logo->pixmap().isNull());
  QVERIFY(w.Image1->hasScaledContents());
  QVERIFY(w.ugyfel_logo->hasScaledContents());
  QVERIFY(w.Panel3->isAncestorOf(w.ugyfel_logo));
  // The main button is the largest control.
  const auto area = [](const QWidget* c) { return c->width() * c->height(); };
  for (QWidget* other : std::initializer_list<QWidget*>{w.BitBtn10, w.Label1, w.Label2, w.Panel3, w.Image1})
    QVERIFY2(area(w.BitBtn1) > area(other), qPrintable(other->objectName()));
  // The focus moves between the two buttons, the main one first.
  QTRY_VERIFY(w.BitBtn1->hasFocus());
  QTest::keyClick(w.BitBtn1, Qt::Key_Tab);
  QTRY_VERIFY(w.BitBtn10->hasFocus());
  QTest::keyClick(w.BitBtn10, Qt::Key_Tab);
  QTRY_VERIFY(w.BitBtn1->hasFocus());
}

void TestMainWindow::yearIsFixedWhenTheWindowIsCreated() {
  Clock::setToday(QDate(2016, 12, 31));
  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QCOMPARE(ptg::ui::aktualis_ev, QStringLiteral("2016"));
  QVERIFY(ptg::uitest::showActive(&w));

  // Past midnight the program keeps the year it started with.
  Clock::setToday(QDate(2017, 1, 1));
  QString start, end, file;
  QVERIFY(ptg::uitest::openExportDialog(w, [&](Tfnav_ptgszlah_export& d) {
    start = d.edk_datum->dateText();
    end = d.edv_datum->dateText();
    QVERIFY(ptg::uitest::chooseEntry(d.honapok, 1));
    file = d.Ed_xls_helye->text();
  }));
  QCOMPARE(start, QStringLiteral("2016.01.01"));
  QCOMPARE(end, QStringLiteral("2016.12.31"));
  QCOMPARE(file, QStringLiteral("ptgszlah201602.xml"));
  QCOMPARE(ptg::ui::aktualis_ev, QStringLiteral("2016"));
}

void TestMainWindow::everyOpeningStartsFromTheDefaults() {
  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QVERIFY(ptg::uitest::showActive(&w));

  QPointer<Tfnav_ptgszlah_export> first;
  QVERIFY(ptg::uitest::openExportDialog(w, [&](Tfnav_ptgszlah_export& d) {
    first = &d;
    QVERIFY(ptg::uitest::chooseEntry(d.honapok, 10));
    QVERIFY(ptg::uitest::chooseEntry(d.fizmod, 1));
    d.ed_export_helye->setText(db_->outFolder());
    QTest::mouseClick(d.Btn_datum, Qt::LeftButton);  // an export in between
    QVERIFY(ptg::uitest::waitForExport(d));
    QTest::keyClicks(d.Ed_xls_helye, "x");
  }));
  QVERIFY(first.isNull());  // destroyed when it closed
  QVERIFY(ptg::ui::fnav_ptgszlah_export == nullptr);
  QVERIFY(std::filesystem::exists(db_->outPath("ptgszlah201611.xml")));
  QCOMPARE(boxes_->take().size(), 1);  // the completion message

  bool checked = false;
  QVERIFY(ptg::uitest::openExportDialog(w, [&](Tfnav_ptgszlah_export& d) {
    QVERIFY(&d == ptg::ui::fnav_ptgszlah_export);
    QVERIFY(d.isModal());
    QCOMPARE(d.edk_datum->dateText(), QStringLiteral("2016.01.01"));
    QCOMPARE(d.edv_datum->dateText(), QStringLiteral("2016.12.31"));
    QCOMPARE(d.honapok->currentIndex(), -1);
    QCOMPARE(d.honapok->currentText(), QStringLiteral("Válassza ki a tárgyhónapot"));
    QCOMPARE(d.fizmod->currentText(), QStringLiteral("Nem érdekes"));
    QCOMPARE(d.ed_export_helye->text(), Tfnav_ptgszlah_export::defaultExportFolder());
    QCOMPARE(d.Ed_xls_helye->text(), QStringLiteral("ptgszlah.xml"));
    checked = true;
  }));
  QVERIFY(checked);
  QVERIFY(boxes_->take().isEmpty());
}

void TestMainWindow::missingTableKeepsTheDialogClosed_data() {
  QTest::addColumn<QString>("table");
  QTest::newRow("taxpayer")      << "System.DBF";
  QTest::newRow("mailing")       << "System_ptgszla.DBF";
  QTest::newRow("cash places")   << "System_penzatv.DBF";
  QTest::newRow("customers")     << "Ugyfelek.DBF";
}

void TestMainWindow::missingTableKeepsTheDialogClosed() {
  QFETCH(QString, table);
  const std::filesystem::path file = ptg::findTableFile(db_->folder(), table.toStdString());
  const std::filesystem::path aside = db_->folder() / "aside.dbf";
  std::filesystem::rename(file, aside);

  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QVERIFY(ptg::uitest::showActive(&w));
  const bool shown = ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {});
  std::filesystem::rename(aside, file);
  QVERIFY(!shown);
  QVERIFY(ptg::ui::fnav_ptgszlah_export == nullptr);
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QCOMPARE(seen[0].parent.data(), &w);
  QVERIFY2(seen[0].text.contains(table, Qt::CaseInsensitive), qPrintable(seen[0].text));
  QVERIFY(seen[0].text.endsWith(u'.'));

  // The main window stays usable: with the table back the button opens the dialog.
  QVERIFY(w.isVisible());
  QVERIFY(w.BitBtn1->isEnabled());
  QVERIFY(ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {}));
  QVERIFY(boxes_->take().isEmpty());
}

void TestMainWindow::databaseFolderFromTheAlias() {
  const QByteArray before = qgetenv("PTGSZLAH_ALIASES");
  const QString aliases = db_->outFolder() + QStringLiteral("aliases.conf");
  QFile f(aliases);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("# the host product's tables\nszervizdb = " + QByteArray::fromStdString(db_->folder().string()) + "\n");
  f.close();
  qputenv("PTGSZLAH_ALIASES", aliases.toLocal8Bit());

  TFfooldal w;
  QVERIFY(ptg::uitest::showActive(&w));
  QVERIFY(ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {}));

  // An alias that names no folder is reported over the main window once
  // the offered folder dialog is cancelled.
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("otheralias = /nowhere\n");
  f.close();
  {
    ptg::uitest::FolderDialogAnswer cancel{QString()};
    QVERIFY(!ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {}));
    QCOMPARE(cancel.seen().size(), 1);
  }
  QCOMPARE(ptg::uitest::readFile(aliases.toStdString()), std::string("otheralias = /nowhere\n"));
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QCOMPARE(seen[0].parent.data(), &w);
  QVERIFY2(seen[0].text.contains(QStringLiteral("szervizdb")), qPrintable(seen[0].text));

  if (before.isNull())
    qunsetenv("PTGSZLAH_ALIASES");
  else
    qputenv("PTGSZLAH_ALIASES", before);
}

namespace {

// Sets (or, with a null value, removes) an environment variable for the life
// of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    set(value);
  }
  ~EnvVar() { set(had_ ? old_ : QByteArray()); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  void set(const QByteArray& value) {
    if (value.isNull())
      qunsetenv(name_);
    else
      qputenv(name_, value);
  }
  const char* name_;
  QByteArray old_;
  bool had_;
};

// The user's configuration folder, where the user's alias file lies, moved
// into `folder` for the life of the object; PTGSZLAH_ALIASES names `aliases`
// (or nothing when it is empty).
struct AliasSetting {
  AliasSetting(const QString& folder, const QString& aliases)
      : variable("PTGSZLAH_ALIASES", aliases.isEmpty() ? QByteArray() : aliases.toUtf8()),
        xdg("XDG_CONFIG_HOME", folder.toUtf8()),
        appdata("APPDATA", QDir::toNativeSeparators(folder).toUtf8()) {}
  EnvVar variable, xdg, appdata;
};

void writeText(const QString& file, const QByteArray& text) {
  QFile f(file);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(text), text.size());
}

QByteArray readText(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QString kCaption = QStringLiteral("Válassza ki a szervizdb adatbázis mappáját");

}  // namespace

// When the alias names no folder that exists, the button offers the folder
// dialog; the folder chosen there is used at once and written into the
// user's alias file, every other line of it kept; the next opening finds
// the tables through the alias without asking.
void TestMainWindow::aFreshInstallationChoosesTheFolder_data() {
  QTest::addColumn<bool>("named");         // the file named by PTGSZLAH_ALIASES, else the user's own
  QTest::addColumn<QByteArray>("before");  // "@gone" stands for a folder that does not exist; null: no file
  QTest::addColumn<QByteArray>("after");   // "@db" stands for the chosen folder
  QTest::newRow("no alias file at all") << false << QByteArray() << QByteArray("szervizdb = @db\n");
  QTest::newRow("the folder is gone")
      << true << QByteArray("# the host product\r\nszervizdb = @gone\r\nother = /x\r\n")
      << QByteArray("# the host product\r\nszervizdb = @db\r\nother = /x\r\n");
  QTest::newRow("the alias is not defined") << true << QByteArray("other = /x\n# szervizdb = /old")
                                            << QByteArray("other = /x\n# szervizdb = /old\nszervizdb = @db\n");
  QTest::newRow("the user's file, the folder is gone")
      << false << QByteArray("szervizdb = @gone\n") << QByteArray("szervizdb = @db\n");
}

void TestMainWindow::aFreshInstallationChoosesTheFolder() {
  QFETCH(bool, named);
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, after);
  QTemporaryDir config;
  QVERIFY(config.isValid());
  const QString file = named ? config.path() + QStringLiteral("/mine.conf")
                             : config.path() + QStringLiteral("/ptgszlah/aliases.conf");
  const QString gone = config.path() + QStringLiteral("/gone/adat");
  if (!before.isNull()) {
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    writeText(file, QByteArray(before).replace("@gone", gone.toUtf8()));
  }
  AliasSetting setting(config.path(), named ? file : QString());
  if (const auto found = ptg::lookUpAlias(); found && std::filesystem::is_directory(*found))
    QSKIP("this machine's own alias file defines szervizdb");

  const QString db = QString::fromStdString(ptg::fileio::utf8(db_->folder()));
  std::filesystem::remove(db_->outPath("ptgszlah.xml"));
  TFfooldal w;
  QVERIFY(ptg::uitest::showActive(&w));
  ptg::uitest::FolderDialogAnswer choose(db);
  QVERIFY(ptg::uitest::openExportDialog(w, [&](Tfnav_ptgszlah_export& d) {
    d.ed_export_helye->setText(db_->outFolder());
    QTest::mouseClick(d.Btn_datum, Qt::LeftButton);  // the export reads the chosen folder's tables
    QVERIFY(ptg::uitest::waitForExport(d));
  }));
  QCOMPARE(choose.seen().size(), 1);
  QCOMPARE(choose.seen()[0].caption, kCaption);
  if (before.contains("@gone"))  // the dialog starts in what is left of the alias's folder
    QCOMPARE(QDir::cleanPath(choose.seen()[0].start), QDir::cleanPath(config.path()));
  QVERIFY(std::filesystem::exists(db_->outPath("ptgszlah.xml")));
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);  // the completion message, no error
  QCOMPARE(seen[0].kind, MsgBox::Kind::Information);

  QCOMPARE(readText(file), QByteArray(after).replace("@db", QDir::toNativeSeparators(db).toUtf8()));
  QVERIFY(std::filesystem::equivalent(ptg::resolveAlias(), db_->folder()));

  // Remembered: the next opening asks nothing.
  QVERIFY(ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {}));
  QCOMPARE(choose.seen().size(), 1);
  QVERIFY(boxes_->take().isEmpty());
}

// Cancelled, the folder dialog leaves the alias file as it was and the
// error is the one shown without the offer.
void TestMainWindow::cancellingTheFolderDialogKeepsTheError_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QString>("error");
  QTest::newRow("not defined") << QByteArray("other = /x\n")
                               << QStringLiteral("A(z) 'szervizdb' adatbázis-alias nincs megadva");
  QTest::newRow("the folder is gone") << QByteArray("szervizdb = @gone\n") << QStringLiteral("mappája nem létezik");
}

void TestMainWindow::cancellingTheFolderDialogKeepsTheError() {
  QFETCH(QByteArray, before);
  QFETCH(QString, error);
  QTemporaryDir config;
  QVERIFY(config.isValid());
  const QString file = config.path() + QStringLiteral("/mine.conf");
  before.replace("@gone", (config.path() + QStringLiteral("/gone")).toUtf8());
  writeText(file, before);
  AliasSetting setting(config.path(), file);

  TFfooldal w;
  QVERIFY(ptg::uitest::showActive(&w));
  ptg::uitest::FolderDialogAnswer cancel{QString()};
  QVERIFY(!ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {}));
  QCOMPARE(cancel.seen().size(), 1);
  QCOMPARE(cancel.seen()[0].caption, kCaption);
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QCOMPARE(seen[0].parent.data(), &w);
  QVERIFY2(seen[0].text.contains(error), qPrintable(seen[0].text));
  QCOMPARE(readText(file), before);
  QCOMPARE(QDir(config.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mine.conf")});
}

// A chosen folder without the host product's tables gives the missing
// table's error and is not remembered: the next opening offers the dialog again.
void TestMainWindow::aFolderWithoutTheTablesIsNotRemembered() {
  QTemporaryDir config;
  QVERIFY(config.isValid());
  const QString file = config.path() + QStringLiteral("/mine.conf");
  const QByteArray before("# mine\nother = /x\n");
  writeText(file, before);
  AliasSetting setting(config.path(), file);
  QTemporaryDir empty;
  QVERIFY(empty.isValid());

  TFfooldal w;
  QVERIFY(ptg::uitest::showActive(&w));
  {
    ptg::uitest::FolderDialogAnswer choose(empty.path());
    QVERIFY(!ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {}));
    QCOMPARE(choose.seen().size(), 1);
  }
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QVERIFY2(seen[0].text.contains(QStringLiteral(".DBF"), Qt::CaseInsensitive), qPrintable(seen[0].text));
  QCOMPARE(readText(file), before);

  ptg::uitest::FolderDialogAnswer cancel{QString()};
  QVERIFY(!ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {}));
  QCOMPARE(cancel.seen().size(), 1);
  QCOMPARE(boxes_->take().size(), 1);
}

// With Qt's Hungarian texts loaded as at the program's start, the folder
// dialog of a fresh installation shows its labels and buttons in Hungarian;
// its caption is the program's own.
void TestMainWindow::theFolderDialogSpeaksHungarian() {
  QTemporaryDir config;
  QVERIFY(config.isValid());
  const QString file = config.path() + QStringLiteral("/mine.conf");
  writeText(file, QByteArray("other = /x\n"));
  AliasSetting setting(config.path(), file);
  const ptg::uitest::QtTranslationInstalled qtHungarian;
  QVERIFY(qtHungarian.ok());

  TFfooldal w;
  QVERIFY(ptg::uitest::showActive(&w));
  ptg::uitest::FolderDialogAnswer cancel{QString()};
  QVERIFY(!ptg::uitest::openExportDialog(w, [](Tfnav_ptgszlah_export&) {}));
  QCOMPARE(cancel.seen().size(), 1);
  QCOMPARE(cancel.seen()[0].caption, kCaption);
  const QStringList texts = cancel.seen()[0].texts;
  for (const QString& hungarian : {QStringLiteral("Keresés itt:"), QStringLiteral("Könyvtár:"),
                                   QStringLiteral("&Kiválasztás"), QStringLiteral("Mégse")})
    QVERIFY2(texts.contains(hungarian), qPrintable(hungarian + QStringLiteral(" not in: ") + texts.join(u'|')));
  for (const QString& english : {QStringLiteral("Look in:"), QStringLiteral("Directory:"), QStringLiteral("&Choose"),
                                 QStringLiteral("Cancel")})
    QVERIFY2(!texts.contains(english), qPrintable(english + QStringLiteral(" in: ") + texts.join(u'|')));
  QCOMPARE(boxes_->take().size(), 1);  // the alias's error, as without the dialog
}

void TestMainWindow::exitButtonEndsTheProgram() {
  TFfooldal w;
  QVERIFY(ptg::uitest::showActive(&w));
  // Even with the busy window still shown (as after a failed copy).
  busy_->shown();
  QTest::mouseClick(w.BitBtn10, Qt::LeftButton);
  QVERIFY(!w.isVisible());
  // No window is left that keeps the application running once it closes:
  // the event loop ends with the main window.
  QVERIFY(busy_->isVisible());
  for (QWidget* top : QApplication::topLevelWidgets())
    QVERIFY2(!(top->isVisible() && top->testAttribute(Qt::WA_QuitOnClose)), qPrintable(top->objectName()));
}

void TestMainWindow::enterPressesTheFocusedButton_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Return") << int(Qt::Key_Return);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// Enter presses the focused button, as Space does: the main button opens the
// export dialog, whose focused exit button closes it again, and the exit
// button ends the program. The keyboard alone, no click.
void TestMainWindow::enterPressesTheFocusedButton() {
  QFETCH(int, key);
  const auto k = static_cast<Qt::Key>(key);
  const Qt::KeyboardModifiers mods = k == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
  TFfooldal w;
  w.setDatabaseFolder(db_->folder());
  QVERIFY(ptg::uitest::showActive(&w));
  QTRY_VERIFY(w.BitBtn1->hasFocus());

  bool shown = false, exitHadFocus = false, closedByEnter = false;
  QTimer whenShown;
  whenShown.setInterval(0);
  connect(&whenShown, &QTimer::timeout, this, [&] {
    Tfnav_ptgszlah_export* dialog = ptg::ui::fnav_ptgszlah_export;
    if (!dialog || !dialog->isVisible()) return;
    whenShown.stop();
    shown = true;
    if (!QTest::qWaitForWindowActive(dialog)) return;
    exitHadFocus = QTest::qWaitFor([&] { return dialog->BitBtn1->hasFocus(); });
    QTest::keyClick(dialog->BitBtn1, k, mods);  // "Kilépés"
    closedByEnter = !dialog->isVisible();
    if (dialog->isVisible()) dialog->close();  // not left open over the other tests
  });
  whenShown.start();
  QTest::keyClick(w.BitBtn1, k, mods);  // returns when the dialog is closed
  whenShown.stop();
  QVERIFY(shown);
  QVERIFY(exitHadFocus);
  QVERIFY(closedByEnter);
  QVERIFY(w.isVisible());
  QVERIFY(boxes_->take().isEmpty());

  QVERIFY(ptg::uitest::showActive(&w));  // the dialog gone, the main window active again
  QTRY_VERIFY(w.BitBtn1->hasFocus());
  QTest::keyClick(w.BitBtn1, Qt::Key_Tab);
  QTRY_VERIFY(w.BitBtn10->hasFocus());
  QTest::keyClick(w.BitBtn10, k, mods);  // "Kilépés"
  QTRY_VERIFY(!w.isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
