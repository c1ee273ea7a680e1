// The summary window after an export: its figures, each warning with its
// title, icon, colour, count and examples, the word that there is no warning,
// the copy to the clipboard (saying what the window and the PDF say), the
// smallest window, the saved path elided beside the buttons, the PDF beside
// the document over as many readable pages as it takes (read back with
// poppler's pdfinfo, pdffonts and pdftotext), the PDF of an earlier document
// set aside, and its opening from the export dialog after the completion
// message. With PTGSZLAH_SCREENSHOTS naming a
// folder, the window is also saved there as pictures.

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "export/nav_export.h"
#include "export/summary.h"
#include "ui/DateEdit.h"
#include "ui/MsgBox.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui/Uosszesito.h"
#include "ui_test_support.h"

namespace fs = std::filesystem;
using ptg::ExportSummary;
using ptg::SummaryExample;
using ptg::SummaryWarning;
using ptg::ui::MsgBox;
using ptg::ui::Tosszesito;

namespace {

// Every warning code, in the order the core lists them, with the title the
// window gives it and whether its count counts invoices or rows.
struct CodeCase {
  std::string_view code;
  const char* title;
  bool counted;
};
const CodeCase kCodes[] = {
    {ptg::warning::kNoInvoices,                "Nincs számla",                    false},
    {ptg::warning::kPeriodReversed,            "Fordított időszak",               false},
    {ptg::warning::kPeriodInFuture,            "Jövőbe nyúló időszak",            false},
    {ptg::warning::kPaymentUnknown,            "Ismeretlen fizetési mód",         false},
    {ptg::warning::kCustomerNotFound,          "Ismeretlen vevő",                 true},
    {ptg::warning::kCustomerIncomplete,        "Hiányos vevőadatok",              true},
    {ptg::warning::kCurrencyWithoutRate,       "Devizás számla árfolyam nélkül",  true},
    {ptg::warning::kZeroAmount,                "Nulla összegű sor",               true},
    {ptg::warning::kDuplicateInvoiceNumber,    "Ismétlődő számlaszám",            true},
    {ptg::warning::kCancelledInvoiceNotFound,  "Ismeretlen sztornózott számla",   true},
    {ptg::warning::kTaxNumberInvalid,          "Hibás adószám",                   false},
    {ptg::warning::kPlaceMissing,              "Hiányzó pénzátvételi hely",       false},
    {ptg::warning::kMailingMissing,            "Hiányzó levelezési cím",          false},
};

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The figures of a month's export from two source tables.
ExportSummary figures(const std::string& document = "/srv/nav_export/ptgszlah202403.xml") {
  ExportSummary s;
  s.document = document;
  s.written = true;
  s.from = "2024.02.01";
  s.to = "2024.03.31";
  s.payment = "Készpénz";
  s.paymentNarrowed = true;
  s.invoices = {{"mszkifej.dbf", 1234}, {"mszkifej_valuta.dbf", 56}};
  s.rows = 1290;
  s.pages = 130;
  s.days = 44;
  s.grossTotal = 123456789;
  s.grossByMonth = {{"2024.02", 100000000}, {"2024.03", 23456789}};
  s.cancelling = 7;
  return s;
}

// A warning as the core gives it: invoice warnings with `count` cases and
// up to ten examples, warnings of the whole export once without examples.
SummaryWarning warningOf(const CodeCase& c, uint64_t count) {
  SummaryWarning w;
  w.code = std::string(c.code);
  w.count = c.counted ? count : 1;
  if (c.counted)
    for (uint64_t k = 1; k <= std::min<uint64_t>(count, 10); ++k)
      w.examples.push_back({"2024/" + std::to_string(100000 + k), "2024.03." + std::string(k < 10 ? "0" : "") + std::to_string(k)});
  return w;
}

ExportSummary everyWarning(uint64_t count, const std::string& document = "/srv/nav_export/ptgszlah202403.xml") {
  ExportSummary s = figures(document);
  for (const CodeCase& c : kCodes) s.warnings.push_back(warningOf(c, count));
  return s;
}

QString textOf(QWidget* parent, const QString& name) {
  auto* l = parent->findChild<QLabel*>(name);
  return l ? l->text() : QStringLiteral("<no label %1>").arg(name);
}

// The frames of warnings in the window, top to bottom.
QList<QFrame*> warningFrames(Tosszesito& w) {
  QList<QFrame*> out;
  for (QFrame* f : w.findChildren<QFrame*>())
    if (f->property("code").isValid()) out << f;
  std::sort(out.begin(), out.end(), [&](QFrame* a, QFrame* b) { return a->mapTo(&w, QPoint()).y() < b->mapTo(&w, QPoint()).y(); });
  return out;
}

bool sameImage(const QPixmap& shown, QStyle::StandardPixmap which, QWidget* w) {
  const QPixmap expected =
      w->style()->standardIcon(which, nullptr, w).pixmap(shown.deviceIndependentSize().toSize(), shown.devicePixelRatio());
  return !shown.isNull() && shown.toImage() == expected.toImage();
}

// Red clearly dominates: a warning's title colour.
bool isRed(const QColor& c) { return c.red() >= 0x90 && c.green() < 0x40 && c.blue() < 0x40; }

// No text of a label that does not wrap is cut.
void checkNothingCut(Tosszesito& w) {
  for (QLabel* l : w.findChildren<QLabel*>()) {
    if (l->text().isEmpty() || l->wordWrap() || !l->isVisibleTo(&w) || l->objectName() == QStringLiteral("allapot"))
      continue;
    QVERIFY2(l->sizeHint().width() <= l->width() && l->sizeHint().height() <= l->height(),
             qPrintable(QStringLiteral("%1 \"%2\" needs %3, has %4")
                            .arg(l->objectName(), l->text()).arg(l->sizeHint().width()).arg(l->width())));
  }
  for (QPushButton* b : w.findChildren<QPushButton*>())
    QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->objectName()));
}

void saveScreenshot(QWidget* window, const QString& name) {
  const QString folder = qEnvironmentVariable("PTGSZLAH_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  QVERIFY(window->grab().save(QStringLiteral("%1/%2-x%3.png").arg(folder, name, scale)));
}

struct Run {
  int exitCode = -1;
  QString out;
};

Run run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  Run r;
  if (!p.waitForFinished(30000)) return r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  return r;
}

// pdfinfo's page count, -1 when it cannot read the file.
int pdfPages(const fs::path& pdf) {
  const Run r = run(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf.string())});
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)\\s*$"),
                                                       QRegularExpression::MultilineOption).match(r.out);
  return r.exitCode == 0 && m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The PDF's text as pdftotext reads it, ligatures ("ﬁ") undone and every run
// of white space one space.
QString pdfText(const fs::path& pdf) {
  const Run r = run(QStringLiteral("pdftotext"),
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf.string()), QStringLiteral("-")});
  return r.exitCode == 0 ? r.out.normalized(QString::NormalizationForm_KC).simplified()
                         : QStringLiteral("<pdftotext failed>");
}

// pdffonts' font lines; each ends in its "emb sub uni" columns and object id.
QStringList pdfFonts(const fs::path& pdf) {
  const Run r = run(QStringLiteral("pdffonts"), {QString::fromStdString(pdf.string())});
  if (r.exitCode != 0) return {QStringLiteral("<pdffonts failed>")};
  return r.out.split(u'\n', Qt::SkipEmptyParts).mid(2);
}

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// One page's text as pdftotext reads it (pages count from 1).
QString pdfPageText(const fs::path& pdf, int page) {
  const Run r = run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                                                  QString::number(page), QStringLiteral("-l"), QString::number(page),
                                                  QString::fromStdString(pdf.string()), QStringLiteral("-")});
  return r.exitCode == 0 ? r.out.normalized(QString::NormalizationForm_KC).simplified()
                         : QStringLiteral("<pdftotext failed>");
}

// Each word of the PDF with the height of its box (pdftotext -bbox), in
// points: the size its font is drawn at, times the font's ascent and descent.
QList<QPair<QString, double>> pdfWordHeights(const fs::path& pdf) {
  const Run r = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                  QString::fromStdString(pdf.string()), QStringLiteral("-")});
  QList<QPair<QString, double>> out;
  if (r.exitCode != 0) return out;
  static const QRegularExpression word(
      QStringLiteral("<word xMin=\"[-\\d.]+\" yMin=\"([-\\d.]+)\" xMax=\"[-\\d.]+\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
  for (auto it = word.globalMatch(r.out); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out.append({m.captured(3), m.captured(2).toDouble() - m.captured(1).toDouble()});
  }
  return out;
}

// The sizes, in points, of the fonts the PDF's text is drawn at: pdftohtml
// gives each at three times its size, to a third of a point.
QList<double> pdfFontSizes(const fs::path& pdf) {
  const Run r = run(QStringLiteral("pdftohtml"), {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-zoom"),
                                                  QStringLiteral("3"), QStringLiteral("-stdout"),
                                                  QString::fromStdString(pdf.string())});
  QList<double> out;
  if (r.exitCode != 0) return out;
  static const QRegularExpression spec(QStringLiteral("<fontspec id=\"\\d+\" size=\"(\\d+)\""));
  for (auto it = spec.globalMatch(r.out); it.hasNext();) out << it.next().captured(1).toDouble() / 3;
  return out;
}

// The lines the copied text gives one warning: from its "! " line to the
// next warning's (or the end).
QStringList copiedBlock(const QString& text, const QString& code) {
  QStringList out;
  bool in = false;
  for (const QString& line : text.split(u'\n')) {
    if (line.startsWith(QStringLiteral("! "))) in = line.contains(QStringLiteral(" (") + code + u')');
    else if (line.isEmpty()) in = false;
    if (in) out << line;
  }
  return out;
}

}  // namespace

class TestSummaryWindow : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void figuresOfTheDocument();
  void paymentNotNarrowedAndNoTables();
  void forint_data();
  void forint();
  void counts();
  void oneWarning_data();
  void oneWarning();
  void everyWarningAtOnce();
  void noWarning();
  void unknownCodeShowsUnderItsOwnName();
  void manyExamplesNameTheRest();
  void copyPutsTheSummaryOnTheClipboard();
  void copyPdfAndWindowSayTheSame_data();
  void copyPdfAndWindowSayTheSame();
  void savedPathIsElidedBesideTheButtons();
  void smallestWindowShowsEveryFigure();
  void pdfPathBesideTheDocument_data();
  void pdfPathBesideTheDocument();
  void pdfPagesAndText_data();
  void pdfPagesAndText();
  void pdfReplacesAnEarlierOne();
  void longPdfGoesOnOverReadablePages();
  void earlierPdfBesideARewrittenDocument_data();
  void earlierPdfBesideARewrittenDocument();
  void pdfInAFolderWithAccents();
  void pdfThatCannotBeWrittenLeavesNothing();
  void checkRunHasNoPdf();
  void closeButtonAndEscape();
  void modalRunWaitsForTheWindowToClose();

  void dialogExportOpensTheSummaryAfterTheCompletionMessage();
  void dialogExportsOfTheWarningsDemoShowEveryWarning();
  void failedExportOpensNoSummary();
  void secondExportOfTheMonthSetsTheEarlierPdfAside();

 private:
  std::unique_ptr<ptg::uitest::RecordedBoxes> boxes_;
};

void TestSummaryWindow::init() { boxes_ = std::make_unique<ptg::uitest::RecordedBoxes>(); }

void TestSummaryWindow::cleanup() { boxes_.reset(); }

void TestSummaryWindow::figuresOfTheDocument() {
  Tosszesito w(figures());
  QVERIFY(ptg::uitest::showActive(&w));
  QCOMPARE(w.windowTitle(), QStringLiteral("PTGSZLAH összesítő"));
  QCOMPARE(w.Cim->text(), QStringLiteral("A PTGSZLAH adatfeladás összesítője"));
  QCOMPARE(w.dokumentum->text(), QStringLiteral("Dokumentum: /srv/nav_export/ptgszlah202403.xml"));
  QCOMPARE(textOf(&w, "idoszak"), QStringLiteral("2024.02.01 – 2024.03.31"));
  QCOMPARE(textOf(&w, "fizetesi_mod"), QStringLiteral("Készpénz (a számlák erre szűkítve)"));
  QCOMPARE(textOf(&w, "szamlak_mszkifej.dbf"), QStringLiteral("mszkifej.dbf"));
  QCOMPARE(textOf(&w, "szamlak_mszkifej.dbf_ertek"), QStringLiteral("1 234"));
  QCOMPARE(textOf(&w, "szamlak_mszkifej_valuta.dbf_ertek"), QStringLiteral("56"));
  QCOMPARE(textOf(&w, "sorok"), QStringLiteral("1 290"));
  QCOMPARE(textOf(&w, "lapok"), QStringLiteral("130"));
  QCOMPARE(textOf(&w, "napok"), QStringLiteral("44"));
  QCOMPARE(textOf(&w, "brutto"), QStringLiteral("123 456 789 Ft"));
  QVERIFY(w.findChild<QLabel*>("brutto")->font().bold());
  QCOMPARE(textOf(&w, "havonta_2024.02_ertek"), QStringLiteral("100 000 000 Ft"));
  QCOMPARE(textOf(&w, "havonta_2024.03_ertek"), QStringLiteral("23 456 789 Ft"));
  QCOMPARE(textOf(&w, "sztorno"), QStringLiteral("7"));
  // Each figure stands beside its caption, in the dialog's font.
  const QStringList captions = {"Időszak", "Fizetési mód", "Átvett számlák", "Számlasorok", "Lapok",
                                "Számlás napok", "Bruttó végösszeg", "Havonta", "Sztornó sorok (MN)"};
  const QStringList names = {"idoszak", "fizetesi_mod", "szamlak", "sorok", "lapok", "napok", "brutto", "havonta", "sztorno"};
  for (qsizetype k = 0; k < names.size(); ++k) {
    QLabel* caption = w.findChild<QLabel*>(names[k] + QStringLiteral("_felirat"));
    QVERIFY(caption);
    QCOMPARE(caption->text(), captions[k]);
    QCOMPARE(caption->font().pixelSize(), 11);
    QWidget* value = w.Adatok->findChild<QWidget*>(names[k]);
    QVERIFY(value);
    QCOMPARE(value->mapTo(w.Adatok, QPoint()).y(), caption->mapTo(w.Adatok, QPoint()).y());
    QVERIFY(value->mapTo(w.Adatok, QPoint()).x() > caption->mapTo(w.Adatok, QPoint()).x() + caption->width() - 1);
  }
  checkNothingCut(w);
  QVERIFY(w.BtnBezaras->hasFocus());
  QCOMPARE(w.BtnMasolas->text(), QStringLiteral("Másolás a vágólapra"));
  QCOMPARE(w.BtnPdf->text(), QStringLiteral("Mentés PDF-be"));
  QCOMPARE(w.BtnBezaras->text(), QStringLiteral("Bezárás"));
}

void TestSummaryWindow::paymentNotNarrowedAndNoTables() {
  ExportSummary s;
  s.document = "/tmp/x.xml";
  s.written = true;
  s.from = "2024.01.01";
  s.to = "2024.12.31";
  s.payment = "cash";
  Tosszesito w(s);
  QCOMPARE(textOf(&w, "fizetesi_mod"), QStringLiteral("cash (nincs szűkítés)"));
  QCOMPARE(textOf(&w, "brutto"), QStringLiteral("0 Ft"));
  QVERIFY(w.findChild<QWidget*>("szamlak")->findChildren<QLabel*>().isEmpty());
  QVERIFY(w.findChild<QWidget*>("havonta")->findChildren<QLabel*>().isEmpty());
  // Empty texts show as a dash, not as nothing.
  s.payment.clear();
  s.from.clear();
  Tosszesito empty(s);
  QCOMPARE(textOf(&empty, "fizetesi_mod"), QStringLiteral("– (nincs szűkítés)"));
  QCOMPARE(textOf(&empty, "idoszak"), QStringLiteral("– – 2024.12.31"));
}

void TestSummaryWindow::forint_data() {
  QTest::addColumn<qint64>("amount");
  QTest::addColumn<QString>("text");
  // clang-format off
  QTest::newRow("zero")            << qint64(0)                                  << "0 Ft";
  QTest::newRow("three digits")    << qint64(999)                                << "999 Ft";
  QTest::newRow("four digits")     << qint64(1000)                               << "1 000 Ft";
  QTest::newRow("six digits")      << qint64(123456)                             << "123 456 Ft";
  QTest::newRow("seven digits")    << qint64(1234567)                            << "1 234 567 Ft";
  QTest::newRow("negative")        << qint64(-1234567)                           << "-1 234 567 Ft";
  QTest::newRow("negative small")  << qint64(-5)                                 << "-5 Ft";
  QTest::newRow("largest")         << std::numeric_limits<qint64>::max()        << "9 223 372 036 854 775 807 Ft";
  QTest::newRow("most negative")   << std::numeric_limits<qint64>::min()        << "-9 223 372 036 854 775 808 Ft";
  // clang-format on
}

void TestSummaryWindow::forint() {
  QFETCH(qint64, amount);
  QFETCH(QString, text);
  QCOMPARE(Tosszesito::forint(amount), text);
  ExportSummary s = figures();
  s.grossTotal = amount;
  s.grossByMonth = {{"2024.03", amount}};
  Tosszesito w(s);
  QCOMPARE(textOf(&w, "brutto"), text);
  QCOMPARE(textOf(&w, "havonta_2024.03_ertek"), text);
  QVERIFY(Tosszesito::summaryText(s).contains(QStringLiteral("Bruttó végösszeg: ") + text + u'\n'));
}

void TestSummaryWindow::counts() {
  QCOMPARE(Tosszesito::count(0), QStringLiteral("0"));
  QCOMPARE(Tosszesito::count(100), QStringLiteral("100"));
  QCOMPARE(Tosszesito::count(366665), QStringLiteral("366 665"));
  QCOMPARE(Tosszesito::count(1100000), QStringLiteral("1 100 000"));
  QCOMPARE(Tosszesito::count(std::numeric_limits<uint64_t>::max()), QStringLiteral("18 446 744 073 709 551 615"));
}

void TestSummaryWindow::oneWarning_data() {
  QTest::addColumn<int>("index");
  for (int k = 0; k < int(std::size(kCodes)); ++k) QTest::newRow(std::string(kCodes[k].code).c_str()) << k;
}

void TestSummaryWindow::oneWarning() {
  QFETCH(int, index);
  const CodeCase& c = kCodes[index];
  ExportSummary s = figures();
  s.warnings.push_back(warningOf(c, 12));
  Tosszesito w(s);
  QVERIFY(ptg::uitest::showActive(&w));

  // At a glance: the warning icon and the red count above the warnings.
  QCOMPARE(w.figyelmeztetes_cim->text(), QStringLiteral("1 figyelmeztetés"));
  QVERIFY(isRed(w.figyelmeztetes_cim->palette().color(QPalette::WindowText)));
  QVERIFY(sameImage(w.figyelmeztetes_ikon->pixmap(), QStyle::SP_MessageBoxWarning, &w));
  QVERIFY(!Tosszesito::summaryText(s).contains(QStringLiteral("Nincs figyelmeztetés")));

  QFrame* f = w.warningFrame(c.code);
  QVERIFY(f);
  QVERIFY(f->isVisible());
  QCOMPARE(warningFrames(w), QList<QFrame*>{f});
  QCOMPARE(textOf(f, "cim"), QString::fromUtf8(c.title));
  QVERIFY(isRed(f->findChild<QLabel*>("cim")->palette().color(QPalette::WindowText)));
  QVERIFY(f->findChild<QLabel*>("cim")->font().bold());
  QCOMPARE(textOf(f, "kod"), QStringLiteral("(") + q(c.code) + u')');
  QVERIFY(sameImage(f->findChild<QLabel*>("ikon")->pixmap(), QStyle::SP_MessageBoxWarning, &w));
  // Its own background, yellow, unlike the window's.
  QVERIFY(f->autoFillBackground());
  const QColor back = f->palette().color(QPalette::Window);
  QVERIFY(back != w.palette().color(QPalette::Window));
  QVERIFY(back.red() > 0xE0 && back.green() > 0xE0 && back.blue() < 0xD0);
  // What to check: a sentence of its own, the same as the copied text says.
  const QString explanation = textOf(f, "magyarazat");
  QVERIFY(explanation.size() > 30);
  QVERIFY(explanation.endsWith(u'.'));
  QCOMPARE(explanation, Tosszesito::warningText(c.code).explanation);
  if (c.counted) {
    QCOMPARE(textOf(f, "darab"), QStringLiteral("12 esetben"));
    const QString examples = textOf(f, "peldak");
    QVERIFY2(examples.startsWith(QStringLiteral("Példák: 2024/100001 (2024.03.01), 2024/100002 (2024.03.02)")),
             qPrintable(examples));
    QVERIFY(examples.contains(QStringLiteral("2024/100010 (2024.03.10)")));
    QVERIFY(examples.endsWith(QStringLiteral("… és további 2")));
  } else {
    // A warning of the whole export: no count and no examples.
    QVERIFY(!f->findChild<QLabel*>("darab"));
    QVERIFY(!f->findChild<QLabel*>("peldak"));
  }
  checkNothingCut(w);
}

void TestSummaryWindow::everyWarningAtOnce() {
  const ExportSummary s = everyWarning(3);
  Tosszesito w(s);
  QVERIFY(ptg::uitest::showActive(&w));
  QCOMPARE(w.figyelmeztetes_cim->text(), QStringLiteral("13 figyelmeztetés"));
  const QList<QFrame*> frames = warningFrames(w);
  QCOMPARE(frames.size(), qsizetype(std::size(kCodes)));
  for (qsizetype k = 0; k < frames.size(); ++k) {
    // In the summary's order, each one reachable by scrolling.
    QCOMPARE(frames[k]->property("code").toString(), q(kCodes[k].code));
    QCOMPARE(textOf(frames[k], "cim"), QString::fromUtf8(kCodes[k].title));
    w.gorgeto->ensureWidgetVisible(frames[k], 0, 0);
    const QRect inView(frames[k]->mapTo(w.gorgeto->viewport(), QPoint()), frames[k]->size());
    const QSize view = w.gorgeto->viewport()->size();
    QVERIFY2((inView.top() >= 0 && inView.bottom() < view.height()) || inView.height() > view.height(),
             qPrintable(q(kCodes[k].code)));
    QVERIFY2((inView.left() >= 0 && inView.right() < view.width()) || inView.width() > view.width(),
             qPrintable(q(kCodes[k].code)));
  }
  // The window fits the screen; the warnings scroll.
  QVERIFY(w.height() <= w.screen()->availableGeometry().height());
  checkNothingCut(w);
  w.gorgeto->verticalScrollBar()->setValue(0);
  saveScreenshot(&w, QStringLiteral("osszesito-figyelmeztetesek"));
  if (const QString folder = qEnvironmentVariable("PTGSZLAH_SCREENSHOTS"); !folder.isEmpty())
    Tosszesito::writePdf(s, (folder + QStringLiteral("/osszesito-figyelmeztetesek.pdf")).toStdString());
}

void TestSummaryWindow::noWarning() {
  const ExportSummary s = figures();
  Tosszesito w(s);
  QVERIFY(ptg::uitest::showActive(&w));
  QCOMPARE(w.figyelmeztetes_cim->text(), QStringLiteral("Nincs figyelmeztetés"));
  QVERIFY(sameImage(w.figyelmeztetes_ikon->pixmap(), QStyle::SP_DialogApplyButton, &w));
  const QColor text = w.figyelmeztetes_cim->palette().color(QPalette::WindowText);
  QVERIFY(text.green() > text.red() && text.green() > text.blue());
  QVERIFY(w.Figyelmeztetesek->autoFillBackground());
  const QColor back = w.Figyelmeztetesek->palette().color(QPalette::Window);
  QVERIFY(back.green() > back.red() && back.green() > back.blue());
  QVERIFY(warningFrames(w).isEmpty());
  QVERIFY(Tosszesito::summaryText(s).endsWith(QStringLiteral("\n\nNincs figyelmeztetés.\n")));
  checkNothingCut(w);
  saveScreenshot(&w, QStringLiteral("osszesito-rendben"));
}

void TestSummaryWindow::unknownCodeShowsUnderItsOwnName() {
  ExportSummary s = figures();
  s.warnings.push_back({"something-new", 4, {{"2024/1", "2024.03.01"}}});
  Tosszesito w(s);
  QFrame* f = w.warningFrame("something-new");
  QVERIFY(f);
  QCOMPARE(textOf(f, "cim"), QStringLiteral("something-new"));
  QCOMPARE(textOf(f, "darab"), QStringLiteral("4 esetben"));
  QCOMPARE(textOf(f, "peldak"), QStringLiteral("Példák: 2024/1 (2024.03.01), … és további 3"));
  QCOMPARE(w.figyelmeztetes_cim->text(), QStringLiteral("1 figyelmeztetés"));
}

void TestSummaryWindow::manyExamplesNameTheRest() {
  ExportSummary s = figures();
  SummaryWarning zero = warningOf(kCodes[7], 250000);
  s.warnings.push_back(zero);
  Tosszesito w(s);
  QFrame* f = w.warningFrame(ptg::warning::kZeroAmount);
  QVERIFY(f);
  QCOMPARE(textOf(f, "darab"), QStringLiteral("250 000 esetben"));
  const QString examples = textOf(f, "peldak");
  for (const SummaryExample& e : zero.examples)
    QVERIFY(examples.contains(q(e.szamla) + QStringLiteral(" (") + q(e.datum) + u')'));
  QVERIFY(examples.endsWith(QStringLiteral(", … és további 249 990")));
  // Exactly as many examples as given: every case named, nothing more.
  s.warnings[0].count = 10;
  Tosszesito all(s);
  QVERIFY(!textOf(all.warningFrame(ptg::warning::kZeroAmount), "peldak").contains(QStringLiteral("további")));
}

void TestSummaryWindow::copyPutsTheSummaryOnTheClipboard() {
  const ExportSummary s = everyWarning(12);
  Tosszesito w(s);
  QVERIFY(ptg::uitest::showActive(&w));
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(w.BtnMasolas, Qt::LeftButton);
  const QString text = QGuiApplication::clipboard()->text();
  QCOMPARE(text, Tosszesito::summaryText(s));
  QCOMPARE(w.allapot->text(), QStringLiteral("Az összesítő a vágólapra került."));
  const QStringList lines = text.split(u'\n');
  // The figures, one a line.
  for (const char* line : {"A PTGSZLAH adatfeladás összesítője", "Dokumentum: /srv/nav_export/ptgszlah202403.xml",
                              "Időszak: 2024.02.01 – 2024.03.31", "Fizetési mód: Készpénz (a számlák erre szűkítve)",
                              "  mszkifej.dbf: 1 234", "  mszkifej_valuta.dbf: 56", "Számlasorok: 1 290",
                              "Lapok: 130", "Számlás napok: 44", "Bruttó végösszeg: 123 456 789 Ft",
                              "  2024.02: 100 000 000 Ft", "  2024.03: 23 456 789 Ft", "Sztornó sorok (MN): 7",
                              "13 figyelmeztetés:"})
    QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
  // Every warning with its title, code, count, explanation and examples.
  for (const CodeCase& c : kCodes) {
    const QString head = QStringLiteral("! ") + QString::fromUtf8(c.title) + QStringLiteral(" (") + q(c.code) + u')' +
                         (c.counted ? QStringLiteral(", 12 esetben") : QString());
    const qsizetype at = lines.indexOf(head);
    QVERIFY2(at >= 0, qPrintable(head));
    QCOMPARE(lines[at + 1], QStringLiteral("  ") + Tosszesito::warningText(c.code).explanation);
    if (c.counted) {
      QCOMPARE(lines[at + 2], QStringLiteral("    2024/100001 (2024.03.01)"));
      QCOMPARE(lines[at + 11], QStringLiteral("    2024/100010 (2024.03.10)"));
      QCOMPARE(lines[at + 12], QStringLiteral("    … és további 2"));
    }
  }
}

// The window, the copied text and the PDF's text say the same of each
// warning: its head, what to check, its examples and the rest, and a warning
// of the whole export (no examples) names no further cases anywhere.
void TestSummaryWindow::copyPdfAndWindowSayTheSame_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<int>("cases");
  for (int k = 0; k < int(std::size(kCodes)); ++k)
    for (int cases : {1, 10, 12})
      QTest::newRow(QStringLiteral("%1, %2").arg(q(kCodes[k].code)).arg(cases).toUtf8().constData()) << k << cases;
}

void TestSummaryWindow::copyPdfAndWindowSayTheSame() {
  QFETCH(int, index);
  QFETCH(int, cases);
  const CodeCase& c = kCodes[index];
  ExportSummary s = figures();
  s.warnings.push_back(warningOf(c, uint64_t(cases)));
  Tosszesito w(s);
  QVERIFY(ptg::uitest::showActive(&w));
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(w.BtnMasolas, Qt::LeftButton);
  const QString copied = QGuiApplication::clipboard()->text();

  QFrame* f = w.warningFrame(c.code);
  QVERIFY(f);
  auto* count = f->findChild<QLabel*>("darab");
  auto* examples = f->findChild<QLabel*>("peldak");
  const QString shownExamples = examples ? examples->text() : QString();

  const QStringList block = copiedBlock(copied, q(c.code));
  QVERIFY2(block.size() >= 2, qPrintable(copied));
  QCOMPARE(block[0], QStringLiteral("! ") + textOf(f, "cim") + QStringLiteral(" (") + q(c.code) + u')' +
                         (count ? QStringLiteral(", ") + count->text() : QString()));
  QCOMPARE(block[1], QStringLiteral("  ") + textOf(f, "magyarazat"));
  // The examples and the rest, one a line, are what the window lists.
  QStringList rest;
  for (const QString& line : block.mid(2)) {
    QVERIFY2(line.startsWith(QStringLiteral("    ")), qPrintable(line));
    rest << line.trimmed();
  }
  QCOMPARE(rest.isEmpty() ? QString() : QStringLiteral("Példák: ") + rest.join(QStringLiteral(", ")), shownExamples);
  if (!c.counted) QVERIFY2(!copied.contains(QStringLiteral("további")), qPrintable(copied));

  // The PDF's text (its rich text, as a reader shows it) says the same.
  QTextDocument pdf;
  pdf.setHtml(Tosszesito::summaryHtml(s));
  const QString pdfText = pdf.toPlainText();
  QCOMPARE(pdfText.count(QStringLiteral("további")), copied.count(QStringLiteral("további")));
  QCOMPARE(pdfText.count(QStringLiteral("Példák: ")), examples ? 1 : 0);
  if (examples) QVERIFY2(pdfText.contains(shownExamples), qPrintable(pdfText));
}

// "Elmentve: " and the PDF's path, elided in the middle of the path to the
// room between the buttons at every width of the window: never wider than
// its label, never over "Bezárás", its start and the file's name kept, the
// whole path in the tooltip.
void TestSummaryWindow::savedPathIsElidedBesideTheButtons() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QString folder = dir.path();
  for (int k = 0; k < 4; ++k) folder += QStringLiteral("/Számlázás és adatfeladás %1 – havi mentések").arg(2021 + k);
  QVERIFY(QDir().mkpath(folder));
  const QString pdf = folder + QStringLiteral("/ptgszlah202403_osszesito.pdf");
  Tosszesito w(figures((folder + QStringLiteral("/ptgszlah202403.xml")).toStdString()));
  QVERIFY(ptg::uitest::showActive(&w));
  QTest::mouseClick(w.BtnPdf, Qt::LeftButton);
  QVERIFY(boxes_->take().isEmpty());
  QVERIFY(QFile::exists(pdf));
  const QString full = QStringLiteral("Elmentve: ") + pdf;
  QCOMPARE(w.allapot->toolTip(), full);

  bool elided = false;
  const int narrowest = w.minimumWidth();
  for (int width : {narrowest, narrowest + 1, narrowest + 57, 760, 1000, 1300, 1700}) {
    w.resize(width, w.height());
    QTRY_COMPARE(w.width(), width);
    QTRY_COMPARE(w.allapot->text().startsWith(QStringLiteral("Elmentve: ")), true);
    const QString shown = w.allapot->text();
    const int room = w.allapot->contentsRect().width();
    const QString at = QStringLiteral(" at width %1: \"%2\" in %3 px").arg(width).arg(shown).arg(room);
    QVERIFY2(w.allapot->fontMetrics().horizontalAdvance(shown) <= room, qPrintable(at));
    QVERIFY2(!w.allapot->geometry().intersects(w.BtnBezaras->geometry()), qPrintable(at));
    QVERIFY2(!w.allapot->geometry().intersects(w.BtnPdf->geometry()), qPrintable(at));
    QVERIFY2(!w.allapot->geometry().intersects(w.BtnMasolas->geometry()), qPrintable(at));
    if (shown == full) continue;
    elided = true;
    // Elided in the path: its first folder and the file's name stay.
    QVERIFY2(shown.contains(u'…'), qPrintable(at));
    QVERIFY2(shown.endsWith(QStringLiteral("_osszesito.pdf")) || room < w.allapot->fontMetrics().horizontalAdvance(
                                                                             QStringLiteral("Elmentve: /…_osszesito.pdf")),
             qPrintable(at));
    QVERIFY2(w.allapot->fontMetrics().horizontalAdvance(full) > room, qPrintable(at));
    QCOMPARE(w.allapot->toolTip(), full);
  }
  QVERIFY(elided);
  // The window's smallest width still leaves the file's name readable.
  w.resize(narrowest, w.height());
  QTRY_COMPARE(w.width(), narrowest);
  QTRY_VERIFY2(w.allapot->text().endsWith(QStringLiteral("_osszesito.pdf")), qPrintable(w.allapot->text()));
}

// At its smallest the window still shows the heading, the document and
// every figure; the warnings below them scroll.
void TestSummaryWindow::smallestWindowShowsEveryFigure() {
  for (const ExportSummary& s : {figures(), everyWarning(12)}) {
    Tosszesito w(s);
    QVERIFY(ptg::uitest::showActive(&w));
    const QRect avail = w.screen()->availableGeometry();
    QVERIFY2(w.minimumWidth() <= avail.width() && w.minimumHeight() <= avail.height(),
             qPrintable(QStringLiteral("%1x%2").arg(w.minimumWidth()).arg(w.minimumHeight())));
    w.resize(1, 1);
    QTRY_COMPARE(w.size(), w.minimumSize());
    QWidget* view = w.gorgeto->viewport();
    QTRY_VERIFY(w.Adatok->isVisible());
    QList<QLabel*> shown = w.Adatok->findChildren<QLabel*>();
    shown << w.Cim << w.dokumentum;
    QVERIFY(shown.size() >= 20);
    for (QLabel* l : shown) {
      // Where its text stands (a label may be wider than its text).
      const int textWidth = std::min(l->width(), l->sizeHint().width());
      const int x = (l->alignment() & Qt::AlignRight) ? l->width() - textWidth : 0;
      const QRect r(l->mapTo(view, QPoint(x, 0)), QSize(textWidth, l->height()));
      QVERIFY2(view->rect().contains(r),
               qPrintable(QStringLiteral("%1 \"%2\" at %3,%4 %5x%6, view %7x%8")
                              .arg(l->objectName(), l->text())
                              .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                              .arg(view->width()).arg(view->height())));
    }
    // No button is squeezed below its text.
    for (QPushButton* b : w.findChildren<QPushButton*>())
      QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->objectName()));
    if (s.hasWarnings()) {
      // The warnings go on below: the last one is reached by scrolling.
      QVERIFY(w.gorgeto->verticalScrollBar()->maximum() > 0);
      QFrame* last = w.warningFrame(s.warnings.back().code);
      w.gorgeto->ensureWidgetVisible(last, 0, 0);
      QTRY_VERIFY(QRect(last->mapTo(view, QPoint()), last->size()).intersects(view->rect()));
      w.gorgeto->verticalScrollBar()->setValue(0);
      saveScreenshot(&w, QStringLiteral("osszesito-legkisebb"));
    }
  }
}

void TestSummaryWindow::pdfPathBesideTheDocument_data() {
  QTest::addColumn<QString>("document");
  QTest::addColumn<QString>("pdf");
  // clang-format off
  QTest::newRow("month file")    << "/srv/x/ptgszlah202403.xml" << "/srv/x/ptgszlah202403_osszesito.pdf";
  QTest::newRow("default name")  << "/srv/x/ptgszlah.xml"       << "/srv/x/ptgszlah_osszesito.pdf";
  QTest::newRow("no extension")  << "/srv/x/export"             << "/srv/x/export_osszesito.pdf";
  QTest::newRow("two dots")      << "/srv/x/a.b.xml"            << "/srv/x/a.b_osszesito.pdf";
  QTest::newRow("accented")      << "/srv/x/feladás.xml"        << "/srv/x/feladás_osszesito.pdf";
  // clang-format on
}

void TestSummaryWindow::pdfPathBesideTheDocument() {
  QFETCH(QString, document);
  QFETCH(QString, pdf);
  QCOMPARE(QString::fromStdU16String(Tosszesito::pdfPathFor(fs::path(document.toStdU16String())).u16string()), pdf);
}

void TestSummaryWindow::pdfPagesAndText_data() {
  QTest::addColumn<int>("first");  // the codes kCodes[first] to kCodes[last - 1]
  QTest::addColumn<int>("last");
  QTest::addColumn<int>("months");
  QTest::addColumn<int>("cases");
  QTest::addColumn<int>("pages");  // at 10 points on A4, nothing drawn smaller
  // clang-format off
  QTest::newRow("no warning")                        << 0 << 0  << 2  << 0   << 1;
  QTest::newRow("one warning")                       << 4 << 5  << 2  << 3   << 1;
  QTest::newRow("every warning, ten examples each")  << 0 << 13 << 2  << 250 << 2;
  QTest::newRow("every warning, three years")        << 0 << 13 << 36 << 250 << 3;
  // clang-format on
}

void TestSummaryWindow::pdfPagesAndText() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  QFETCH(int, first);
  QFETCH(int, last);
  QFETCH(int, months);
  QFETCH(int, cases);
  QFETCH(int, pages);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const fs::path document = fs::path(dir.path().toStdString()) / "ptgszlah202403.xml";
  ExportSummary s = figures(document.string());
  s.grossByMonth.clear();
  for (int m = 0; m < months; ++m)
    s.grossByMonth[QStringLiteral("%1.%2").arg(2022 + m / 12).arg(m % 12 + 1, 2, 10, QLatin1Char('0')).toStdString()] =
        1000000 + m;
  for (int k = first; k < last; ++k) s.warnings.push_back(warningOf(kCodes[k], cases));

  Tosszesito w(s);
  QVERIFY(ptg::uitest::showActive(&w));
  QVERIFY(w.BtnPdf->isEnabled());
  QTest::mouseClick(w.BtnPdf, Qt::LeftButton);
  QVERIFY(boxes_->take().isEmpty());
  const fs::path pdf = dir.path().toStdString() + "/ptgszlah202403_osszesito.pdf";
  QCOMPARE(w.allapot->text(), QStringLiteral("Elmentve: ") + QString::fromStdString(pdf.string()));
  // Beside the document, and nothing else left behind.
  QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("ptgszlah202403_osszesito.pdf")});
  QVERIFY(ptg::uitest::readFile(pdf).starts_with("%PDF-"));
  QCOMPARE(pdfPages(pdf), pages);
  // Its texts are in fonts it carries, so it reads the same elsewhere.
  const QStringList fonts = pdfFonts(pdf);
  QVERIFY(!fonts.isEmpty());
  for (const QString& font : fonts)
    QVERIFY2(QRegularExpression(QStringLiteral("\\syes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$")).match(font).hasMatch(),
             qPrintable(font));

  // Another reader finds the figures and every warning in it.
  const QString text = pdfText(pdf);
  for (const QString& part : {QStringLiteral("A PTGSZLAH adatfeladás összesítője"), QStringLiteral("2024.02.01 – 2024.03.31"),
                              QStringLiteral("123 456 789 Ft"), QStringLiteral("mszkifej_valuta.dbf: 56"),
                              QStringLiteral("1 290"), QStringLiteral("Sztornó sorok (MN)")})
    QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" in: ") + text));
  if (s.warnings.empty()) QVERIFY(text.contains(QStringLiteral("Nincs figyelmeztetés")));
  for (const SummaryWarning& sw : s.warnings) {
    QVERIFY2(text.contains(Tosszesito::warningText(sw.code).title + QStringLiteral(" (") + q(sw.code) + u')'),
             qPrintable(q(sw.code) + QStringLiteral(" in: ") + text));
    for (const SummaryExample& e : sw.examples) QVERIFY(text.contains(q(e.szamla)));
  }
  QVERIFY(text.contains(QStringLiteral("%1 figyelmeztetés").arg(s.warnings.size())) == !s.warnings.empty());
  const auto lastMonth = std::prev(s.grossByMonth.end());
  QVERIFY(text.contains(q(lastMonth->first) + QStringLiteral(": ") + Tosszesito::forint(lastMonth->second)));
}

void TestSummaryWindow::pdfReplacesAnEarlierOne() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const std::string folder = dir.path().toStdString();
  {
    std::ofstream earlier(folder + "/ptgszlah_osszesito.pdf");
    earlier << "an earlier file";
  }
  Tosszesito w(everyWarning(2, folder + "/ptgszlah.xml"));
  QTest::mouseClick(w.BtnPdf, Qt::LeftButton);
  QVERIFY(boxes_->take().isEmpty());
  QVERIFY(ptg::uitest::readFile(folder + "/ptgszlah_osszesito.pdf").starts_with("%PDF-"));
  QCOMPARE(pdfPages(folder + "/ptgszlah_osszesito.pdf"), 2);  // thirteen warnings go on over a second page
  QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("ptgszlah_osszesito.pdf")});
}

// Ten years of months and every warning: the tables go on over further
// pages at their own size, no word under 9 points, each page headed by the
// document's name and numbered, each month on exactly one page.
void TestSummaryWindow::longPdfGoesOnOverReadablePages() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const fs::path document = fs::path(dir.path().toStdString()) / "ptgszlah202403.xml";
  ExportSummary s = everyWarning(250, document.string());
  s.grossByMonth.clear();
  for (int m = 0; m < 120; ++m)
    s.grossByMonth[QStringLiteral("%1.%2").arg(2014 + m / 12).arg(m % 12 + 1, 2, 10, QLatin1Char('0')).toStdString()] =
        1000000 + m;
  Tosszesito w(s);
  QTest::mouseClick(w.BtnPdf, Qt::LeftButton);
  QVERIFY(boxes_->take().isEmpty());
  const fs::path pdf = dir.path().toStdString() + "/ptgszlah202403_osszesito.pdf";
  // Every font at 9 points or more, and so every word's box (a font's
  // ascent and descent together are more than its size).
  const QList<double> sizes = pdfFontSizes(pdf);
  QVERIFY(!sizes.isEmpty());
  for (double size : sizes) QVERIFY2(size >= 9, qPrintable(QStringLiteral("a font of %1 pt").arg(size)));
  const QList<QPair<QString, double>> words = pdfWordHeights(pdf);
  QVERIFY(words.size() > 500);
  double smallest = 1e9;
  QString smallestWord;
  for (const auto& [text, height] : words)
    if (height < smallest) smallest = height, smallestWord = text;
  QVERIFY2(smallest >= 9.0, qPrintable(QStringLiteral("\"%1\" is %2 pt high").arg(smallestWord).arg(smallest)));

  // Over further pages: ten years of months alone fill two.
  const int pages = pdfPages(pdf);
  QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));

  QString all;
  for (int p = 1; p <= pages; ++p) {
    const QString text = pdfPageText(pdf, p);
    QVERIFY2(text.contains(QStringLiteral("ptgszlah202403.xml")), qPrintable(QStringLiteral("page %1: %2").arg(p).arg(text)));
    QVERIFY2(text.contains(QStringLiteral("%1/%2. oldal").arg(p).arg(pages)), qPrintable(QStringLiteral("page %1: %2").arg(p).arg(text)));
    all += text + u' ';
  }
  for (const auto& [month, amount] : s.grossByMonth) {
    const QString line = q(month) + QStringLiteral(": ") + Tosszesito::forint(amount);
    QVERIFY2(all.count(line) == 1, qPrintable(line));
  }
  for (const SummaryWarning& sw : s.warnings)
    QVERIFY2(all.contains(Tosszesito::warningText(sw.code).title + QStringLiteral(" (") + q(sw.code) + u')'),
             qPrintable(q(sw.code)));
  if (const QString folder = qEnvironmentVariable("PTGSZLAH_SCREENSHOTS"); !folder.isEmpty()) {
    QDir().mkpath(folder);
    fs::copy_file(pdf, fs::path(folder.toStdString()) / "osszesito-tiz-ev.pdf", fs::copy_options::overwrite_existing);
  }
}

// When the document has been written anew, the PDF beside it of an earlier
// document of the same name is renamed out of the way and the window says
// so; a PDF of this very summary, and a file that is not ours, stay as they
// are and the window says nothing.
void TestSummaryWindow::earlierPdfBesideARewrittenDocument_data() {
  QTest::addColumn<QString>("there");     // what lies at the PDF's name
  QTest::addColumn<bool>("earlierTaken"); // "..._korabbi.pdf" is there already
  QTest::addColumn<QString>("renamedTo"); // "" when the file stays
  // clang-format off
  QTest::newRow("PDF of an earlier summary")        << "earlier" << false << "ptgszlah202403_osszesito_korabbi.pdf";
  QTest::newRow("second earlier one")               << "earlier" << true  << "ptgszlah202403_osszesito_korabbi_2.pdf";
  QTest::newRow("PDF written before the mark")      << "unmarked" << false << "ptgszlah202403_osszesito_korabbi.pdf";
  QTest::newRow("PDF of this summary")              << "same"    << false << "";
  QTest::newRow("somebody else's PDF")              << "foreign" << false << "";
  QTest::newRow("not a PDF")                        << "text"    << false << "";
  // clang-format on
}

void TestSummaryWindow::earlierPdfBesideARewrittenDocument() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  QFETCH(QString, there);
  QFETCH(bool, earlierTaken);
  QFETCH(QString, renamedTo);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const std::string folder = dir.path().toStdString();
  const fs::path pdf = folder + "/ptgszlah202403_osszesito.pdf";
  ExportSummary earlier = figures(folder + "/ptgszlah202403.xml");
  earlier.grossTotal = 111222333;
  ExportSummary now = everyWarning(3, folder + "/ptgszlah202403.xml");
  { std::ofstream(folder + "/ptgszlah202403.xml") << "<document/>"; }
  if (there == "earlier") {
    Tosszesito::writePdf(earlier, pdf);
  } else if (there == "same") {
    Tosszesito::writePdf(now, pdf);
  } else if (there == "unmarked") {
    // As the program wrote its PDFs before they carried the summary's mark.
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    writer.setCreator(QStringLiteral("ptgszlah"));
    writer.setTitle(QStringLiteral("A PTGSZLAH adatfeladás összesítője"));
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("111 222 333 Ft"));
  } else if (there == "foreign") {
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    writer.setCreator(QStringLiteral("Könyvelő"));
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("a könyvelő saját összesítője"));
  } else {
    std::ofstream(pdf) << "a user's own notes";
  }
  const std::string before = ptg::uitest::readFile(pdf);
  const fs::path taken = folder + "/ptgszlah202403_osszesito_korabbi.pdf";
  if (earlierTaken) std::ofstream(taken) << "kept";

  QWidget owner;
  QVERIFY(ptg::uitest::showActive(&owner));
  Tosszesito::showSummary(&owner, now);
  const QList<QPointer<Tosszesito>> shown = Tosszesito::takeShown();
  QCOMPARE(shown.size(), 1);
  Tosszesito* w = shown[0];
  QVERIFY(w && ptg::uitest::showActive(w));
  auto* notice = w->findChild<QLabel*>("korabbi_pdf");

  if (earlierTaken) QCOMPARE(ptg::uitest::readFile(taken), std::string("kept"));
  if (renamedTo.isEmpty()) {
    // Left as it was, and nothing said.
    QCOMPARE(ptg::uitest::readFile(pdf), before);
    QVERIFY(!notice || !notice->isVisible());
    QCOMPARE(filesIn(dir.path()).size(), 2);
    return;
  }
  const fs::path moved = folder + "/" + renamedTo.toStdString();
  QVERIFY(!fs::exists(pdf));
  QCOMPARE(ptg::uitest::readFile(moved), before);  // the same file, whole
  QVERIFY(pdfText(moved).contains(QStringLiteral("111 222 333 Ft")));
  QVERIFY(notice);
  QVERIFY(notice->isVisible());
  QVERIFY2(notice->text().contains(QStringLiteral("ptgszlah202403_osszesito.pdf")) && notice->text().contains(renamedTo),
           qPrintable(notice->text()));
  // The new PDF goes to the name the earlier one had.
  QTest::mouseClick(w->BtnPdf, Qt::LeftButton);
  QVERIFY(boxes_->take().isEmpty());
  QVERIFY(pdfText(pdf).contains(Tosszesito::forint(now.grossTotal)));
  QVERIFY(!pdfText(pdf).contains(QStringLiteral("111 222 333 Ft")));
  QCOMPARE(filesIn(dir.path()).size(), earlierTaken ? 4 : 3);
}

void TestSummaryWindow::pdfInAFolderWithAccents() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString folder = dir.path() + QStringLiteral("/Számlák ő ű");
  QVERIFY(QDir().mkpath(folder));
  Tosszesito w(figures((folder + QStringLiteral("/feladás.xml")).toStdString()));
  QTest::mouseClick(w.BtnPdf, Qt::LeftButton);
  QVERIFY(boxes_->take().isEmpty());
  QCOMPARE(filesIn(folder), QStringList{QStringLiteral("feladás_osszesito.pdf")});
  QCOMPARE(pdfPages((folder + QStringLiteral("/feladás_osszesito.pdf")).toStdString()), 1);
}

void TestSummaryWindow::pdfThatCannotBeWrittenLeavesNothing() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const std::string missing = dir.path().toStdString() + "/gone";
  Tosszesito w(figures(missing + "/ptgszlah202403.xml"));
  QVERIFY(ptg::uitest::showActive(&w));
  QTest::mouseClick(w.BtnPdf, Qt::LeftButton);
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QCOMPARE(seen[0].parent.data(), &w);
  QVERIFY2(seen[0].text.startsWith(QStringLiteral("Az összesítő nem menthető ide: ") + QString::fromStdString(missing) +
                                   QStringLiteral("/ptgszlah202403_osszesito.pdf (")),
           qPrintable(seen[0].text));
  QVERIFY(w.allapot->text().isEmpty());
  QVERIFY(!fs::exists(missing));
  QVERIFY(filesIn(dir.path()).isEmpty());
  QVERIFY(w.isVisible());  // the window goes on
}

void TestSummaryWindow::checkRunHasNoPdf() {
  ExportSummary s = figures("");
  s.written = false;
  Tosszesito w(s);
  QCOMPARE(w.Cim->text(), QStringLiteral("A PTGSZLAH ellenőrzés összesítője (dokumentum nem készült)"));
  QCOMPARE(w.dokumentum->text(), QStringLiteral("Dokumentum: –"));
  QVERIFY(!w.BtnPdf->isEnabled());
  QVERIFY(w.BtnMasolas->isEnabled());
}

void TestSummaryWindow::closeButtonAndEscape() {
  for (bool escape : {false, true}) {
    Tosszesito w(everyWarning(1));
    w.open();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    if (escape)
      QTest::keyClick(&w, Qt::Key_Escape);
    else
      QTest::mouseClick(w.BtnBezaras, Qt::LeftButton);
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(w.result(), escape ? int(QDialog::Rejected) : int(QDialog::Accepted));
  }
  // Enter closes it too: the close button is the default.
  Tosszesito w(figures());
  w.open();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_Return);
  QTRY_VERIFY(!w.isVisible());
}

// Without recording, the window runs modally until it is closed.
void TestSummaryWindow::modalRunWaitsForTheWindowToClose() {
  boxes_.reset();  // nothing recorded
  QWidget owner;
  QVERIFY(ptg::uitest::showActive(&owner));
  bool seen = false;
  bool modal = false;
  QString heading;
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY(QApplication::activeModalWidget());
    auto* w = qobject_cast<Tosszesito*>(QApplication::activeModalWidget());
    if (!w) return;
    seen = true;
    modal = w->isModal() && w->parentWidget() == &owner;
    heading = w->figyelmeztetes_cim->text();
    QTest::mouseClick(w->BtnBezaras, Qt::LeftButton);
  });
  Tosszesito::showSummary(&owner, everyWarning(1));
  QVERIFY(seen);
  QVERIFY(modal);
  QCOMPARE(heading, QStringLiteral("13 figyelmeztetés"));
  QVERIFY(!QApplication::activeModalWidget());
  QVERIFY(owner.findChildren<Tosszesito*>().isEmpty());  // gone with its run
}

// The export dialog's button: the completion message first, then the summary
// window over the dialog with the export's summary, every warning it holds
// shown; its PDF goes beside the document written.
void TestSummaryWindow::dialogExportOpensTheSummaryAfterTheCompletionMessage() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  ptg::uitest::DemoDb db(ptg::uitest::demoOptions(2016, 60, 8));
  QVERIFY(db.ok());
  ptg::ui::Tdolgozom busy;
  ptg::ui::dolgozom = &busy;
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  ptg::ui::Tfnav_ptgszlah_export d(db.folder());
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(db.outFolder());
  QVERIFY(ptg::uitest::chooseEntry(d.honapok, 2));

  QList<MsgBox::Shown> boxesBefore;
  bool documentThere = false;
  bool busyHidden = false;
  Tosszesito::setOnShow([&](Tosszesito& w) {
    boxesBefore = MsgBox::takeShown();
    documentThere = fs::exists(db.outPath("ptgszlah201603.xml"));
    busyHidden = !busy.isVisible();
    w.show();
  });
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(d));
  ptg::ui::dolgozom = nullptr;

  QCOMPARE(boxesBefore.size(), 1);
  QCOMPARE(boxesBefore[0].kind, MsgBox::Kind::Information);
  QCOMPARE(boxesBefore[0].text, QStringLiteral("Az PTGSZAH export file elkészült."));
  QVERIFY(documentThere);
  QVERIFY(busyHidden);
  QVERIFY(boxes_->take().isEmpty());

  const QList<QPointer<Tosszesito>> shown = Tosszesito::takeShown();
  QCOMPARE(shown.size(), 1);
  Tosszesito* w = shown[0];
  QVERIFY(w);
  QCOMPARE(w->parentWidget(), &d);
  QVERIFY(w->isModal());
  const ExportSummary& core = d.exporter().summary();
  const ExportSummary& s = w->summary();
  const fs::path document = db.outPath("ptgszlah201603.xml");
  QCOMPARE(fs::path(s.document), document);
  QVERIFY(s.written);
  QCOMPARE(s.rows, core.rows);
  QCOMPARE(s.pages, core.pages);
  QCOMPARE(s.grossTotal, core.grossTotal);
  QCOMPARE(s.from, core.from);
  QCOMPARE(s.payment, core.payment);
  QCOMPARE(s.warnings.size(), core.warnings.size());
  // Every warning of the export is in the window, under its Hungarian title.
  QVERIFY(QTest::qWaitForWindowExposed(w));
  for (const SummaryWarning& sw : core.warnings) {
    QFrame* f = w->warningFrame(sw.code);
    QVERIFY2(f && f->isVisibleTo(w), sw.code.c_str());
    QCOMPARE(textOf(f, "cim"), Tosszesito::warningText(sw.code).title);
  }
  QCOMPARE(warningFrames(*w).size(), qsizetype(core.warnings.size()));
  QCOMPARE(w->figyelmeztetes_cim->text(),
           core.warnings.empty() ? QStringLiteral("Nincs figyelmeztetés")
                                 : QStringLiteral("%1 figyelmeztetés").arg(core.warnings.size()));

  QTest::mouseClick(w->BtnPdf, Qt::LeftButton);
  QVERIFY(boxes_->take().isEmpty());
  const fs::path pdf = db.outPath("ptgszlah201603_osszesito.pdf");
  QCOMPARE(pdfPages(pdf), 1);
  QVERIFY(pdfText(pdf).contains(Tosszesito::forint(core.grossTotal)));
  QTest::mouseClick(w->BtnBezaras, Qt::LeftButton);
  QVERIFY(!w->isVisible());
  QVERIFY(d.isVisible());
  QVERIFY(d.Btn_datum->isEnabled());
}

// The demo of the warnings, exported twice through the dialog as a user
// would: June with a payment text that matches no choice, then a reversed
// period that ends after "today". Between them the two summary windows show
// every warning the export knows, each under its Hungarian title, with the
// examples the core found.
void TestSummaryWindow::dialogExportsOfTheWarningsDemoShowEveryWarning() {
  ptg::demo::Options o = ptg::uitest::demoOptions(2016, 60, 8);
  o.warnings = true;
  ptg::uitest::DemoDb db(o);
  QVERIFY(db.ok());
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  ptg::ui::Tfnav_ptgszlah_export d(db.folder());
  QVERIFY(ptg::uitest::showActive(&d));
  d.exporter().setToday([] { return ptg::Date::fromYmd(2016, 7, 15); });
  d.ed_export_helye->setText(db.outFolder());

  QSet<QString> seen;
  auto exportAndCheck = [&](const QString& file, const QString& screenshot) {
    Tosszesito::setOnShow([](Tosszesito& w) { w.show(); });
    QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
    QVERIFY(ptg::uitest::waitForExport(d));
    const auto boxes = boxes_->take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].kind, MsgBox::Kind::Information);
    QVERIFY(fs::exists(db.outPath(file.toStdString())));
    const QList<QPointer<Tosszesito>> shown = Tosszesito::takeShown();
    QCOMPARE(shown.size(), 1);
    Tosszesito* w = shown[0];
    QVERIFY(w && QTest::qWaitForWindowExposed(w));
    const ExportSummary& core = d.exporter().summary();
    QCOMPARE(warningFrames(*w).size(), qsizetype(core.warnings.size()));
    for (const SummaryWarning& sw : core.warnings) {
      QFrame* f = w->warningFrame(sw.code);
      QVERIFY2(f && f->isVisibleTo(w), sw.code.c_str());
      QCOMPARE(textOf(f, "cim"), Tosszesito::warningText(sw.code).title);
      // The first example the core found is named in the window.
      if (!sw.examples.empty())
        QVERIFY2(textOf(f, "peldak").contains(QString::fromStdString(sw.examples.front().szamla)), sw.code.c_str());
      seen.insert(QString::fromStdString(sw.code));
    }
    saveScreenshot(w, screenshot);
    QTest::mouseClick(w->BtnBezaras, Qt::LeftButton);
  };

  // June of the demo's year, with "cash" typed as the payment method.
  QVERIFY(ptg::uitest::chooseEntry(d.honapok, 5));
  QTRY_COMPARE(d.edk_datum->dateText(), QStringLiteral("2016.06.01"));
  d.fizmod->setFocus();
  d.fizmod->lineEdit()->selectAll();
  QTest::keyClicks(d.fizmod, QStringLiteral("cash"));
  exportAndCheck(QStringLiteral("ptgszlah201606.xml"), QStringLiteral("osszesito-figyelmeztetesek-demo-junius"));

  // A reversed period: from December back to August, which ends after "today".
  ptg::uitest::typeDate(d.edk_datum, QStringLiteral("20161201"));
  ptg::uitest::typeDate(d.edv_datum, QStringLiteral("20160801"));
  QTest::keyClick(d.edv_datum, Qt::Key_Tab);
  exportAndCheck(d.Ed_xls_helye->text(), QStringLiteral("osszesito-figyelmeztetesek-demo-forditott"));

  const QStringList every = {"no-invoices", "period-reversed", "period-in-future", "payment-unknown",
                             "customer-not-found", "customer-incomplete", "currency-without-rate",
                             "zero-amount", "duplicate-invoice-number", "cancelled-invoice-not-found",
                             "tax-number-invalid", "place-missing", "mailing-missing"};
  for (const QString& code : every) QVERIFY2(seen.contains(code), qPrintable(code));
}

void TestSummaryWindow::failedExportOpensNoSummary() {
  ptg::uitest::DemoDb db(ptg::uitest::demoOptions(2016, 5, 1));
  QVERIFY(db.ok());
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  ptg::ui::Tfnav_ptgszlah_export d(db.folder());
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(db.outFolder() + QStringLiteral("no/such/folder/"));
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QVERIFY(ptg::uitest::waitForExport(d));
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QVERIFY(Tosszesito::takeShown().isEmpty());
}

// The month exported, its PDF saved, then the month exported again with
// another payment method: the document is written anew, and the PDF of the
// first export is set aside under a name that says so, told in the window.
void TestSummaryWindow::secondExportOfTheMonthSetsTheEarlierPdfAside() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  ptg::uitest::DemoDb db(ptg::uitest::demoOptions(2016, 60, 8));
  QVERIFY(db.ok());
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  ptg::ui::Tfnav_ptgszlah_export d(db.folder());
  QVERIFY(ptg::uitest::showActive(&d));
  d.ed_export_helye->setText(db.outFolder());
  QVERIFY(ptg::uitest::chooseEntry(d.honapok, 2));
  QList<QPointer<Tosszesito>> windows;
  Tosszesito::setOnShow([&](Tosszesito& w) {
    windows << &w;
    w.show();
  });
  const fs::path pdf = db.outPath("ptgszlah201603_osszesito.pdf");

  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QTRY_COMPARE(windows.size(), 1);
  QVERIFY(windows[0] && QTest::qWaitForWindowExposed(windows[0]));
  QLabel* quiet = windows[0]->findChild<QLabel*>("korabbi_pdf");
  QVERIFY(!quiet || !quiet->isVisible());
  QTest::mouseClick(windows[0]->BtnPdf, Qt::LeftButton);
  const std::string first = ptg::uitest::readFile(pdf);
  QVERIFY(first.starts_with("%PDF-"));
  QTest::mouseClick(windows[0]->BtnBezaras, Qt::LeftButton);
  boxes_->take();

  d.fizmod->setFocus();
  d.fizmod->lineEdit()->selectAll();
  QTest::keyClicks(d.fizmod, QStringLiteral("cash"));
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  QTRY_COMPARE(windows.size(), 2);
  QVERIFY(windows[1] && QTest::qWaitForWindowExposed(windows[1]));
  const fs::path earlier = db.outPath("ptgszlah201603_osszesito_korabbi.pdf");
  QCOMPARE(ptg::uitest::readFile(earlier), first);
  QVERIFY(!fs::exists(pdf));
  QLabel* notice = windows[1]->findChild<QLabel*>("korabbi_pdf");
  QVERIFY(notice && notice->isVisible());
  QVERIFY2(notice->text().contains(QStringLiteral("ptgszlah201603_osszesito_korabbi.pdf")), qPrintable(notice->text()));
  QTest::mouseClick(windows[1]->BtnBezaras, Qt::LeftButton);
  Tosszesito::takeShown();
}

QTEST_MAIN(TestSummaryWindow)
#include "tst_summary_window.moc"
