// The three message boxes: caption, icon, text and buttons as the user sees
// them, the full-stop rule, the program title, and errors of event handlers.
// Qt's Hungarian texts: where the file is found, Qt's standard buttons
// translated, the boxes' own captions and buttons kept.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "data/errors.h"
#include "export/output.h"
#include "ui/MsgBox.h"
#include "ui/QtTranslation.h"
#include "ui_test_support.h"

using ptg::ui::MsgBox;

class TestMsgBox : public QObject {
  Q_OBJECT

 private slots:
  void fullStop_data();
  void fullStop();
  void programTitle_data();
  void programTitle();
  void errorBox();
  void informationBox();
  void confirmationBox();
  void guardShowsTheErrorAndGoesOn_data();
  void guardShowsTheErrorAndGoesOn();
  void realBoxesCarryTheButtons();
  void translationFileBesideTheProgramFirst_data();
  void translationFileBesideTheProgramFirst();
  void translationFoundBesideTheTest();
  void standardButtonsInHungarianOwnTextsKept();
};

void TestMsgBox::fullStop_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  // The last character's code is compared with that of "." (0x2E).
  QTest::newRow("letter")        << "File not found"            << "File not found.";
  QTest::newRow("digit")         << "I/O error 112"             << "I/O error 112.";
  QTest::newRow("full stop")     << "Kész."                     << "Kész.";
  QTest::newRow("exclamation")   << "Hiba!"                     << "Hiba!";
  QTest::newRow("parenthesis")   << "(szervizdb)"               << "(szervizdb)";
  QTest::newRow("quote")         << "'2016.14.01' is not a valid date" << "'2016.14.01' is not a valid date.";
  QTest::newRow("closing quote") << "'x'"                       << "'x'";
  QTest::newRow("hyphen 0x2D")   << "a-"                        << "a-";
  QTest::newRow("slash 0x2F")    << "c:/nav_export/"            << "c:/nav_export/.";
  QTest::newRow("blank")         << "vége "                     << "vége ";
  QTest::newRow("accented")      << "elkészült: Á"              << "elkészült: Á.";
  QTest::newRow("empty")         << ""                          << "";
}

void TestMsgBox::fullStop() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(MsgBox::withFullStop(message), shown);
  ptg::uitest::RecordedBoxes boxes;
  MsgBox::error(nullptr, message);
  const auto seen = boxes.take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].text, shown);
}

void TestMsgBox::programTitle_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("title");
  QTest::newRow("lower case")      << "/usr/bin/ptgszlah"            << "ptgszlah";
  QTest::newRow("upper case")      << "C:/Program Files/PTGSZLAH.EXE" << "Ptgszlah";
  QTest::newRow("mixed")           << "/opt/PtgSzlah"                << "Ptgszlah";
  QTest::newRow("accented")        << "/opt/ÁFA_Export.exe"          << "Áfa_export";
  QTest::newRow("only extension goes") << "/opt/ptg.v2.exe"          << "ptg.v2";
}

void TestMsgBox::programTitle() {
  QFETCH(QString, file);
  QFETCH(QString, title);
  QCOMPARE(MsgBox::programTitle(file), title);
}

void TestMsgBox::errorBox() {
  ptg::uitest::RecordedBoxes boxes;
  QWidget owner;
  MsgBox::error(&owner, QStringLiteral("tbizfej: the table is in use"));
  const auto seen = boxes.take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QCOMPARE(seen[0].caption, QStringLiteral("tst_msgbox"));
  QCOMPARE(seen[0].icon, QMessageBox::Critical);
  QCOMPARE(seen[0].text, QStringLiteral("tbizfej: the table is in use."));
  QCOMPARE(seen[0].buttons, QStringList{QStringLiteral("OK")});
  QCOMPARE(seen[0].parent.data(), &owner);
}

void TestMsgBox::informationBox() {
  ptg::uitest::RecordedBoxes boxes;
  MsgBox::information(QStringLiteral("Az PTGSZAH export file elkészült."));
  const auto seen = boxes.take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Information);
  QCOMPARE(seen[0].caption, MsgBox::programTitle());
  QCOMPARE(seen[0].icon, QMessageBox::NoIcon);
  // The text as it stands: its full stop is not doubled.
  QCOMPARE(seen[0].text, QStringLiteral("Az PTGSZAH export file elkészült."));
  QCOMPARE(seen[0].buttons, QStringList{QStringLiteral("OK")});
  // No owner window: centred on the screen.
  QVERIFY(seen[0].parent.isNull());
}

void TestMsgBox::confirmationBox() {
  ptg::uitest::RecordedBoxes boxes;
  QVERIFY(!MsgBox::confirm(nullptr, QStringLiteral("Delete record?")));  // unanswered: Cancel
  MsgBox::setNextAnswer(true);
  QVERIFY(MsgBox::confirm(nullptr, QStringLiteral("Delete record?")));
  QVERIFY(!MsgBox::confirm(nullptr, QStringLiteral("Delete record?")));  // one answer, one box
  const auto seen = boxes.take();
  QCOMPARE(seen.size(), 3);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Confirmation);
  QCOMPARE(seen[0].caption, QStringLiteral("Confirm"));
  QCOMPARE(seen[0].icon, QMessageBox::Question);
  QCOMPARE(seen[0].text, QStringLiteral("Delete record?"));
  QCOMPARE(seen[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
}

void TestMsgBox::guardShowsTheErrorAndGoesOn_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("shown");
  QTest::newRow("date")  << 0 << "'2016.14.01' is not a valid date.";
  QTest::newRow("table") << 1 << "Tsystem_ptgszla: System_ptgszla.DBF: no such table.";
  QTest::newRow("io")    << 2 << "Invalid filename.";
  QTest::newRow("other") << 3 << "bad allocation.";
}

void TestMsgBox::guardShowsTheErrorAndGoesOn() {
  QFETCH(int, kind);
  QFETCH(QString, shown);
  ptg::uitest::RecordedBoxes boxes;
  bool rest = false;
  MsgBox::guard(nullptr, [&] {
    switch (kind) {
      case 0: throw ptg::DateError("2016.14.01");
      case 1: throw ptg::TableError("Tsystem_ptgszla: System_ptgszla.DBF: no such table");
      case 2: throw ptg::IoError(3);
      default: throw std::runtime_error("bad allocation");
    }
    rest = true;
  });
  QVERIFY(!rest);
  const auto seen = boxes.take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QCOMPARE(seen[0].text, shown);
  // The next handler runs as usual.
  MsgBox::guard(nullptr, [&] { rest = true; });
  QVERIFY(rest);
  QVERIFY(boxes.take().isEmpty());
}

// Without recording the box is really shown and modal; the user's "OK"
// closes it and the call returns.
void TestMsgBox::realBoxesCarryTheButtons() {
  QVERIFY(!MsgBox::recording());
  QString title, text;
  QStringList buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    title = box->windowTitle();
    text = box->text();
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
  });
  MsgBox::error(nullptr, QStringLiteral("File access denied"));
  QCOMPARE(title, MsgBox::programTitle());
  QCOMPARE(text, QStringLiteral("File access denied."));
  QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
}

// The folders are searched in order; the first that holds the file wins.
void TestMsgBox::translationFileBesideTheProgramFirst_data() {
  QTest::addColumn<bool>("beside");  // the program's translations folder holds the file
  QTest::addColumn<bool>("qt");      // Qt's translations folder holds it
  QTest::addColumn<int>("found");    // 0: beside the program, 1: Qt's, -1: none
  QTest::newRow("both") << true << true << 0;
  QTest::newRow("beside the program only") << true << false << 0;
  QTest::newRow("Qt's folder only") << false << true << 1;
  QTest::newRow("neither") << false << false << -1;
}

void TestMsgBox::translationFileBesideTheProgramFirst() {
  QFETCH(bool, beside);
  QFETCH(bool, qt);
  QFETCH(int, found);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QStringList folders = {dir.filePath(QStringLiteral("program/translations")), dir.filePath(QStringLiteral("qt"))};
  for (int k = 0; k < 2; ++k) {
    QVERIFY(QDir().mkpath(folders[k]));
    // A folder of that name is no file: it is passed over.
    if (!(k == 0 ? beside : qt))
      QVERIFY(QDir().mkpath(folders[k] + u'/' + QLatin1String(ptg::ui::kQtTranslationFile)));
    else {
      QFile f(folders[k] + u'/' + QLatin1String(ptg::ui::kQtTranslationFile));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
  }
  const QString want =
      found < 0 ? QString() : QDir(folders[found]).absoluteFilePath(QLatin1String(ptg::ui::kQtTranslationFile));
  QCOMPARE(ptg::ui::qtTranslationFile(QStringList{QString()} + folders), want);
}

// The program looks beside itself first, then in Qt's folder; the build puts
// the file beside the program (and this test), as the Windows installation does.
void TestMsgBox::translationFoundBesideTheTest() {
  const QStringList folders = ptg::ui::qtTranslationFolders();
  QCOMPARE(folders.size(), 2);
  QCOMPARE(folders[0], QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
  QCOMPARE(folders[1], QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  QCOMPARE(ptg::ui::qtTranslationFile(folders),
           QDir(folders[0]).absoluteFilePath(QLatin1String(ptg::ui::kQtTranslationFile)));
}

// With Qt's Hungarian texts loaded, a standard button of Qt's speaks
// Hungarian; the program's own boxes keep their captions and buttons.
void TestMsgBox::standardButtonsInHungarianOwnTextsKept() {
  const ptg::uitest::QtTranslationInstalled qtHungarian;
  QVERIFY(qtHungarian.ok());

  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Close);
  QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Mégse"));
  QCOMPARE(box.button(QMessageBox::Close)->text(), QStringLiteral("Bezárás"));

  ptg::uitest::RecordedBoxes boxes;
  MsgBox::confirm(nullptr, QStringLiteral("Delete record?"));
  MsgBox::error(nullptr, QStringLiteral("File not found"));
  MsgBox::information(QStringLiteral("Kész."));
  const auto seen = boxes.take();
  QCOMPARE(seen.size(), 3);
  QCOMPARE(seen[0].caption, QStringLiteral("Confirm"));
  QCOMPARE(seen[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
  QCOMPARE(seen[1].caption, MsgBox::programTitle());
  QCOMPARE(seen[1].buttons, QStringList{QStringLiteral("OK")});
  QCOMPARE(seen[2].buttons, QStringList{QStringLiteral("OK")});
}

QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
