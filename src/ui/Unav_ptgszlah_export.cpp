#include "Unav_ptgszlah_export.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include "DataSource.h"
#include "DateEdit.h"
#include "DbEdit.h"
#include "DbGrid.h"
#include "DbNavigator.h"
#include "ExportThread.h"
#include "MsgBox.h"
#include "Udolgozom.h"
#include "Ufooldal.h"
#include "UiCommon.h"
#include "Uosszesito.h"
#include "Usugo.h"
#include "data/date.h"
#include "data/errors.h"
#include "data/tables.h"
#include "export/export_inputs.h"

namespace ptg::ui {

Tfnav_ptgszlah_export* fnav_ptgszlah_export = nullptr;

namespace {

constexpr int kLabelPx = 11;  // labels and buttons
constexpr int kEntryPx = 16;  // the six entry fields

QLabel* label(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFont(programFont(kLabelPx));
  return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFont(programFont(kLabelPx));
  // Enter in an edit must neither export nor close the dialog.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

QComboBox* comboBox(QWidget* parent, const char* name, const QStringList& entries) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setFont(programFont(kEntryPx));
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setCompleter(nullptr);  // the typed text stays as typed
  c->addItems(entries);
  return c;
}

// Wide enough for the longest of `texts` in the combo box's own font.
void fitComboBox(QComboBox* c, const QStringList& texts) {
  const QFontMetrics fm(c->font());
  int widest = 0;
  for (const QString& t : texts) widest = std::max(widest, fm.horizontalAdvance(t));
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  opt.editable = true;
  const QSize contents(widest + 8, fm.height());
  c->setMinimumWidth(c->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, contents, c).width());
}

// Wide enough for `sample` plus the edit's own margins and buttons.
void fitLineEdit(QLineEdit* e, const QString& sample, int extra) {
  const QFontMetrics fm(e->font());
  e->setMinimumWidth(fm.horizontalAdvance(sample) + 16 + extra);
}

// The document's name after a date edit's text: ptgszlah201603.xml.
QString fileNameOf(const QString& dateText) { return fromUtf8(ptg::documentFileName(toUtf8(dateText))); }

// The address panels' data fields: pale blue, the labels' font.
const QColor kFieldBackground(240, 251, 255);

DbEdit* dbEdit(QWidget* parent, const char* name) {
  auto* e = new DbEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setFont(programFont(kLabelPx));
  QPalette pal = e->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(group, QPalette::Base, kFieldBackground);
  e->setPalette(pal);
  return e;
}

// One column of an address row: its label text, the table column, how many
// characters the field shows, and its place in the panel's tab order.
struct AddressColumn {
  const char* label;
  const char* column;
  int shownChars;
  int tabOrder;
};

constexpr AddressColumn kAddressColumns[10] = {
    {"Ir.szám", "IRSZAM", 5, 8},          {"Település", "VAROS", 14, 9},
    {"Kerület", "R_KERULET", 6, 0},       {"Cím megnevezése", "R_CIMNEV", 20, 1},
    {"Jellege", "R_JELLEG", 9, 7},        {"Házszám", "R_HAZSZAM", 7, 6},
    {"Épület", "R_EPULET", 5, 5},         {"Lépcsőház", "R_LEPCSOHA", 5, 4},
    {"Emelet", "R_SZINT", 5, 3},          {"Ajtó", "R_AJTO", 5, 2},
};

// The names of one panel's labels and fields, left to right.
struct AddressRowNames {
  const char* labels[10];
  const char* fields[10];
};

// Builds the ten labelled fields of an address row into `grid` at `row`
// (labels) and `row + 1` (fields); returns the fields in tab order.
QList<DbEdit*> addressRow(QWidget* panel, QGridLayout* grid, int row, const AddressRowNames& names,
                          QLabel** labels[10], DbEdit** fields[10]) {
  QList<DbEdit*> inTabOrder(10);
  for (int i = 0; i < 10; ++i) {
    const AddressColumn& c = kAddressColumns[i];
    QLabel* l = label(panel, names.labels[i], QString::fromUtf8(c.label));
    DbEdit* e = dbEdit(panel, names.fields[i]);
    e->setProperty("column", QString::fromLatin1(c.column));
    const QFontMetrics fm(e->font());
    e->setMinimumWidth(std::max(fm.horizontalAdvance(l->text()) + 6, fm.averageCharWidth() * c.shownChars + 10));
    l->setBuddy(e);
    grid->addWidget(l, row, i, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(e, row + 1, i);
    // A wider window widens the town and the street name; the short fields
    // keep their width.
    const bool wide = c.shownChars >= 14;
    grid->setColumnStretch(i, wide ? c.shownChars : 0);
    if (!wide) e->setMaximumWidth(e->minimumWidth());
    *labels[i] = l;
    *fields[i] = e;
    inTabOrder[c.tabOrder] = e;
  }
  return inTabOrder;
}

QFrame* addressPanel(QWidget* parent, const char* name) {
  QFrame* p = panel(parent, name);
  p->setFont(programFont(kLabelPx));
  return p;
}

QGridLayout* panelGrid(QFrame* p) {
  auto* grid = new QGridLayout(p);
  grid->setContentsMargins(10, 6, 10, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  return grid;
}

void bind(DbEdit* e, DataSource* source) { e->setDataSource(source, e->property("column").toString()); }

}  // namespace

const QStringList& Tfnav_ptgszlah_export::honapNevek() {
  static const QStringList names = {
      QStringLiteral("01 Január"),     QStringLiteral("02 Február"), QStringLiteral("03 Március"),
      QStringLiteral("04 Április "),   QStringLiteral("05 Május"),   QStringLiteral("06 Junius"),
      QStringLiteral("07 Julius"),     QStringLiteral("08 Augusztus"), QStringLiteral("09 Szeptember"),
      QStringLiteral("10 Október"),    QStringLiteral("11 November"), QStringLiteral("12 December"),
      QString()};
  return names;
}

const QStringList& Tfnav_ptgszlah_export::fizetesiModok() {
  static const QStringList modes = {QStringLiteral("Nem érdekes"), QStringLiteral("Készpénz"),
                                    QStringLiteral("Átutalás")};
  return modes;
}

QString Tfnav_ptgszlah_export::defaultExportFolder() { return fromUtf8(ptg::defaultExportFolder()); }

Tfnav_ptgszlah_export::Tfnav_ptgszlah_export(const std::filesystem::path& folder, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("fnav_ptgszlah_export"));
  setWindowTitle(QStringLiteral("PTGSZLAH EBEV adatszolgáltatás a NAV felé ( 2016.12.21 nettó auto dbase)"));
  setFont(programFont(kLabelPx));
  setModal(true);

  BitBtn1 = button(this, "BitBtn1", QStringLiteral("Kilépés"));
  BitBtn1->setMinimumWidth(BitBtn1->sizeHint().width() + 24);
  BtnSugo = button(this, "BtnSugo", QStringLiteral("Súgó"));
  BtnSugo->setMinimumWidth(BtnSugo->sizeHint().width() + 24);
  BtnSugo->setFocusPolicy(Qt::NoFocus);
  buildPanel1();
  buildPanel3();
  buildAddressPanels();

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(12);
  bottom->addWidget(Panel3, 1);
  bottom->addWidget(BtnSugo, 0, Qt::AlignRight | Qt::AlignBottom);
  bottom->addWidget(BitBtn1, 0, Qt::AlignRight | Qt::AlignBottom);

  // A taller window gives its extra height to the grid of the cash-receiving
  // places: the strips and the other panels keep theirs, so every label stays
  // directly above its field.
  middle_ = new QVBoxLayout;
  middle_->setSpacing(8);
  middle_->addWidget(Panel2);
  middle_->addWidget(Panel4);
  middle_->addWidget(Panel5, 1);
  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(8, 8, 8, 8);
  window->setSpacing(8);
  window->addWidget(Panel1);
  window->addLayout(middle_, 1);
  window->addLayout(bottom);
  window->setSizeConstraint(QLayout::SetMinimumSize);

  // The window's tab order: the exit button, the top strip, the bottom strip;
  // in the bottom strip the file name comes before the folder on its left.
  setTabOrder(BitBtn1, Btn_datum);
  setTabOrder(Btn_datum, edk_datum);
  setTabOrder(edk_datum, edv_datum);
  setTabOrder(edv_datum, honapok);
  setTabOrder(honapok, fizmod);
  setTabOrder(fizmod, Ed_xls_helye);
  setTabOrder(Ed_xls_helye, ed_export_helye);
  // Then the address panels, each address row from the district on.
  QWidget* previous = ed_export_helye;
  const auto chain = [&](std::initializer_list<QWidget*> ws) {
    for (QWidget* w : ws) {
      setTabOrder(previous, w);
      previous = w;
    }
  };
  chain({DBEdit28, DBEdit29, DBEdit35, DBEdit34, DBEdit33, DBEdit32, DBEdit31, DBEdit30, DBeirszam, DBevaros,
         DBEdit1, DBEdit2});
  // Each navigator after its panel's fields (and the grid).
  chain({DBEdit3, DBEdit4, DBEdit5, DBEdit6, DBEdit7, DBEdit8, DBEdit9, DBEdit10, DBEdit11, DBEdit12, DBEdit24,
         DBEdit25, DBNavigator2});
  chain({DBEdit13, DBEdit14, DBEdit15, DBEdit16, DBEdit17, DBEdit18, DBEdit19, DBEdit20, DBEdit21, DBEdit22,
         DBEdit23, DBGrid1, DBNavigator1});
  BitBtn1->setFocus(Qt::OtherFocusReason);

  connect(BitBtn1, &QPushButton::clicked, this, &Tfnav_ptgszlah_export::BitBtn1Click);
  connect(BtnSugo, &QPushButton::clicked, this, [this] { Tsugo::open(this); });
  connect(Btn_datum, &QPushButton::clicked, this, &Tfnav_ptgszlah_export::Btn_datumClick);
  connect(edk_datum, &DateEdit::exited, this, &Tfnav_ptgszlah_export::edk_datumExit);
  connect(edv_datum, &DateEdit::exited, this, &Tfnav_ptgszlah_export::edv_datumExit);
  connect(honapok, &QComboBox::activated, this, &Tfnav_ptgszlah_export::honapokChange);
  connect(honapok->lineEdit(), &QLineEdit::textEdited, this, &Tfnav_ptgszlah_export::honapokTyped);

  run_ = new ExportThread(dolgozom, this);
  connect(run_, &ExportThread::finished, this, &Tfnav_ptgszlah_export::exportFinished);

  openSettingsTables(folder);
  bindAddressPanels();
  FormCreate(folder);

  adjustSize();
  if (const QScreen* s = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    QRect r = frameGeometry();
    r.moveCenter(s->availableGeometry().center());
    move(r.topLeft());
  }
}

Tfnav_ptgszlah_export::~Tfnav_ptgszlah_export() {
  // A run still going ends before the export object and the tables go.
  delete run_;
  // An edit or insertion still in progress is not posted; the fields let go
  // of the tables before these close.
  for (DataSource* s : {Dsystem, dsystem_ptgszla, Dsystem_penzatv})
    if (s) s->close();
}

void Tfnav_ptgszlah_export::buildPanel1() {
  Panel1 = panel(this, "Panel1");
  Btn_datum = button(Panel1, "Btn_datum", QStringLiteral("Adatfeladás elkészitése"));
  Btn_datum->setMinimumSize(Btn_datum->sizeHint().width() + 24, 40);

  Label6 = label(Panel1, "Label6", QStringLiteral("Kezdő dátum"));
  Label7 = label(Panel1, "Label7", QStringLiteral("Záró dátum"));
  Label32 = label(Panel1, "Label32", QStringLiteral("Hónapok"));
  Label34 = label(Panel1, "Label34", QStringLiteral("Szűkítés fizetési módra"));

  edk_datum = new DateEdit(Panel1);
  edk_datum->setObjectName(QStringLiteral("edk_datum"));
  edv_datum = new DateEdit(Panel1);
  edv_datum->setObjectName(QStringLiteral("edv_datum"));
  for (DateEdit* e : {edk_datum, edv_datum}) {
    e->setFont(programFont(kEntryPx));
    fitLineEdit(e, QStringLiteral("0000.00.00"), e->fontMetrics().height() + 20);
  }

  honapok = comboBox(Panel1, "honapok", honapNevek());
  honapok->setMaxVisibleItems(honapok->count());  // all thirteen, the empty one too
  honapok->setCurrentIndex(-1);
  honapok->setEditText(QStringLiteral("Válassza ki a tárgyhónapot"));
  fitComboBox(honapok, honapNevek() + QStringList{honapok->currentText()});

  fizmod = comboBox(Panel1, "fizmod", fizetesiModok());
  fizmod->setCurrentIndex(0);
  fitComboBox(fizmod, fizetesiModok());

  auto* grid = new QGridLayout(Panel1);
  grid->setContentsMargins(10, 8, 10, 10);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(3);
  grid->addWidget(Label6, 0, 0);
  grid->addWidget(edk_datum, 1, 0);
  grid->addWidget(Label7, 0, 1);
  grid->addWidget(edv_datum, 1, 1);
  grid->addWidget(Label32, 0, 2);
  grid->addWidget(honapok, 1, 2);
  grid->addWidget(Label34, 0, 3);
  grid->addWidget(fizmod, 1, 3);
  grid->setColumnStretch(4, 1);
  grid->setColumnMinimumWidth(4, 12);
  grid->addWidget(Btn_datum, 0, 5, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
}

void Tfnav_ptgszlah_export::buildPanel3() {
  Panel3 = panel(this, "Panel3");
  Label33 = label(Panel3, "Label33", QStringLiteral("Az elkészített export fájl tárolási helye"));
  Label8 = label(Panel3, "Label8", QStringLiteral("Az elkészített export fájl neve"));

  ed_export_helye = new QLineEdit(defaultExportFolder(), Panel3);
  ed_export_helye->setObjectName(QStringLiteral("ed_export_helye"));
  Ed_xls_helye = new QLineEdit(fromUtf8(ptg::kDefaultFileName), Panel3);
  Ed_xls_helye->setObjectName(QStringLiteral("Ed_xls_helye"));
  for (QLineEdit* e : {ed_export_helye, Ed_xls_helye}) e->setFont(programFont(kEntryPx));
  fitLineEdit(ed_export_helye, defaultExportFolder() + QStringLiteral("WWWW"), 0);
  fitLineEdit(Ed_xls_helye, QStringLiteral("ptgszlah000000.xmlWW"), 0);

  auto* grid = new QGridLayout(Panel3);
  grid->setContentsMargins(10, 8, 10, 10);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(3);
  grid->addWidget(Label33, 0, 0);
  grid->addWidget(ed_export_helye, 1, 0);
  grid->addWidget(Label8, 0, 1);
  grid->addWidget(Ed_xls_helye, 1, 1);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 2);
}

void Tfnav_ptgszlah_export::buildAddressPanels() {
  // The taxpayer's name and seat.
  {
    Panel2 = addressPanel(this, "Panel2");
    QGridLayout* g = panelGrid(Panel2);
    Label5 = label(Panel2, "Label5", QStringLiteral("Adózó neve és székhely ( telpehely ) szerinti címe"));
    DBEdit1 = dbEdit(Panel2, "DBEdit1");
    DBEdit2 = dbEdit(Panel2, "DBEdit2");
    DBEdit1->setProperty("column", QStringLiteral("TULAJDONOS"));
    DBEdit2->setProperty("column", QStringLiteral("TULAJDON1"));
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(Label5);
    head->addWidget(DBEdit1, 3);
    head->addWidget(DBEdit2, 2);
    g->addLayout(head, 0, 0, 1, 10);
    QLabel** labels[10] = {&Label2, &Label4, &Label20, &Label45, &Label46, &Label47, &Label48, &Label49, &Label50, &Label51};
    DbEdit** fields[10] = {&DBeirszam, &DBevaros, &DBEdit28, &DBEdit29, &DBEdit30, &DBEdit31, &DBEdit32, &DBEdit33, &DBEdit34, &DBEdit35};
    addressRow(Panel2, g, 1,
               {{"Label2", "Label4", "Label20", "Label45", "Label46", "Label47", "Label48", "Label49", "Label50", "Label51"},
                {"DBeirszam", "DBEvaros", "DBEdit28", "DBEdit29", "DBEdit30", "DBEdit31", "DBEdit32", "DBEdit33",
                 "DBEdit34", "DBEdit35"}},
               labels, fields);
    for (DbEdit* e : Panel2->findChildren<DbEdit*>()) e->setReadOnly(true);
  }
  // The mailing address and the contact person.
  {
    Panel4 = addressPanel(this, "Panel4");
    QGridLayout* g = panelGrid(Panel4);
    Label19 = label(Panel4, "Label19", QStringLiteral("Adózó levelezési címe"));
    g->addWidget(Label19, 0, 0, 1, 10);
    QLabel** labels[10] = {&Label17, &Label18, &Label9, &Label10, &Label11, &Label12, &Label13, &Label14, &Label15, &Label16};
    DbEdit** fields[10] = {&DBEdit11, &DBEdit12, &DBEdit3, &DBEdit4, &DBEdit10, &DBEdit9, &DBEdit8, &DBEdit7, &DBEdit6, &DBEdit5};
    addressRow(Panel4, g, 1,
               {{"Label17", "Label18", "Label9", "Label10", "Label11", "Label12", "Label13", "Label14", "Label15", "Label16"},
                {"DBEdit11", "DBEdit12", "DBEdit3", "DBEdit4", "DBEdit10", "DBEdit9", "DBEdit8", "DBEdit7", "DBEdit6",
                 "DBEdit5"}},
               labels, fields);
    Label1 = label(Panel4, "Label1", QStringLiteral("Ügyintéző"));
    Label31 = label(Panel4, "Label31", QStringLiteral("Telefonszáma"));
    DBEdit24 = dbEdit(Panel4, "DBEdit24");
    DBEdit25 = dbEdit(Panel4, "DBEdit25");
    DBEdit24->setProperty("column", QStringLiteral("UGYINTEZO"));
    DBEdit25->setProperty("column", QStringLiteral("TELEFON"));
    Label1->setBuddy(DBEdit24);
    Label31->setBuddy(DBEdit25);
    DBNavigator2 = new DbNavigator(Panel4);
    DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
    auto* below = new QGridLayout;
    below->setHorizontalSpacing(6);
    below->setVerticalSpacing(2);
    below->addWidget(Label1, 0, 0);
    below->addWidget(DBEdit24, 1, 0);
    below->addWidget(Label31, 0, 1);
    below->addWidget(DBEdit25, 1, 1);
    below->addWidget(DBNavigator2, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    below->setColumnStretch(0, 4);
    below->setColumnStretch(1, 2);
    below->setColumnStretch(3, 1);
    const QFontMetrics fm(DBEdit24->font());
    DBEdit24->setMinimumWidth(fm.averageCharWidth() * 30);
    DBEdit25->setMinimumWidth(fm.averageCharWidth() * 18);
    g->addLayout(below, 3, 0, 1, 10);
  }
  // The cash-receiving places.
  {
    Panel5 = addressPanel(this, "Panel5");
    QGridLayout* g = panelGrid(Panel5);
    Label30 = label(Panel5, "Label30", QStringLiteral("Pénzátvételi hely neve és címe"));
    DBEdit23 = dbEdit(Panel5, "DBEdit23");
    DBEdit23->setProperty("column", QStringLiteral("TULAJDONOS"));
    DBEdit23->setFieldLabel(QStringLiteral("Pénzátvevő neve"));  // no label of its own: the grid's title
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(Label30);
    head->addWidget(DBEdit23, 1);
    g->addLayout(head, 0, 0, 1, 10);
    QLabel** labels[10] = {&Label28, &Label29, &Label3, &Label21, &Label22, &Label23, &Label24, &Label25, &Label26, &Label27};
    DbEdit** fields[10] = {&DBEdit21, &DBEdit22, &DBEdit13, &DBEdit14, &DBEdit20, &DBEdit19, &DBEdit18, &DBEdit17, &DBEdit16, &DBEdit15};
    addressRow(Panel5, g, 1,
               {{"Label28", "Label29", "Label3", "Label21", "Label22", "Label23", "Label24", "Label25", "Label26", "Label27"},
                {"DBEdit21", "DBEdit22", "DBEdit13", "DBEdit14", "DBEdit20", "DBEdit19", "DBEdit18", "DBEdit17", "DBEdit16",
                 "DBEdit15"}},
               labels, fields);
    DBGrid1 = new DbGrid(Panel5);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setFont(programFont(kLabelPx));
    QPalette pal = DBGrid1->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      pal.setColor(group, QPalette::Base, kFieldBackground);
    DBGrid1->setPalette(pal);
    // Five places in view, as wide as the name column.
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    const int rows = DBGrid1->horizontalHeader()->sizeHint().height() +
                     5 * DBGrid1->verticalHeader()->defaultSectionSize() + 2 * DBGrid1->frameWidth();
    // At least that; as wide as that, and as tall as the window allows.
    DBGrid1->setMinimumSize(300 + DBGrid1->verticalHeader()->width() + 2 * DBGrid1->frameWidth() +
                                DBGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2,
                            rows + DBGrid1->verticalHeader()->defaultSectionSize() / 2 + 6);
    DBGrid1->setMaximumWidth(DBGrid1->minimumWidth());
    DBGrid1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    DBNavigator1 = new DbNavigator(Panel5);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto* below = new QHBoxLayout;
    below->setSpacing(8);
    below->addWidget(DBGrid1);
    below->addWidget(DBNavigator1, 0, Qt::AlignLeft | Qt::AlignTop);
    below->addStretch(1);
    g->addLayout(below, 3, 0, 1, 10);
    g->setRowStretch(3, 1);
  }
}

void Tfnav_ptgszlah_export::bindAddressPanels() {
  Dsystem = new DataSource(tsystem, this);
  Dsystem->setObjectName(QStringLiteral("Dsystem"));
  Dsystem->setReadOnly(true);
  dsystem_ptgszla = new DataSource(Tsystem_ptgszla, this);
  dsystem_ptgszla->setObjectName(QStringLiteral("dsystem_ptgszla"));
  Dsystem_penzatv = new DataSource(Tsystem_penzatv, this);
  Dsystem_penzatv->setObjectName(QStringLiteral("Dsystem_penzatv"));
  for (DbEdit* e : Panel2->findChildren<DbEdit*>()) bind(e, Dsystem);
  for (DbEdit* e : Panel4->findChildren<DbEdit*>()) bind(e, dsystem_ptgszla);
  for (DbEdit* e : Panel5->findChildren<DbEdit*>()) bind(e, Dsystem_penzatv);
  DBNavigator2->setDataSource(dsystem_ptgszla);
  DBNavigator1->setDataSource(Dsystem_penzatv);
  // A new record starts at its postcode, a new place at its name; the keys
  // work anywhere in the navigator's panel.
  DBNavigator2->setFirstField(DBEdit11);
  DBNavigator1->setFirstField(DBEdit23);
  DBNavigator2->setShortcutScope(Panel4);
  DBNavigator1->setShortcutScope(Panel5);
  DBGrid1->setDataSource(Dsystem_penzatv, {{QStringLiteral("TULAJDONOS"), QStringLiteral("Pénzátvevő neve"), 300}});
}

void Tfnav_ptgszlah_export::openSettingsTables(const std::filesystem::path& folder) {
  const auto open = [&](ptg::DbfTable& table, std::string_view file, const char* component) {
    ptg::TableOptions options;
    options.mode = ptg::OpenMode::Shared;
    options.component = component;
    // The taxpayer's record is only shown; the other two are edited in the panels.
    options.readOnly = &table == &tsystem;
    table.open(ptg::findTableFile(folder, file), options);
  };
  open(tsystem, ptg::tablefile::kSystem, "tsystem");
  open(Tsystem_ptgszla, ptg::tablefile::kSystemPtgszla, "Tsystem_ptgszla");
  open(Tsystem_penzatv, ptg::tablefile::kSystemPenzatv, "Tsystem_penzatv");
}

void Tfnav_ptgszlah_export::FormCreate(const std::filesystem::path& folder) {
  // Opens the customer table; its look-ups ignore case and accept a partial key.
  exporter_ = std::make_unique<ptg::NavPtgszlahExport>(folder, run_);
  const std::string ev = toUtf8(aktualis_ev);
  edk_datum->setDate(ptg::parseDateText(ptg::yearFirstDayText(ev)));
  edv_datum->setDate(ptg::parseDateText(ptg::yearLastDayText(ev)));
}

ptg::ExportInputs Tfnav_ptgszlah_export::exportInputs() const {
  ptg::ExportInputs in;
  in.kezdoDatum = toUtf8(edk_datum->dateText());
  in.zaroDatum = toUtf8(edv_datum->dateText());
  in.fizmod = toUtf8(fizmod->currentText());
  in.exportHelye = toUtf8(ed_export_helye->text());
  in.fajlNev = toUtf8(Ed_xls_helye->text());
  in.system = ptg::currentValues(tsystem);
  in.ptgszla = ptg::currentValues(Tsystem_ptgszla);
  in.penzatv = ptg::currentValues(Tsystem_penzatv);
  return in;
}

void Tfnav_ptgszlah_export::Btn_datumClick() {
  if (running_) return;
  // Pressing the button takes the focus, as a click does: the text of the
  // field being typed in goes into its record (posted or not, the export
  // takes it), and an empty new row of the grid is dropped.
  if (!Btn_datum->hasFocus() && isActiveWindow()) Btn_datum->setFocus(Qt::MouseFocusReason);
  for (DataSource* s : {dsystem_ptgszla, Dsystem_penzatv})
    if (s) s->updateRecord();
  // The export reads its inputs once, now.
  std::optional<ptg::ExportInputs> inputs;
  MsgBox::guard(this, [&] { inputs = exportInputs(); });
  if (!inputs) return;

  running_ = true;
  // The focus is parked on the dialog while its inputs are disabled (a
  // disabled control would hand it on, and a date edit left would rename
  // the file); it comes back when the run ends.
  focusBeforeRun_ = focusWidget();
  setFocus(Qt::OtherFocusReason);
  setInputsEnabled(false);
  bool started = false;
  MsgBox::guard(this, [&] {
    started = run_->start([exporter = exporter_.get(), in = std::move(*inputs)] { exporter->Btn_datumClick(in); });
  });
  // A thread that could not be started ran nothing: the inputs come back,
  // and only the error has been reported.
  if (!started) {
    running_ = false;
    exportFinished(nullptr);
  }
}

void Tfnav_ptgszlah_export::exportFinished(std::exception_ptr error) {
  const bool ran = running_;
  running_ = false;
  setInputsEnabled(true);
  if (focusBeforeRun_ && focusWidget() == this && focusBeforeRun_->isEnabled() && focusBeforeRun_->isVisible())
    focusBeforeRun_->setFocus(Qt::OtherFocusReason);
  focusBeforeRun_.clear();

  if (ran) {
    MsgBox::guard(this, [&] {
      if (error) std::rethrow_exception(error);
      MsgBox::information(fromUtf8(ptg::kCompletionMessage));
      // Then what the document holds and what to check before uploading it.
      Tosszesito::showSummary(this, exporter_->summary());
    });
  }
  if (closeAfterRun_) {
    const int result = *closeAfterRun_;
    closeAfterRun_.reset();
    QMetaObject::invokeMethod(this, [this, result] { done(result); }, Qt::QueuedConnection);
  }
}

void Tfnav_ptgszlah_export::setInputsEnabled(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Panel2), static_cast<QWidget*>(Panel4),
                     static_cast<QWidget*>(Panel5), static_cast<QWidget*>(Panel3)})
    w->setEnabled(enabled);
}

void Tfnav_ptgszlah_export::honapokTyped() {
  // Typed text leaves no entry chosen; the text stays as typed.
  if (honapok->currentIndex() != -1) {
    QLineEdit* edit = honapok->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    {
      const QSignalBlocker blockCombo(honapok);
      const QSignalBlocker blockEdit(edit);
      honapok->setMaxVisibleItems(honapok->count());  // all thirteen, the empty one too
  honapok->setCurrentIndex(-1);
      edit->setText(text);
      edit->setCursorPosition(cursor);
    }
  }
  honapokChange();
}

void Tfnav_ptgszlah_export::honapokChange() {
  MsgBox::guard(this, [this] {
    // Typed text (no entry chosen) counts as month 0, the empty last entry as 13.
    const int m = honapok->currentIndex() + 1;
    const std::string ev = toUtf8(aktualis_ev);

    edk_datum->setDateText(fromUtf8(ptg::monthFirstDayText(ev, m)));
    edk_datum->repaint();

    std::string last;
    try {
      last = ptg::monthLastDayText(ev, m);
    } catch (const ptg::DateError&) {
      // The end edit keeps the text that names no day: the first of month m + 1.
      edv_datum->setDateText(fromUtf8(ptg::monthFirstDayText(ev, m + 1)));
      edv_datum->repaint();
      throw;
    }
    edv_datum->setDateText(fromUtf8(last));
    edv_datum->repaint();

    Ed_xls_helye->setText(fileNameOf(edv_datum->dateText()));
  });
}

void Tfnav_ptgszlah_export::nameFileAfter(const DateEdit* edit) {
  MsgBox::guard(this, [this, edit] { Ed_xls_helye->setText(fileNameOf(edit->dateText())); });
}

void Tfnav_ptgszlah_export::edk_datumExit() { nameFileAfter(edk_datum); }

void Tfnav_ptgszlah_export::edv_datumExit() { nameFileAfter(edv_datum); }

void Tfnav_ptgszlah_export::BitBtn1Click() { close(); }

void Tfnav_ptgszlah_export::done(int result) {
  if (running_) {
    closeAfterRun_ = result;
    return;
  }
  QDialog::done(result);
}

void Tfnav_ptgszlah_export::keyPressEvent(QKeyEvent* event) {
  // Escape does not close the dialog: only the exit button and the close box do.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace ptg::ui
