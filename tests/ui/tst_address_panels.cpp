// The export dialog's address panels driven as the user drives them: the
// data-aware fields, the grid of cash-receiving places and the record
// navigators, what each posting leaves in the host product's table (read back
// with Python's dbfread, a reader we did not write, and byte by byte), and
// what the next document carries.

#include <fcntl.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <memory>

#include "data/dbf.h"
#include "data/file_io.h"
#include "data/tables.h"
#include "ui/DataSource.h"
#include "ui/DbEdit.h"
#include "ui/DbGrid.h"
#include "ui/DbNavigator.h"
#include "ui/MsgBox.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/Unav_ptgszlah_export.h"
#include "ui_test_support.h"

using ptg::ui::DataSource;
using ptg::ui::DbEdit;
using ptg::ui::DbGrid;
using ptg::ui::DbNavigator;
using ptg::ui::MsgBox;
using ptg::ui::Tfnav_ptgszlah_export;
using ptg::uitest::DemoDb;
namespace fs = std::filesystem;

namespace {

using Nav = DbNavigator::Button;

// --- the document

// The fields of a document in order: identifier and text (entities resolved).
QList<QPair<QString, QString>> fieldsOf(const std::string& doc) {
  static const QRegularExpression re(QStringLiteral("<mezo eazon=\"([^\"]+)\">([^<]*)</mezo>"));
  QList<QPair<QString, QString>> out;
  auto it = re.globalMatch(QString::fromStdString(doc));
  while (it.hasNext()) {
    const auto m = it.next();
    QString v = m.captured(2);
    v.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    out.append({m.captured(1), v});
  }
  return out;
}

QString coverField(const QList<QPair<QString, QString>>& fields, const QString& code) {
  for (const auto& [id, v] : fields)
    if (id == QStringLiteral("0A0001") + code) return v;
  return QStringLiteral("<missing>");
}

// The cover's fields (identifiers starting with "0A").
QList<QPair<QString, QString>> coverOf(const QList<QPair<QString, QString>>& fields) {
  QList<QPair<QString, QString>> out;
  for (const auto& f : fields)
    if (f.first.startsWith(QLatin1String("0A"))) out << f;
  return out;
}

// The values of one page-header field on every page, in page order.
QStringList pageValues(const QList<QPair<QString, QString>>& fields, const QString& code) {
  static const QRegularExpression page(QStringLiteral("^0B\\d{4}B\\d{3}A$"));
  QStringList out;
  for (const auto& [id, v] : fields)
    if (page.match(id).hasMatch() && id.endsWith(code)) out << v;
  return out;
}

// Every page names the same place: the one value of each of its fields.
QStringList placeOnEveryPage(const QList<QPair<QString, QString>>& fields) {
  QStringList place;
  for (const char* code : {"B005A", "B007A", "B008A", "B009A", "B010A", "B011A", "B012A", "B013A", "B014A", "B015A"}) {
    const QStringList values = pageValues(fields, QString::fromLatin1(code));
    if (values.isEmpty()) return {QStringLiteral("<no page>")};
    for (const QString& v : values)
      if (v != values.first()) return {QStringLiteral("<pages differ in %1>").arg(QString::fromLatin1(code))};
    place << values.first();
  }
  return place;
}

// --- the tables as another program reads them

struct DbfRead {
  bool ok = false;
  QString error;
  QList<QJsonObject> live;
  int deleted = 0;
};

DbfRead readWithDbfread(const fs::path& file) {
  static const char* script = R"(
import json, sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp852', char_decode_errors='strict', ignore_missing_memofile=True)
def plain(r):
    return {k: (v if isinstance(v, str) or v is None else str(v)) for k, v in r.items()}
live = [plain(r) for r in t]
print(json.dumps({'live': live, 'deleted': len(list(t.deleted))}))
)";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromStdString(file.string())});
  DbfRead out;
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    out.error = QString::fromUtf8(p.readAllStandardError());
    return out;
  }
  const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  for (const auto& r : o.value(QStringLiteral("live")).toArray()) out.live << r.toObject();
  out.deleted = o.value(QStringLiteral("deleted")).toInt();
  out.ok = true;
  return out;
}

std::string bytesOf(const fs::path& p) { return ptg::uitest::readFile(p); }

struct Layout {
  uint32_t count, hdrLen, recLen;
  QMap<QString, QPair<int, int>> columns;  // name: offset in the record, length
};

Layout layoutOf(const std::string& b) {
  auto u8 = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[i])); };
  Layout l{u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24, u8(8) | u8(9) << 8, u8(10) | u8(11) << 8, {}};
  int offset = 1;
  for (size_t d = 32; d + 32 <= l.hdrLen && b[d] != '\x0D'; d += 32) {
    const QString name = QString::fromLatin1(b.data() + d, static_cast<qsizetype>(strnlen(b.data() + d, 11)));
    const int len = static_cast<int>(u8(d + 16));
    l.columns[name] = {offset, len};
    offset += len;
  }
  return l;
}

// Every byte of `after` equals `before`, except the header's last-update date
// and the given columns of record `recno`.
QString differsOutside(const std::string& before, const std::string& after, uint32_t recno, const QStringList& columns) {
  if (before.size() != after.size()) return QStringLiteral("the size changed");
  const Layout l = layoutOf(before);
  const size_t rec = l.hdrLen + (recno - 1) * static_cast<size_t>(l.recLen);
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i] || (i >= 1 && i <= 3)) continue;
    bool allowed = false;
    for (const QString& c : columns) {
      const auto [off, len] = l.columns.value(c);
      if (i >= rec + static_cast<size_t>(off) && i < rec + static_cast<size_t>(off + len)) allowed = true;
    }
    if (!allowed) return QStringLiteral("byte %1 changed").arg(i);
  }
  return {};
}

// --- driving the widgets

// One key per character, as a keyboard sends them (Hungarian letters too).
void typeKeys(const std::function<QWidget*()>& target, const QString& text) {
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClick(target(), ch.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Press, target(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, target(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }
}

// Clicks into the field, selects its text and types over it.
void typeInto(QWidget* w, const QString& text) {
  QTest::mouseClick(w, Qt::LeftButton);
  QVERIFY(QTest::qWaitFor([&] { return w->hasFocus(); }));
  QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
  typeKeys([w] { return w; }, text);
}

void clickRow(DbGrid* g, int row) {
  const QRect r = g->visualRect(g->model()->index(row, 0));
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
}

// Types into the grid's current cell: the first key opens the cell's
// editor, the rest go to it.
void typeInGrid(DbGrid* g, const QString& text) {
  g->setFocus(Qt::OtherFocusReason);
  typeKeys([g]() -> QWidget* { return QApplication::focusWidget() ? QApplication::focusWidget() : g; }, text);
}

void press(DbNavigator* n, Nav b) { QTest::mouseClick(n->button(b), Qt::LeftButton); }

QWidget* focused() { return QApplication::focusWidget(); }

// Presses Tab (Shift+Tab backwards) until `target` has the focus; false when
// it never comes.
bool tabTo(QWidget* target, bool backwards = false) {
  for (int i = 0; i < 80 && !target->hasFocus(); ++i) {
    if (!focused()) return false;
    QTest::keyClick(focused(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QTest::qWait(0);
  }
  return target->hasFocus();
}

// Selects the focused field's text and types over it, with keys alone.
void typeOver(const QString& text) {
  QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
  typeKeys(focused, text);
}

// Makes `b` the navigator's chosen button with its own keys (End, then Left).
bool chooseWithKeys(DbNavigator* n, Nav b) {
  QTest::keyClick(n, Qt::Key_End);
  for (int i = 0; i < DbNavigator::ButtonCount && n->chosen() != b; ++i) QTest::keyClick(n, Qt::Key_Left);
  return n->chosen() == b;
}

QList<bool> availability(DbNavigator* n) {
  QList<bool> out;
  for (int b = 0; b < DbNavigator::ButtonCount; ++b) out << n->button(static_cast<Nav>(b))->isEnabled();
  return out;
}

QStringList gridNames(DbGrid* g) {
  QStringList out;
  for (int r = 0; r < g->model()->rowCount(); ++r) out << g->model()->index(r, 0).data().toString();
  return out;
}

// The message of a refused character, as the dialog shows it.
QString refusalText(const QString& article, const QString& label, const QString& named) {
  return article + QStringLiteral(" „") + label + QStringLiteral("” mezőbe nem írható be ez a karakter: ") + named +
         QStringLiteral(". A táblák kódlapja (852) nem tartalmazza.");
}

// Exactly one error box with this text was shown.
QString oneErrorBox(const QList<MsgBox::Shown>& seen, const QString& text) {
  if (seen.size() != 1) {
    QString all = QStringLiteral("%1 boxes:").arg(seen.size());
    for (const auto& b : seen) all += QStringLiteral(" [") + b.text + QStringLiteral("]");
    return all;
  }
  if (seen[0].kind != MsgBox::Kind::Error) return QStringLiteral("not an error box: ") + seen[0].text;
  if (seen[0].text != text) return QStringLiteral("the box says: ") + seen[0].text;
  return {};
}

const QStringList kPlaces = {"Horváth Éva (főpénztár)", "Nagy Győző", "Fűzfa Ildikó", "Őri Ferencné",
                             "Ötvös Ürmös Írisz pénztáros"};

}  // namespace

class TestAddressPanels : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void panelsShowTheFirstRecords();
  void navigatorAvailability();
  void unpostedTextReachesTheExportAndIsLostOnClose();
  void postingWithTheNavigatorChangesOnlyTheEditedColumns();
  void movingToAnotherRecordPostsAChangedRecordOnly();
  void insertAndRefreshPostAChangedRecordFirst();
  void cancelAndEscapeGiveTheStoredValuesBack();
  void insertedPlaceIsNamedPostedChosenAndExported();
  void textTypedInTheCellIsPostedByTheNavigator();
  void appendAfterAnotherProgramAppendedKeepsBothAndRefreshShowsThem();
  void emptyNewRowIsDroppedByTheExportButton();
  void downOnTheLastRowStartsANewRowThatGoesUntyped();
  void deleteAsksFirst();
  void emptyPlacesTable();
  void nameLongerThanItsColumnIsCut();
  void choosingAnotherPlaceChangesThePageHeadersOnly();
  void refusedPostingShowsTheErrorAndKeepsTheEdit();
  void tableWithoutItsIndexRefusesEditing();
  void characterCodePage852LacksIsRefusedWhereItIsTyped();
  void refusedCharacterLeavesTheRestOfTheRecordToBePostedWhole();
  void pastedTextWithARefusedCharacterIsRefusedWhole();
  void cellOfTheGridRefusesACharacterCodePage852Lacks();
  void commonMistypingsBecomeTheCharactersMeant();
  void postingWithARefusedColumnWritesNothing();
  void shownRefusalKeepsTheCellEditorAndTheNewRow();
  void insertedRecordStaysUntilPostedOrAbandoned_data();
  void insertedRecordStaysUntilPostedOrAbandoned();
  void mailingAddressPostedAndChosenWithTheKeyboardAlone_data();
  void mailingAddressPostedAndChosenWithTheKeyboardAlone();

 private:
  std::unique_ptr<Tfnav_ptgszlah_export> open();
  QList<QPair<QString, QString>> exportNow(Tfnav_ptgszlah_export& d, const QString& name);
  fs::path table(std::string_view name) const { return ptg::findTableFile(db_->folder(), name); }

  std::unique_ptr<DemoDb> db_;
  std::unique_ptr<ptg::ui::Tdolgozom> busy_;
  std::unique_ptr<ptg::uitest::RecordedBoxes> boxes_;
};

void TestAddressPanels::init() {
  // Every test edits the tables: each gets a database of its own.
  db_ = std::make_unique<DemoDb>(ptg::uitest::demoOptions(2016, 60, 8));
  QVERIFY(db_->ok());
  busy_ = std::make_unique<ptg::ui::Tdolgozom>();
  ptg::ui::dolgozom = busy_.get();
  boxes_ = std::make_unique<ptg::uitest::RecordedBoxes>();
}

void TestAddressPanels::cleanup() {
  boxes_.reset();
  ptg::ui::dolgozom = nullptr;
  busy_.reset();
  db_.reset();
}

std::unique_ptr<Tfnav_ptgszlah_export> TestAddressPanels::open() {
  ptg::ui::aktualis_ev = QStringLiteral("2016");
  auto d = std::make_unique<Tfnav_ptgszlah_export>(db_->folder());
  d->ed_export_helye->setText(db_->outFolder());
  if (!ptg::uitest::showActive(d.get())) return nullptr;
  return d;
}

QList<QPair<QString, QString>> TestAddressPanels::exportNow(Tfnav_ptgszlah_export& d, const QString& name) {
  d.Ed_xls_helye->setText(name);
  QTest::mouseClick(d.Btn_datum, Qt::LeftButton);
  if (!ptg::uitest::waitForExport(d)) {
    QTest::qFail("the export did not end", __FILE__, __LINE__);
    return {};
  }
  // The busy window came and went: the dialog is the active window again.
  if (!QTest::qWaitForWindowActive(&d)) qWarning("the dialog is not active after the export");
  const auto seen = boxes_->take();
  if (seen.size() != 1 || seen[0].kind != MsgBox::Kind::Information) {
    for (const auto& b : seen) qWarning() << "box:" << b.text;
    return {};
  }
  const fs::path out = db_->outPath(name.toStdString());
  if (!fs::exists(out)) return {};
  return fieldsOf(ptg::uitest::readFile(out));
}

void TestAddressPanels::panelsShowTheFirstRecords() {
  auto d = open();
  QVERIFY(d);
  // The taxpayer: the first record of System.DBF, read-only.
  QCOMPARE(d->DBEdit1->text(), QStringLiteral("Kovács & Társa Autószerviz Kft."));
  QCOMPARE(d->DBEdit2->text(), QStringLiteral("Győri Gépjárműjavító Üzletág"));
  QCOMPARE(d->DBeirszam->text(), QStringLiteral("9024"));
  QCOMPARE(d->DBEdit35->text(), QStringLiteral("12"));
  for (DbEdit* e : d->Panel2->findChildren<DbEdit*>()) QVERIFY2(e->isReadOnly(), qPrintable(e->objectName()));
  typeInto(d->DBevaros, QStringLiteral("Pécs"));
  QCOMPARE(d->DBevaros->text(), QStringLiteral("Győr"));
  QCOMPARE(d->Dsystem->state(), DataSource::State::Browse);

  // The mailing address: the first record of System_ptgszla.DBF.
  QCOMPARE(d->DBEdit11->text(), QStringLiteral("9002"));
  QCOMPARE(d->DBEdit4->text(), QStringLiteral("Postafiók"));
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Szűcs Ödönné"));
  QCOMPARE(d->DBEdit25->text(), QStringLiteral("+36 96 512 341"));  // TELEFON, not TELEFONSZA

  // The places: the first one current, the grid lists them all in stored order.
  QCOMPARE(d->DBEdit23->text(), kPlaces[0]);
  QCOMPARE(d->DBEdit22->text(), QStringLiteral("Győr"));
  QCOMPARE(gridNames(d->DBGrid1), kPlaces);
  QCOMPARE(d->DBGrid1->currentIndex().row(), 0);
  QCOMPARE(d->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Pénzátvevő neve"));
  QCOMPARE(d->DBGrid1->columnWidth(0), 300);

  // Labels, headings and the fields' look.
  QCOMPARE(d->Label5->text(), QStringLiteral("Adózó neve és székhely ( telpehely ) szerinti címe"));
  QCOMPARE(d->Label19->text(), QStringLiteral("Adózó levelezési címe"));
  QCOMPARE(d->Label30->text(), QStringLiteral("Pénzátvételi hely neve és címe"));
  QCOMPARE(d->Label1->text(), QStringLiteral("Ügyintéző"));
  QCOMPARE(d->Label31->text(), QStringLiteral("Telefonszáma"));
  const QStringList rowLabels = {"Ir.szám", "Település", "Kerület", "Cím megnevezése", "Jellege",
                                 "Házszám", "Épület",   "Lépcsőház", "Emelet",        "Ajtó"};
  const QList<QLabel*> panel5Labels = {d->Label28, d->Label29, d->Label3,  d->Label21, d->Label22,
                                       d->Label23, d->Label24, d->Label25, d->Label26, d->Label27};
  for (int i = 0; i < 10; ++i) {
    QCOMPARE(panel5Labels[i]->text(), rowLabels[i]);
    if (i > 0) QVERIFY(panel5Labels[i]->x() > panel5Labels[i - 1]->x());  // left to right
  }
  for (QWidget* p : {static_cast<QWidget*>(d->Panel2), static_cast<QWidget*>(d->Panel4), static_cast<QWidget*>(d->Panel5)})
    for (DbEdit* e : p->findChildren<DbEdit*>()) {
      QCOMPARE(e->palette().color(QPalette::Base), QColor(240, 251, 255));
      QCOMPARE(e->font().pixelSize(), 11);
    }
  // Stacked below the period strip, as wide as it.
  QVERIFY(d->Panel2->y() > d->Panel1->y() && d->Panel4->y() > d->Panel2->y() && d->Panel5->y() > d->Panel4->y());
  QCOMPARE(d->Panel5->width(), d->Panel1->width());

  // An editable field takes at most its column's width.
  QCOMPARE(d->DBEdit23->maxLength(), 80);
  QCOMPARE(d->DBEdit21->maxLength(), 4);
  QCOMPARE(d->DBEdit24->maxLength(), 40);
  QCOMPARE(d->DBEdit25->maxLength(), 20);
  QCOMPARE(d->DBEdit13->maxLength(), 8);
  QVERIFY(boxes_->take().isEmpty());
}

void TestAddressPanels::navigatorAvailability() {
  auto d = open();
  QVERIFY(d);
  DbNavigator* n = d->DBNavigator2;
  using L = QList<bool>;
  //                    first  prior  next   last   ins   del   edit   post   cancel refresh
  const L atStart = {false, false, true, true, true, true, true, false, false, true};
  const L inBetween = {true, true, true, true, true, true, true, false, false, true};
  const L atEnd = {true, true, false, false, true, true, true, false, false, true};
  const L editingAtStart = {false, false, true, true, true, true, false, true, true, true};
  QCOMPARE(availability(n), atStart);
  press(n, Nav::Next);
  QCOMPARE(d->DBEdit11->text(), QStringLiteral("1117"));
  QCOMPARE(availability(n), inBetween);
  press(n, Nav::Last);
  QCOMPARE(d->DBEdit11->text(), QStringLiteral("8000"));
  QCOMPARE(availability(n), atEnd);
  press(n, Nav::Prior);
  QCOMPARE(availability(n), inBetween);
  press(n, Nav::Next);  // back on the last record: a move forwards is still possible to try
  QCOMPARE(availability(n), inBetween);
  press(n, Nav::Next);  // ... and finds nothing later
  QCOMPARE(availability(n), atEnd);
  QCOMPARE(d->DBEdit11->text(), QStringLiteral("8000"));
  press(n, Nav::First);
  QCOMPARE(availability(n), atStart);
  typeInto(d->DBEdit12, QStringLiteral("Pápa"));
  QCOMPARE(d->dsystem_ptgszla->state(), DataSource::State::Edit);
  QCOMPARE(availability(n), editingAtStart);  // an edit moves nowhere
  press(n, Nav::Cancel);
  QCOMPARE(availability(n), atStart);
  press(n, Nav::Edit);
  QCOMPARE(d->dsystem_ptgszla->state(), DataSource::State::Edit);
  QVERIFY(!n->button(Nav::Edit)->isEnabled());
  // The navigator buttons never take the focus from the field being typed in.
  for (int b = 0; b < DbNavigator::ButtonCount; ++b)
    QCOMPARE(n->button(static_cast<Nav>(b))->focusPolicy(), Qt::NoFocus);
  QCOMPARE(n->button(Nav::First)->objectName(), QStringLiteral("nbFirst"));
  QCOMPARE(n->button(Nav::Refresh)->objectName(), QStringLiteral("nbRefresh"));
}

void TestAddressPanels::unpostedTextReachesTheExportAndIsLostOnClose() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path file = table(ptg::tablefile::kSystemPtgszla);
  const std::string stored = bytesOf(file);
  QList<QPair<QString, QString>> before;
  {
    auto d = open();
    QVERIFY(d);
    before = exportNow(*d, QStringLiteral("before.xml"));
    QCOMPARE(coverField(before, "C019A"), QStringLiteral("Győr"));
    typeInto(d->DBEdit12, QStringLiteral("Debrecen"));
    typeInto(d->DBEdit24, QStringLiteral("Kiss Anna"));
    // The focus is still in the contact field when the button is pressed.
    QVERIFY(d->DBEdit24->hasFocus());
    const auto f = exportNow(*d, QStringLiteral("typed.xml"));
    QCOMPARE(coverField(f, "C019A"), QStringLiteral("Debrecen"));
    QCOMPARE(coverField(f, "C027A"), QStringLiteral("Kiss Anna"));
    QCOMPARE(coverField(f, "C018A"), QStringLiteral("9002"));
    QCOMPARE(d->dsystem_ptgszla->state(), DataSource::State::Edit);  // not posted
    QCOMPARE(bytesOf(file), stored);
    QVERIFY(d->close());
  }
  // Closed without posting: the table keeps its stored record.
  QCOMPARE(bytesOf(file), stored);
  const DbfRead r = readWithDbfread(file);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live.size(), 3);
  QCOMPARE(r.live[0].value("VAROS").toString(), QStringLiteral("Győr"));
  QCOMPARE(r.live[0].value("UGYINTEZO").toString(), QStringLiteral("Szűcs Ödönné"));
  auto d = open();
  QVERIFY(d);
  QCOMPARE(d->DBEdit12->text(), QStringLiteral("Győr"));
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Szűcs Ödönné"));
  QCOMPARE(coverOf(exportNow(*d, QStringLiteral("after.xml"))), coverOf(before));
}

void TestAddressPanels::postingWithTheNavigatorChangesOnlyTheEditedColumns() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path file = table(ptg::tablefile::kSystemPtgszla);
  const std::string stored = bytesOf(file);
  auto d = open();
  QVERIFY(d);
  typeInto(d->DBEdit4, QStringLiteral("Árpád fejedelem"));
  typeInto(d->DBEdit13, QStringLiteral("VII."));  // the district: shown and stored, never exported
  press(d->DBNavigator2, Nav::Post);
  QCOMPARE(d->dsystem_ptgszla->state(), DataSource::State::Browse);
  QVERIFY(boxes_->take().isEmpty());
  // Panel5's district was typed into another table: not posted by this navigator.
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Edit);

  const std::string posted = bytesOf(file);
  const QString why = differsOutside(stored, posted, 1, {"R_CIMNEV"});
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QVERIFY(posted != stored);
  const DbfRead r = readWithDbfread(file);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live[0].value("R_CIMNEV").toString(), QStringLiteral("Árpád fejedelem"));
  QCOMPARE(r.live[0].value("VAROS").toString(), QStringLiteral("Győr"));
  QCOMPARE(r.live[1].value("R_CIMNEV").toString(), QStringLiteral("Fehérvári"));

  // The district goes into no field of the document.
  press(d->DBNavigator1, Nav::Post);
  const auto f = exportNow(*d, QStringLiteral("a.xml"));
  QCOMPARE(coverField(f, "C020A"), QStringLiteral("Árpád fejedelem"));
  for (const auto& [id, v] : f) QVERIFY2(v != QStringLiteral("VII."), qPrintable(id));
}

void TestAddressPanels::movingToAnotherRecordPostsAChangedRecordOnly() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path file = table(ptg::tablefile::kSystemPtgszla);
  const std::string stored = bytesOf(file);
  auto d = open();
  QVERIFY(d);
  // An edit without changes is abandoned by a move: nothing is written.
  press(d->DBNavigator2, Nav::Edit);
  press(d->DBNavigator2, Nav::Next);
  QCOMPARE(d->Tsystem_ptgszla.recno(), 2u);
  QCOMPARE(bytesOf(file), stored);

  typeInto(d->DBEdit25, QStringLiteral("+36 1 999 0000"));
  press(d->DBNavigator2, Nav::Next);
  QCOMPARE(d->Tsystem_ptgszla.recno(), 3u);
  QCOMPARE(d->DBEdit25->text(), QStringLiteral("+36 22 315 110"));
  const std::string posted = bytesOf(file);
  const QString why = differsOutside(stored, posted, 2, {"TELEFON"});
  QVERIFY2(why.isEmpty(), qPrintable(why));
  const DbfRead r = readWithDbfread(file);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live[1].value("TELEFON").toString(), QStringLiteral("+36 1 999 0000"));
  QCOMPARE(r.live[1].value("TELEFONSZA").toString(), QString());

  // The same by choosing another row of the grid.
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string placesStored = bytesOf(places);
  typeInto(d->DBEdit14, QStringLiteral("Kossuth Lajos"));
  clickRow(d->DBGrid1, 2);
  QCOMPARE(d->DBEdit23->text(), kPlaces[2]);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);
  const QString why2 = differsOutside(placesStored, bytesOf(places), 1, {"R_CIMNEV"});
  QVERIFY2(why2.isEmpty(), qPrintable(why2));
  QCOMPARE(readWithDbfread(places).live[0].value("R_CIMNEV").toString(), QStringLiteral("Kossuth Lajos"));
}

void TestAddressPanels::insertAndRefreshPostAChangedRecordFirst() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string stored = bytesOf(places);
  auto d = open();
  QVERIFY(d);
  typeInto(d->DBEdit22, QStringLiteral("Tata"));
  press(d->DBNavigator1, Nav::Insert);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Insert);
  QVERIFY(boxes_->take().isEmpty());
  QString why = differsOutside(stored, bytesOf(places), 1, {"VAROS"});
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QCOMPARE(readWithDbfread(places).live[0].value("VAROS").toString(), QStringLiteral("Tata"));
  press(d->DBNavigator1, Nav::Cancel);  // the empty new record goes
  QCOMPARE(gridNames(d->DBGrid1), kPlaces);

  const std::string afterInsert = bytesOf(places);
  typeInto(d->DBEdit19, QStringLiteral("7/B"));
  press(d->DBNavigator1, Nav::Refresh);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);
  why = differsOutside(afterInsert, bytesOf(places), 1, {"R_HAZSZAM"});
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QCOMPARE(readWithDbfread(places).live[0].value("R_HAZSZAM").toString(), QStringLiteral("7/B"));
  QCOMPARE(d->DBEdit19->text(), QStringLiteral("7/B"));
}

void TestAddressPanels::cancelAndEscapeGiveTheStoredValuesBack() {
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string stored = bytesOf(places);
  auto d = open();
  QVERIFY(d);
  typeInto(d->DBEdit23, QStringLiteral("Valaki Más"));
  typeInto(d->DBEdit22, QStringLiteral("Szeged"));
  // Left, the name field put its text into the record, and the grid shows it.
  QCOMPARE(d->DBGrid1->model()->index(0, 0).data().toString(), QStringLiteral("Valaki Más"));
  press(d->DBNavigator1, Nav::Cancel);
  QCOMPARE(d->DBEdit22->text(), QStringLiteral("Győr"));
  QCOMPARE(d->DBEdit23->text(), kPlaces[0]);
  QCOMPARE(d->DBGrid1->model()->index(0, 0).data().toString(), kPlaces[0]);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);

  // In the grid: the first Esc undoes the typing in the cell, the second
  // abandons the record's edit.
  clickRow(d->DBGrid1, 1);
  typeInGrid(d->DBGrid1, QStringLiteral("Zoltan"));
  QVERIFY(d->DBGrid1->cellEditorOpen());
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Edit);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QVERIFY(!d->DBGrid1->cellEditorOpen());
  QCOMPARE(d->DBGrid1->model()->index(1, 0).data().toString(), kPlaces[1]);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Edit);
  QTest::keyClick(d->DBGrid1, Qt::Key_Escape);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);
  QVERIFY(d->isVisible());  // Esc does not close the dialog
  QCOMPARE(bytesOf(places), stored);

  // Esc in a field gives the field back its record's text.
  typeInto(d->DBEdit21, QStringLiteral("1111"));
  QTest::keyClick(d->DBEdit21, Qt::Key_Escape);
  QCOMPARE(d->DBEdit21->text(), QStringLiteral("9400"));
}

void TestAddressPanels::insertedPlaceIsNamedPostedChosenAndExported() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string stored = bytesOf(places);
  auto d = open();
  QVERIFY(d);
  const auto first = exportNow(*d, QStringLiteral("first.xml"));
  clickRow(d->DBGrid1, 1);
  QTest::keyClick(d->DBGrid1, Qt::Key_Insert);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Insert);
  QCOMPARE(d->DBGrid1->model()->rowCount(), 6);
  QCOMPARE(d->DBGrid1->currentIndex().row(), 1);  // at the current row
  QCOMPARE(d->DBEdit23->text(), QString());
  QCOMPARE(d->DBEdit22->text(), QString());
  typeInGrid(d->DBGrid1, QStringLiteral("Uj Penztar"));
  QVERIFY(d->DBGrid1->cellEditorOpen());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTRY_VERIFY(!d->DBGrid1->cellEditorOpen());
  QCOMPARE(d->DBEdit23->text(), QStringLiteral("Uj Penztar"));
  typeInto(d->DBEdit21, QStringLiteral("4025"));
  typeInto(d->DBEdit22, QStringLiteral("Debrecen"));
  press(d->DBNavigator1, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);
  // Stored after the last record, and current.
  QCOMPARE(gridNames(d->DBGrid1), kPlaces + QStringList{"Uj Penztar"});
  QCOMPARE(d->DBGrid1->currentIndex().row(), 5);
  QCOMPARE(d->Tsystem_penzatv.recno(), 6u);

  // The file: the old records as they were, one record more, the rest of
  // its columns blank, the end-of-file marker after it.
  const std::string after = bytesOf(places);
  const Layout l = layoutOf(stored);
  QCOMPARE(after.size(), stored.size() + l.recLen);
  QCOMPARE(layoutOf(after).count, l.count + 1);
  const size_t end = l.hdrLen + l.count * static_cast<size_t>(l.recLen);
  for (size_t i = 0; i < end; ++i)
    if (!(i >= 1 && i <= 7)) QVERIFY2(after[i] == stored[i], qPrintable(QString::number(i)));
  std::string rec = after.substr(end, l.recLen);
  auto put = [&](const char* column, const std::string& v) {
    const auto [off, len] = l.columns.value(column);
    QCOMPARE(rec.substr(static_cast<size_t>(off), v.size()), v);
    rec.replace(static_cast<size_t>(off), v.size(), std::string(v.size(), ' '));
  };
  put("TULAJDONOS", "Uj Penztar");
  put("IRSZAM", "4025");
  put("VAROS", "Debrecen");
  QCOMPARE(rec, std::string(l.recLen, ' '));
  QCOMPARE(after.back(), '\x1A');
  const DbfRead r = readWithDbfread(places);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live.size(), 6);
  QCOMPARE(r.live[5].value("TULAJDONOS").toString(), QStringLiteral("Uj Penztar"));
  QCOMPARE(r.live[5].value("IRSZAM").toString(), QStringLiteral("4025"));
  QVERIFY(r.live[5].value("SORSZAM").isNull());
  QVERIFY(r.live[5].value("MODOSITVA").isNull());

  // Chosen, it is the place of every page of the next document; the cover stays.
  const auto f = exportNow(*d, QStringLiteral("new.xml"));
  QCOMPARE(placeOnEveryPage(f), (QStringList{"Uj Penztar", "4025", "Debrecen", "", "", "", "", "", "", ""}));
  QCOMPARE(coverOf(f), coverOf(first));
}

void TestAddressPanels::textTypedInTheCellIsPostedByTheNavigator() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string stored = bytesOf(places);
  auto d = open();
  QVERIFY(d);
  clickRow(d->DBGrid1, 1);
  typeInGrid(d->DBGrid1, QStringLiteral("Nagy Zoltan"));
  QVERIFY(d->DBGrid1->cellEditorOpen());  // still typing: the navigator takes no focus
  press(d->DBNavigator1, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);
  QCOMPARE(d->DBEdit23->text(), QStringLiteral("Nagy Zoltan"));
  const QString why = differsOutside(stored, bytesOf(places), 2, {"TULAJDONOS"});
  QVERIFY2(why.isEmpty(), qPrintable(why));
  const DbfRead r = readWithDbfread(places);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live[1].value("TULAJDONOS").toString(), QStringLiteral("Nagy Zoltan"));
  QCOMPARE(r.live[1].value("VAROS").toString(), QStringLiteral("Sopron"));
}

void TestAddressPanels::appendAfterAnotherProgramAppendedKeepsBothAndRefreshShowsThem() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  auto d = open();
  QVERIFY(d);
  clickRow(d->DBGrid1, 2);
  {
    // Another program appends a place while the dialog is open.
    ptg::DbfTable other;
    other.open(places, ptg::TableOptions{ptg::OpenMode::Shared, {}, {}, false});
    other.append();
    other.setString("TULAJDONOS", "Máshonnan Jött");
    other.post();
  }
  QTest::keyClick(d->DBGrid1, Qt::Key_Insert);
  typeInGrid(d->DBGrid1, QStringLiteral("Itt Írt"));
  press(d->DBNavigator1, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  const DbfRead r = readWithDbfread(places);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live.size(), 7);
  QCOMPARE(r.live[5].value("TULAJDONOS").toString(), QStringLiteral("Máshonnan Jött"));
  QCOMPARE(r.live[6].value("TULAJDONOS").toString(), QStringLiteral("Itt Írt"));
  QCOMPARE(d->DBEdit23->text(), QStringLiteral("Itt Írt"));

  // Refresh reads every record again and stays on the current one.
  clickRow(d->DBGrid1, 1);
  press(d->DBNavigator1, Nav::Refresh);
  QCOMPARE(gridNames(d->DBGrid1), (kPlaces + QStringList{"Máshonnan Jött", "Itt Írt"}));
  QCOMPARE(d->DBGrid1->currentIndex().row(), 1);
  QCOMPARE(d->DBEdit23->text(), kPlaces[1]);
}

void TestAddressPanels::emptyNewRowIsDroppedByTheExportButton() {
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string stored = bytesOf(places);
  auto d = open();
  QVERIFY(d);
  clickRow(d->DBGrid1, 1);
  QTest::keyClick(d->DBGrid1, Qt::Key_Insert);
  QCOMPARE(d->DBGrid1->model()->rowCount(), 6);
  const auto f = exportNow(*d, QStringLiteral("a.xml"));
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);
  QCOMPARE(gridNames(d->DBGrid1), kPlaces);
  QCOMPARE(d->DBEdit23->text(), kPlaces[1]);
  QCOMPARE(placeOnEveryPage(f).first(), kPlaces[1]);
  QCOMPARE(placeOnEveryPage(f)[1], QStringLiteral("9400"));
  QCOMPARE(bytesOf(places), stored);
}

void TestAddressPanels::downOnTheLastRowStartsANewRowThatGoesUntyped() {
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string stored = bytesOf(places);
  auto d = open();
  QVERIFY(d);
  clickRow(d->DBGrid1, 4);
  QTest::keyClick(d->DBGrid1, Qt::Key_Down);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Insert);
  QCOMPARE(d->DBGrid1->model()->rowCount(), 6);
  QCOMPARE(d->DBGrid1->currentIndex().row(), 5);
  QTest::keyClick(d->DBGrid1, Qt::Key_Down);  // an empty new row does not start another
  QCOMPARE(d->DBGrid1->model()->rowCount(), 6);
  QTest::keyClick(d->DBGrid1, Qt::Key_Up);  // moving off it drops it
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);
  QCOMPARE(gridNames(d->DBGrid1), kPlaces);
  QCOMPARE(d->DBEdit23->text(), kPlaces[4]);

  // Leaving the grid drops it as well.
  QTest::keyClick(d->DBGrid1, Qt::Key_Down);
  QCOMPARE(d->DBGrid1->model()->rowCount(), 6);
  QTest::mouseClick(d->DBEdit24, Qt::LeftButton);
  QVERIFY(QTest::qWaitFor([&] { return d->DBEdit24->hasFocus(); }));
  QCOMPARE(d->DBGrid1->model()->rowCount(), 5);
  QCOMPARE(bytesOf(places), stored);
}

void TestAddressPanels::deleteAsksFirst() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string stored = bytesOf(places);
  auto d = open();
  QVERIFY(d);
  MsgBox::setNextAnswer(false);
  press(d->DBNavigator1, Nav::Delete);
  auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Confirmation);
  QCOMPARE(seen[0].caption, QStringLiteral("Confirm"));
  QCOMPARE(seen[0].text, QStringLiteral("Delete record?"));
  QCOMPARE(seen[0].icon, QMessageBox::Question);
  QCOMPARE(seen[0].buttons, (QStringList{"OK", "Cancel"}));
  QCOMPARE(bytesOf(places), stored);
  QCOMPARE(gridNames(d->DBGrid1), kPlaces);

  MsgBox::setNextAnswer(true);
  press(d->DBNavigator1, Nav::Delete);
  QCOMPARE(boxes_->take().size(), 1);
  // The record is marked deleted, nothing else changes but the date; the next one is current.
  const std::string after = bytesOf(places);
  const Layout l = layoutOf(stored);
  QCOMPARE(after[l.hdrLen], '*');
  std::string unmarked = after;
  unmarked[l.hdrLen] = ' ';
  const QString why = differsOutside(stored, unmarked, 1, {});
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QCOMPARE(gridNames(d->DBGrid1), kPlaces.mid(1));
  QCOMPARE(d->DBEdit23->text(), kPlaces[1]);
  const DbfRead r = readWithDbfread(places);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live.size(), 4);
  QCOMPARE(r.deleted, 1);
  QCOMPARE(placeOnEveryPage(exportNow(*d, QStringLiteral("a.xml"))).first(), kPlaces[1]);

  // Ctrl+Delete in the grid asks the same; the last record deleted makes the one before it current.
  clickRow(d->DBGrid1, 3);
  MsgBox::setNextAnswer(true);
  QTest::keyClick(d->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
  seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].text, QStringLiteral("Delete record?"));
  QCOMPARE(gridNames(d->DBGrid1), kPlaces.mid(1, 3));
  QCOMPARE(d->DBEdit23->text(), kPlaces[3]);
  QCOMPARE(readWithDbfread(places).live.size(), 3);
}

void TestAddressPanels::emptyPlacesTable() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  {
    ptg::DbfTable t;
    t.open(table(ptg::tablefile::kSystemPenzatv), ptg::TableOptions{ptg::OpenMode::Exclusive, {}, {}, false});
    t.empty();
  }
  auto d = open();
  QVERIFY(d);
  for (DbEdit* e : d->Panel5->findChildren<DbEdit*>()) QCOMPARE(e->text(), QString());
  QCOMPARE(d->DBGrid1->model()->rowCount(), 0);
  using L = QList<bool>;
  //                                  first  prior  next   last   ins   del    edit  post   cancel refresh
  QCOMPARE(availability(d->DBNavigator1), (L{false, false, false, false, true, false, true, false, false, true}));
  QVERIFY(boxes_->take().isEmpty());

  // Every page header names no place.
  const auto f = exportNow(*d, QStringLiteral("a.xml"));
  QCOMPARE(placeOnEveryPage(f), QStringList(10, QString()));
  QVERIFY(!pageValues(f, "B006A").isEmpty());

  // Typing into the empty panel starts a new record.
  typeInto(d->DBEdit23, QStringLiteral("Első Pénztár"));
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Insert);
  press(d->DBNavigator1, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  const DbfRead r = readWithDbfread(table(ptg::tablefile::kSystemPenzatv));
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live.size(), 1);
  QCOMPARE(r.live[0].value("TULAJDONOS").toString(), QStringLiteral("Első Pénztár"));
  QCOMPARE(gridNames(d->DBGrid1), QStringList{"Első Pénztár"});
}

void TestAddressPanels::nameLongerThanItsColumnIsCut() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  auto d = open();
  QVERIFY(d);
  const QString longName = QString(85, QChar(u'Ő')) ;
  typeInto(d->DBEdit23, QString(85, QChar('x')));
  QCOMPARE(d->DBEdit23->text(), QString(80, QChar('x')));
  d->DBEdit23->selectAll();
  d->DBEdit23->insert(longName);  // a paste stops at the width as well
  QCOMPARE(d->DBEdit23->text(), QString(80, QChar(u'Ő')));
  press(d->DBNavigator1, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  const DbfRead r = readWithDbfread(table(ptg::tablefile::kSystemPenzatv));
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live[0].value("TULAJDONOS").toString(), QString(80, QChar(u'Ő')));
  // The grid's cell editor stops at the width too.
  clickRow(d->DBGrid1, 1);
  typeInGrid(d->DBGrid1, QString(90, QChar('y')));
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY(editor);
  QCOMPARE(editor->text(), QString(80, QChar('y')));
}

void TestAddressPanels::choosingAnotherPlaceChangesThePageHeadersOnly() {
  auto d = open();
  QVERIFY(d);
  const auto first = exportNow(*d, QStringLiteral("first.xml"));
  QCOMPARE(placeOnEveryPage(first),
           (QStringList{kPlaces[0], "9024", "Győr", "Szent István", "út", "112", "B", "", "", ""}));
  clickRow(d->DBGrid1, 3);
  QCOMPARE(d->DBEdit23->text(), kPlaces[3]);
  const auto second = exportNow(*d, QStringLiteral("second.xml"));
  QCOMPARE(placeOnEveryPage(second),
           (QStringList{kPlaces[3], "1117", "Budapest", "Fehérvári", "út", "50-52", "C", "1", "4", "17"}));
  QCOMPARE(coverOf(second), coverOf(first));
  QCOMPARE(pageValues(second, "B006A"), pageValues(first, "B006A"));
  QVERIFY(pageValues(second, "B005A").size() > 3);

  // The navigator moves the same current record.
  press(d->DBNavigator1, Nav::Next);
  QCOMPARE(d->DBGrid1->currentIndex().row(), 4);
  QCOMPARE(placeOnEveryPage(exportNow(*d, QStringLiteral("third.xml"))).first(), kPlaces[4]);
}

void TestAddressPanels::refusedPostingShowsTheErrorAndKeepsTheEdit() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path file = table(ptg::tablefile::kSystemPtgszla);
  const std::string stored = bytesOf(file);
  auto d = open();
  QVERIFY(d);
  typeInto(d->DBEdit12, QStringLiteral("Eger"));
  // Another program locks the whole table, as dBase's FLOCK() does (the
  // record and header lock bytes; not the byte that marks an open).
  // Open-file-description locks on Linux, LockFileEx on Windows (the core's seam).
  const int fd = ptg::fileio::openFile(file, O_RDWR);
  QVERIFY(fd >= 0);
  QCOMPARE(ptg::fileio::lockRange(fd, 0xEFFFFFFEll - 1000000000ll + 1, 1000000001ll, true), 0);
  press(d->DBNavigator2, Nav::Post);
  const auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QVERIFY2(seen[0].text.contains(QStringLiteral("táblát egy másik program használja")), qPrintable(seen[0].text));
  QVERIFY2(seen[0].text.contains(QString::fromStdString(file.filename().string())), qPrintable(seen[0].text));
  QCOMPARE(d->dsystem_ptgszla->state(), DataSource::State::Edit);
  QCOMPARE(d->DBEdit12->text(), QStringLiteral("Eger"));
  QCOMPARE(bytesOf(file), stored);
  ptg::fileio::releaseFile(fd);  // the other program lets go
  press(d->DBNavigator2, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  QCOMPARE(readWithDbfread(file).live[0].value("VAROS").toString(), QStringLiteral("Eger"));
}

void TestAddressPanels::tableWithoutItsIndexRefusesEditing() {
  // The header names a production index that is not there: the table can be
  // read, and the first key typed is refused with a message naming the index.
  const fs::path file = table(ptg::tablefile::kSystemPenzatv);
  {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(28);
    f.put('\x01');
  }
  const std::string stored = bytesOf(file);
  auto d = open();
  QVERIFY(d);
  QCOMPARE(d->DBEdit23->text(), kPlaces[0]);
  typeInto(d->DBEdit23, QStringLiteral("X"));
  const auto seen = boxes_->take();
  QVERIFY(!seen.isEmpty());
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QVERIFY2(seen[0].text.contains(QStringLiteral(".MDX"), Qt::CaseInsensitive), qPrintable(seen[0].text));
  QCOMPARE(d->DBEdit23->text(), kPlaces[0]);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);
  QVERIFY(d->isVisible());
  QCOMPARE(bytesOf(file), stored);
  // The export still reads the place.
  QCOMPARE(placeOnEveryPage(exportNow(*d, QStringLiteral("a.xml"))).first(), kPlaces[0]);
}

void TestAddressPanels::characterCodePage852LacksIsRefusedWhereItIsTyped() {
  const fs::path mailing = table(ptg::tablefile::kSystemPtgszla);
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string mailingStored = bytesOf(mailing), placesStored = bytesOf(places);
  auto d = open();
  QVERIFY(d);
  struct Case {
    DbEdit* field;
    DbNavigator* navigator;
    const char* article;
    const char* label;  // as the panel shows it
    QString typed;
    QString named;      // the character as the message names it
    QString kept;
  };
  const QList<Case> cases = {
      {d->DBEdit24, d->DBNavigator2, "Az", "Ügyintéző", "Kiss €va", "„€”", "Kiss va"},
      {d->DBEdit25, d->DBNavigator2, "A", "Telefonszáma", "06 1 ½", "„½”", "06 1 "},
      {d->DBEdit11, d->DBNavigator2, "Az", "Ir.szám", "9ĳ0", "„ĳ”", "90"},
      {d->DBEdit23, d->DBNavigator1, "A", "Pénzátvevő neve", "Fő…pénztár", "„…”", "Főpénztár"},
      {d->DBEdit14, d->DBNavigator1, "A", "Cím megnevezése", "Kossuth\u00A0Lajos\u3000utca", "U+3000",
       "Kossuth\u00A0Lajosutca"},
      {d->DBEdit17, d->DBNavigator1, "A", "Lépcsőház", "B✓", "„✓”", "B"},
  };
  for (const Case& c : cases) {
    const QString label = QString::fromUtf8(c.label);
    const QString before = c.field->text();
    typeInto(c.field, c.typed);
    const QString why = oneErrorBox(boxes_->take(), refusalText(QString::fromLatin1(c.article), label, c.named));
    QVERIFY2(why.isEmpty(), qPrintable(label + QStringLiteral(": ") + why));
    QCOMPARE(c.field->text(), c.kept);
    QVERIFY(c.field->hasFocus());
    press(c.navigator, Nav::Cancel);
    QCOMPARE(c.field->text(), before);
  }
  // A character outside the basic plane comes as one key of two halves: named whole.
  typeInto(d->DBEdit17, QStringLiteral("B"));
  QTest::sendKeyEvent(QTest::Click, d->DBEdit17, Qt::Key_unknown, QStringLiteral("😀"), Qt::NoModifier);
  const QString emoji = oneErrorBox(boxes_->take(), refusalText("A", "Lépcsőház", "„😀”"));
  QVERIFY2(emoji.isEmpty(), qPrintable(emoji));
  QCOMPARE(d->DBEdit17->text(), QStringLiteral("B"));
  press(d->DBNavigator1, Nav::Cancel);
  // A refused first key starts no edit.
  typeInto(d->DBEdit24, QStringLiteral("€"));
  QCOMPARE(boxes_->take().size(), 1);
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Szűcs Ödönné"));
  QCOMPARE(d->dsystem_ptgszla->state(), DataSource::State::Browse);
  QVERIFY(boxes_->take().isEmpty());
  QCOMPARE(bytesOf(mailing), mailingStored);
  QCOMPARE(bytesOf(places), placesStored);
}

void TestAddressPanels::refusedCharacterLeavesTheRestOfTheRecordToBePostedWhole() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  // The phone number and the contact's name typed, the name with a
  // character the table cannot hold: one message, where it was typed, and
  // the posting stores both columns as the fields show them.
  const fs::path file = table(ptg::tablefile::kSystemPtgszla);
  const std::string stored = bytesOf(file);
  auto d = open();
  QVERIFY(d);
  typeInto(d->DBEdit25, QStringLiteral("+36 30 111 2222"));
  typeInto(d->DBEdit24, QStringLiteral("Kiss €va"));
  QVERIFY(d->DBEdit24->hasFocus());
  press(d->DBNavigator2, Nav::Post);
  const QString why = oneErrorBox(boxes_->take(), refusalText("Az", "Ügyintéző", "„€”"));
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QCOMPARE(d->dsystem_ptgszla->state(), DataSource::State::Browse);
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Kiss va"));
  QCOMPARE(d->DBEdit25->text(), QStringLiteral("+36 30 111 2222"));
  const QString outside = differsOutside(stored, bytesOf(file), 1, {"UGYINTEZO", "TELEFON"});
  QVERIFY2(outside.isEmpty(), qPrintable(outside));
  const DbfRead r = readWithDbfread(file);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live[0].value("UGYINTEZO").toString(), QStringLiteral("Kiss va"));
  QCOMPARE(r.live[0].value("TELEFON").toString(), QStringLiteral("+36 30 111 2222"));
  QCOMPARE(coverField(exportNow(*d, QStringLiteral("a.xml")), "C027A"), QStringLiteral("Kiss va"));
}

void TestAddressPanels::pastedTextWithARefusedCharacterIsRefusedWhole() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path file = table(ptg::tablefile::kSystemPtgszla);
  const std::string stored = bytesOf(file);
  auto d = open();
  QVERIFY(d);
  QClipboard* clipboard = QGuiApplication::clipboard();
  QVERIFY(clipboard);
  typeInto(d->DBEdit24, QStringLiteral("Kiss "));
  // The paste key: refused before it reaches the field.
  clipboard->setText(QStringLiteral("Éva – ügyvezető (€)"));
  QTest::keyClick(d->DBEdit24, Qt::Key_V, Qt::ControlModifier);
  QString why = oneErrorBox(boxes_->take(), refusalText("Az", "Ügyintéző", "„€”"));
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Kiss "));
  // Text put in by other means than a key (the context menu's paste, a drop):
  // refused the same way, the box follows at once.
  d->DBEdit24->insert(QStringLiteral("É\u200Bva"));
  QCoreApplication::processEvents();
  why = oneErrorBox(boxes_->take(), refusalText("Az", "Ügyintéző", "U+200B"));
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Kiss "));
  // Without such a character the paste goes in, its dash made plain.
  clipboard->setText(QStringLiteral("Éva – ügyvezető"));
  QTest::keyClick(d->DBEdit24, Qt::Key_V, Qt::ControlModifier);
  QCoreApplication::processEvents();
  QVERIFY(boxes_->take().isEmpty());
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Kiss Éva - ügyvezető"));
  press(d->DBNavigator2, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  const QString outside = differsOutside(stored, bytesOf(file), 1, {"UGYINTEZO"});
  QVERIFY2(outside.isEmpty(), qPrintable(outside));
  QCOMPARE(readWithDbfread(file).live[0].value("UGYINTEZO").toString(), QStringLiteral("Kiss Éva - ügyvezető"));
}

void TestAddressPanels::cellOfTheGridRefusesACharacterCodePage852Lacks() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  const std::string stored = bytesOf(places);
  auto d = open();
  QVERIFY(d);
  const QString message = refusalText("A", "Pénzátvevő neve", "„€”");
  clickRow(d->DBGrid1, 1);
  // The first key: no cell editor opens and no edit starts.
  typeInGrid(d->DBGrid1, QStringLiteral("€"));
  QString why = oneErrorBox(boxes_->take(), message);
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QVERIFY(!d->DBGrid1->cellEditorOpen());
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Browse);
  QCOMPARE(gridNames(d->DBGrid1), kPlaces);
  // In the open cell: the character goes, what was typed stays.
  typeInGrid(d->DBGrid1, QStringLiteral("Pénztár €2"));
  why = oneErrorBox(boxes_->take(), message);
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QVERIFY(d->DBGrid1->cellEditorOpen());
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY(editor);
  QCOMPARE(editor->text(), QStringLiteral("Pénztár 2"));
  // A paste into the cell as well.
  QGuiApplication::clipboard()->setText(QStringLiteral("€"));
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  why = oneErrorBox(boxes_->take(), message);
  QVERIFY2(why.isEmpty(), qPrintable(why));
  editor->insert(QStringLiteral("\u20AC"));
  QCoreApplication::processEvents();
  why = oneErrorBox(boxes_->take(), message);
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QCOMPARE(editor->text(), QStringLiteral("Pénztár 2"));
  press(d->DBNavigator1, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  QCOMPARE(d->DBEdit23->text(), QStringLiteral("Pénztár 2"));
  const QString outside = differsOutside(stored, bytesOf(places), 2, {"TULAJDONOS"});
  QVERIFY2(outside.isEmpty(), qPrintable(outside));
  QCOMPARE(readWithDbfread(places).live[1].value("TULAJDONOS").toString(), QStringLiteral("Pénztár 2"));
}

void TestAddressPanels::commonMistypingsBecomeTheCharactersMeant() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  // õ and û (and their capitals) are taken for ő and ű, typographic quotes
  // and dashes for plain ones, quietly, in the fields and in the grid's cell.
  const fs::path mailing = table(ptg::tablefile::kSystemPtgszla);
  const fs::path places = table(ptg::tablefile::kSystemPenzatv);
  auto d = open();
  QVERIFY(d);
  const struct {
    DbEdit* field;
    const char* column;
    QString typed;
    QString meant;
  } cases[] = {
      {d->DBEdit12, "VAROS", "Kõszeg", "Kőszeg"},
      {d->DBEdit4, "R_CIMNEV", "„Bûvös” ‘Kút’ – Õrház—ÛR ‒ ‐‑―−″′‟‛“‚", "\"Bűvös\" 'Kút' - Őrház-ŰR - ----\"'\"'\"'"},
      {d->DBEdit24, "UGYINTEZO", "Fûzfa Tõde", "Fűzfa Tőde"},
  };
  for (const auto& c : cases) {
    typeInto(c.field, c.typed);
    QCOMPARE(c.field->text(), c.meant);
  }
  press(d->DBNavigator2, Nav::Post);
  clickRow(d->DBGrid1, 2);
  typeInGrid(d->DBGrid1, QStringLiteral("õ Õ û Û"));
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY(editor);
  QCOMPARE(editor->text(), QStringLiteral("ő Ő ű Ű"));
  press(d->DBNavigator1, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  const DbfRead r = readWithDbfread(mailing);
  QVERIFY2(r.ok, qPrintable(r.error));
  for (const auto& c : cases) QCOMPARE(r.live[0].value(c.column).toString(), c.meant);
  QCOMPARE(readWithDbfread(places).live[2].value("TULAJDONOS").toString(), QStringLiteral("ő Ő ű Ű"));
  // Characters the code page holds stay as typed (ô, « », the no-break space).
  typeInto(d->DBEdit4, QStringLiteral("Côte «x»\u00A0y"));
  QCOMPARE(d->DBEdit4->text(), QStringLiteral("Côte «x»\u00A0y"));
  QVERIFY(boxes_->take().isEmpty());
}

void TestAddressPanels::postingWithARefusedColumnWritesNothing() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  // A field that lets a character through which the table cannot hold (here
  // one without its guard): the posting writes none of the record's columns,
  // says why once, and keeps the edit and the typed texts.
  const fs::path file = table(ptg::tablefile::kSystemPtgszla);
  const std::string stored = bytesOf(file);
  auto d = open();
  QVERIFY(d);
  typeInto(d->DBEdit25, QStringLiteral("+36 30 111 2222"));
  d->DBEdit24->setValidator(nullptr);
  QTest::mouseClick(d->DBEdit24, Qt::LeftButton);
  d->DBEdit24->selectAll();
  d->DBEdit24->insert(QStringLiteral("Kiss €va"));
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Kiss €va"));
  QVERIFY(boxes_->take().isEmpty());
  press(d->DBNavigator2, Nav::Post);
  auto seen = boxes_->take();
  QCOMPARE(seen.size(), 1);
  QCOMPARE(seen[0].kind, MsgBox::Kind::Error);
  QVERIFY2(seen[0].text.contains(QStringLiteral("UGYINTEZO")) && seen[0].text.contains(QStringLiteral("€")),
           qPrintable(seen[0].text));
  QCOMPARE(bytesOf(file), stored);
  QCOMPARE(d->dsystem_ptgszla->state(), DataSource::State::Edit);
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Kiss €va"));
  QCOMPARE(d->DBEdit25->text(), QStringLiteral("+36 30 111 2222"));
  // Moving to another record posts first: refused the same way, and the record stays current.
  press(d->DBNavigator2, Nav::Next);
  QCOMPARE(boxes_->take().size(), 1);
  QCOMPARE(d->Tsystem_ptgszla.recno(), 1u);
  QCOMPARE(bytesOf(file), stored);
  // Mended, the record goes whole.
  d->DBEdit24->selectAll();
  d->DBEdit24->insert(QStringLiteral("Kiss Éva"));
  press(d->DBNavigator2, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  const DbfRead r = readWithDbfread(file);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live[0].value("UGYINTEZO").toString(), QStringLiteral("Kiss Éva"));
  QCOMPARE(r.live[0].value("TELEFON").toString(), QStringLiteral("+36 30 111 2222"));
}

void TestAddressPanels::shownRefusalKeepsTheCellEditorAndTheNewRow() {
  // The boxes shown for real, each answered as soon as it is up: a box
  // takes the focus for its moment, and the grid must neither close the cell
  // editor (the next key would type over the cell) nor drop a new row.
  auto d = open();
  QVERIFY(d);
  MsgBox::setRecording(false);
  int answered = 0;
  QTimer answer;
  answer.setInterval(0);
  connect(&answer, &QTimer::timeout, this, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        box->done(0);
        ++answered;
      }
  });
  answer.start();
  const auto backInTheDialog = [&] {
    d->activateWindow();
    return QTest::qWaitForWindowActive(d.get());
  };
  clickRow(d->DBGrid1, 1);
  typeInGrid(d->DBGrid1, QStringLiteral("Ab"));
  QVERIFY(d->DBGrid1->cellEditorOpen());
  QPointer<QWidget> cell = QApplication::focusWidget();
  typeKeys([&]() -> QWidget* { return cell; }, QStringLiteral("€"));
  QCOMPARE(answered, 1);
  QVERIFY(backInTheDialog());
  QVERIFY(d->DBGrid1->cellEditorOpen());
  QVERIFY(cell && cell->hasFocus());
  typeKeys([&]() -> QWidget* { return cell; }, QStringLiteral("c"));
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  QVERIFY(editor);
  QCOMPARE(editor->text(), QStringLiteral("Abc"));
  press(d->DBNavigator1, Nav::Post);
  QCOMPARE(d->DBEdit23->text(), QStringLiteral("Abc"));

  // A new row whose first key is refused stays, waiting for its text.
  d->DBGrid1->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(d->DBGrid1, Qt::Key_Insert);
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Insert);
  typeKeys([&]() -> QWidget* { return d->DBGrid1; }, QStringLiteral("€"));
  QCOMPARE(answered, 2);
  QVERIFY(backInTheDialog());
  QCOMPARE(d->Dsystem_penzatv->state(), DataSource::State::Insert);
  QCOMPARE(d->DBGrid1->model()->rowCount(), 6);
  answer.stop();
  MsgBox::setRecording(true);
}

void TestAddressPanels::insertedRecordStaysUntilPostedOrAbandoned_data() {
  QTest::addColumn<QString>("navigator");
  QTest::addColumn<QString>("focusFrom");  // where the focus is when "+" is pressed
  QTest::addColumn<QString>("firstField");
  QTest::addColumn<QString>("firstColumn");
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("secondField");
  QTest::addColumn<QString>("secondColumn");
  QTest::addColumn<QString>("second");
  const QString place = QStringLiteral("Új Pénztár Őrség");
  const QString town = QStringLiteral("Őriszentpéter");
  QTest::newRow("place, focus in the grid") << "DBNavigator1" << "DBGrid1" << "DBEdit23" << "TULAJDONOS" << place
                                            << "DBEdit22" << "VAROS" << town;
  QTest::newRow("place, focus in its town") << "DBNavigator1" << "DBEdit22" << "DBEdit23" << "TULAJDONOS" << place
                                            << "DBEdit22" << "VAROS" << town;
  QTest::newRow("place, focus in the contact") << "DBNavigator1" << "DBEdit24" << "DBEdit23" << "TULAJDONOS"
                                               << place << "DBEdit22" << "VAROS" << town;
  QTest::newRow("mailing, focus in the contact") << "DBNavigator2" << "DBEdit24" << "DBEdit11" << "IRSZAM"
                                                 << "9941" << "DBEdit12" << "VAROS" << town;
  QTest::newRow("mailing, focus in the grid") << "DBNavigator2" << "DBGrid1" << "DBEdit11" << "IRSZAM" << "9941"
                                              << "DBEdit12" << "VAROS" << town;
}

// A record inserted with the navigator's "+" waits for its texts in its first
// field, wherever the focus was; a click into that field keeps it, and it
// stays until it is posted (or abandoned with Esc).
void TestAddressPanels::insertedRecordStaysUntilPostedOrAbandoned() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  QFETCH(QString, navigator);
  QFETCH(QString, focusFrom);
  QFETCH(QString, firstField);
  QFETCH(QString, firstColumn);
  QFETCH(QString, first);
  QFETCH(QString, secondField);
  QFETCH(QString, secondColumn);
  QFETCH(QString, second);
  auto d = open();
  QVERIFY(d);
  auto* n = d->findChild<DbNavigator*>(navigator);
  auto* from = d->findChild<QWidget*>(focusFrom);
  auto* field1 = d->findChild<DbEdit*>(firstField);
  auto* field2 = d->findChild<DbEdit*>(secondField);
  QVERIFY(n && from && field1 && field2);
  DataSource* source = n->dataSource();
  const fs::path file = navigator == QLatin1String("DBNavigator1") ? table(ptg::tablefile::kSystemPenzatv)
                                                                   : table(ptg::tablefile::kSystemPtgszla);
  const DbfRead before = readWithDbfread(file);
  QVERIFY2(before.ok, qPrintable(before.error));

  // The second place is current ("Nagy Győző"), the focus where the row says.
  clickRow(d->DBGrid1, 1);
  if (from == d->DBGrid1)
    QTRY_VERIFY(d->DBGrid1->hasFocus());
  else
    typeInto(from, QString());  // a click into it
  QTRY_VERIFY(from->hasFocus());
  const int rows = source->rowCount();

  press(n, Nav::Insert);
  QCOMPARE(source->state(), DataSource::State::Insert);
  QTRY_VERIFY(field1->hasFocus());
  QCOMPARE(field1->text(), QString());
  // The user clicks into the first field anyway and types.
  typeInto(field1, first);
  QCOMPARE(source->state(), DataSource::State::Insert);
  QCOMPARE(source->rowCount(), rows + 1);
  typeInto(field2, second);
  QCOMPARE(source->state(), DataSource::State::Insert);
  QCOMPARE(field1->text(), first);
  press(n, Nav::Post);
  QVERIFY(boxes_->take().isEmpty());
  QCOMPARE(source->state(), DataSource::State::Browse);

  const DbfRead after = readWithDbfread(file);
  QVERIFY2(after.ok, qPrintable(after.error));
  QCOMPARE(after.live.size(), before.live.size() + 1);
  QCOMPARE(after.live.last().value(firstColumn).toString(), first);
  QCOMPARE(after.live.last().value(secondColumn).toString(), second);
  for (int i = 0; i < before.live.size(); ++i) QCOMPARE(after.live[i], before.live[i]);

  // Another new record, abandoned with Esc in its first field before any typing.
  const std::string posted = bytesOf(file);
  press(n, Nav::Insert);
  QCOMPARE(source->state(), DataSource::State::Insert);
  QTRY_VERIFY(field1->hasFocus());
  QTest::keyClick(field1, Qt::Key_Escape);
  QCOMPARE(source->state(), DataSource::State::Browse);
  QCOMPARE(source->rowCount(), rows + 1);
  QCOMPARE(bytesOf(file), posted);
  QVERIFY(d->isVisible());
}

void TestAddressPanels::mailingAddressPostedAndChosenWithTheKeyboardAlone_data() {
  QTest::addColumn<bool>("shortcuts");  // else through the navigator's tab stop
  QTest::addColumn<int>("pressKey");    // presses the navigator's chosen button
  QTest::newRow("shortcuts") << true << 0;
  QTest::newRow("tab stop, Space") << false << int(Qt::Key_Space);
  QTest::newRow("tab stop, Return") << false << int(Qt::Key_Return);
  QTest::newRow("tab stop, keypad Enter") << false << int(Qt::Key_Enter);
}

// From the dialog's first focus on, without the mouse: a change of the
// mailing address is posted, another record chosen, changed and posted, and
// the first one chosen again; the table holds both changes and nothing else.
void TestAddressPanels::mailingAddressPostedAndChosenWithTheKeyboardAlone() {
  PTG_SKIP_WITHOUT_LINUX_PEERS();
  QFETCH(bool, shortcuts);
  QFETCH(int, pressKey);
  const fs::path file = table(ptg::tablefile::kSystemPtgszla);
  const std::string stored = bytesOf(file);
  auto d = open();
  QVERIFY(d);
  DbNavigator* n = d->DBNavigator2;
  DataSource* s = d->dsystem_ptgszla;
  const auto pressChosen = [&] {
    QTest::keyClick(n, static_cast<Qt::Key>(pressKey),
                    pressKey == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
  };
  // The keys are named where the user looks for them.
  QVERIFY(n->button(Nav::Post)->toolTip().contains(QStringLiteral("Ctrl+Enter")));
  QVERIFY(n->button(Nav::Cancel)->toolTip().contains(QStringLiteral("Esc")));
  QVERIFY(n->button(Nav::Prior)->toolTip().contains(QStringLiteral("Ctrl+PgUp")));
  QVERIFY(n->button(Nav::Next)->toolTip().contains(QStringLiteral("Ctrl+PgDown")));

  QTRY_VERIFY(d->BitBtn1->hasFocus());
  QVERIFY(tabTo(d->DBEdit24));
  typeOver(QStringLiteral("Kiss Anna"));
  QCOMPARE(s->state(), DataSource::State::Edit);
  if (shortcuts) {
    QTest::keyClick(focused(), Qt::Key_Return, Qt::ControlModifier);
  } else {
    QVERIFY(tabTo(n));
    QVERIFY(chooseWithKeys(n, Nav::Post));
    pressChosen();
  }
  QCOMPARE(s->state(), DataSource::State::Browse);
  QVERIFY(boxes_->take().isEmpty());
  const std::string firstPost = bytesOf(file);
  const QString why = differsOutside(stored, firstPost, 1, {"UGYINTEZO"});
  QVERIFY2(why.isEmpty(), qPrintable(why));
  DbfRead r = readWithDbfread(file);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live[0].value("UGYINTEZO").toString(), QStringLiteral("Kiss Anna"));

  // The next record.
  if (shortcuts) {
    QTest::keyClick(focused(), Qt::Key_PageDown, Qt::ControlModifier);
  } else {
    QTest::keyClick(n, Qt::Key_Home);  // first and prior are not available here
    QCOMPARE(n->chosen(), Nav::Next);
    pressChosen();
  }
  QCOMPARE(d->Tsystem_ptgszla.recno(), 2u);
  QCOMPARE(d->DBEdit11->text(), QStringLiteral("1117"));
  if (!shortcuts) QVERIFY(tabTo(d->DBEdit24, true));
  QVERIFY(d->DBEdit24->hasFocus());
  typeOver(QStringLiteral("Nagy Béla"));
  if (shortcuts) {
    // Esc gives the field its text back, a second Esc abandons the edit.
    QTest::keyClick(focused(), Qt::Key_Escape);
    QCOMPARE(s->state(), DataSource::State::Edit);
    QTest::keyClick(focused(), Qt::Key_Escape);
    QCOMPARE(s->state(), DataSource::State::Browse);
    QCOMPARE(bytesOf(file), firstPost);
    typeOver(QStringLiteral("Nagy Béla"));
    QTest::keyClick(focused(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(s->state(), DataSource::State::Browse);
    QTest::keyClick(focused(), Qt::Key_PageUp, Qt::ControlModifier);
  } else {
    QVERIFY(tabTo(n));
    QVERIFY(chooseWithKeys(n, Nav::Post));
    pressChosen();
    QCOMPARE(s->state(), DataSource::State::Browse);
    QTest::keyClick(n, Qt::Key_Home);
    QCOMPARE(n->chosen(), Nav::First);
    pressChosen();
  }
  QVERIFY(boxes_->take().isEmpty());
  QCOMPARE(d->Tsystem_ptgszla.recno(), 1u);
  QCOMPARE(d->DBEdit24->text(), QStringLiteral("Kiss Anna"));
  QVERIFY(d->isVisible());
  const QString why2 = differsOutside(firstPost, bytesOf(file), 2, {"UGYINTEZO"});
  QVERIFY2(why2.isEmpty(), qPrintable(why2));
  r = readWithDbfread(file);
  QVERIFY2(r.ok, qPrintable(r.error));
  QCOMPARE(r.live.size(), 3);
  QCOMPARE(r.live[0].value("UGYINTEZO").toString(), QStringLiteral("Kiss Anna"));
  QCOMPARE(r.live[1].value("UGYINTEZO").toString(), QStringLiteral("Nagy Béla"));
}

QTEST_MAIN(TestAddressPanels)
#include "tst_address_panels.moc"
