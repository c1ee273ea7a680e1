/*
 * Builds the main window's widgets and grid in the constructor, wires its three buttons, and sets
 * the shared year from today's date. The export button finds the database folder: the one held in
 * adatbazis_, else the alias's folder, else one the user picks. It builds the export dialog there
 * and publishes it through fnav_ptgszlah_export while it runs modally. It clears that pointer when
 * the run ends, whether exec() returns or throws. The help button opens Tsugo, and the exit button
 * closes the window.
 */
#include "Ufooldal.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "MsgBox.h"
#include "UiCommon.h"
#include "Unav_ptgszlah_export.h"
#include "Usugo.h"
#include "data/clock.h"
#include "data/file_io.h"
#include "data/tables.h"

namespace ptg::ui {

// The current year as text, set by FormCreate() when the window is built.
QString aktualis_ev;
TFfooldal* Ffooldal = nullptr;

namespace {

QLabel* picture(QWidget* parent, const char* name, const QString& resource) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setPixmap(QPixmap(resource));
  l->setScaledContents(true);  // stretched to the box
  return l;
}

}  // namespace

TFfooldal::TFfooldal(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Ffooldal"));
  setWindowTitle(QStringLiteral("Autószervizek nettó PTGSZLAH feladás készitő modulja"));
  setFont(programFont(11));

  BitBtn1 = new QPushButton(QStringLiteral("PTGSZLAH adatfeladás készitése"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setFont(programFont(16, true));
  QPalette red = BitBtn1->palette();
  red.setColor(QPalette::ButtonText, QColor(0xFF, 0, 0));
  BitBtn1->setPalette(red);
  BitBtn1->setMinimumHeight(80);
  // The button is at least 400 wide, or its caption's width plus 48 when that is wider.
  BitBtn1->setMinimumWidth(std::max(400, BitBtn1->fontMetrics().horizontalAdvance(BitBtn1->text()) + 48));

  Panel3 = new QFrame(this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setFrameShape(QFrame::Panel);
  Panel3->setFrameShadow(QFrame::Raised);
  // With 2 of margin on each side, the logo is stretched to 76 by 76.
  Panel3->setFixedSize(80, 80);
  ugyfel_logo = picture(Panel3, "ugyfel_logo", QStringLiteral(":/pictures/ugyfel_logo.png"));
  auto* logoLayout = new QVBoxLayout(Panel3);
  logoLayout->setContentsMargins(2, 2, 2, 2);
  logoLayout->addWidget(ugyfel_logo);

  Image1 = picture(this, "Image1", QStringLiteral(":/pictures/image1.png"));
  Image1->setFixedSize(135, 180);

  Label1 = new QLabel(QStringLiteral("Nettós rendszerben készített számlák feladásásra alkalmas."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = new QLabel(QStringLiteral("( Dbase cp852hun alias név: szervizdb Windows XP,Vista,7,8,10 )"), this);
  Label2->setObjectName(QStringLiteral("Label2"));

  BitBtn10 = new QPushButton(QIcon(QStringLiteral(":/pictures/kilepes.png")), QStringLiteral("Kilépés"), this);
  BitBtn10->setObjectName(QStringLiteral("BitBtn10"));
  BitBtn10->setToolTip(QStringLiteral("Kilépés érvényes adattal"));
  BitBtn10->setIconSize(QSize(20, 20));
  BitBtn10->setMinimumSize(BitBtn10->sizeHint().width() + 24, 34);

  // The help button takes no keyboard focus: the Tab order stays between
  // the two buttons, and F1 opens the help from the keyboard.
  BtnSugo = new QPushButton(QStringLiteral("Súgó"), this);
  BtnSugo->setObjectName(QStringLiteral("BtnSugo"));
  BtnSugo->setFocusPolicy(Qt::NoFocus);
  BtnSugo->setMinimumSize(BtnSugo->sizeHint().width() + 24, 34);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 12, 12, 12);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(8);
  // The picture spans rows 0 to 4 of column 0; row 3 takes all spare height, so the two small
  // buttons sit at the bottom.
  grid->addWidget(Image1, 0, 0, 5, 1, Qt::AlignTop);
  grid->addWidget(BitBtn1, 0, 1, Qt::AlignVCenter);
  grid->addWidget(Panel3, 0, 2, Qt::AlignTop | Qt::AlignRight);
  grid->addWidget(Label1, 1, 1, 1, 2);
  grid->addWidget(Label2, 2, 1, 1, 2);
  grid->setRowStretch(3, 1);
  grid->addWidget(BtnSugo, 4, 1, Qt::AlignRight | Qt::AlignBottom);
  grid->addWidget(BitBtn10, 4, 2, Qt::AlignRight | Qt::AlignBottom);
  grid->setColumnStretch(1, 1);

  // Only the two big buttons are chained; BtnSugo has no focus, so Tab moves between BitBtn1 and
  // BitBtn10.
  setTabOrder(BitBtn1, BitBtn10);
  BitBtn1->setFocus(Qt::OtherFocusReason);

  connect(BitBtn1, &QPushButton::clicked, this, &TFfooldal::BitBtn1Click);
  connect(BitBtn10, &QPushButton::clicked, this, &TFfooldal::BitBtn10Click);
  connect(BtnSugo, &QPushButton::clicked, this, [this] { Tsugo::open(this); });

  // Runs after the widgets and connections are made, so aktualis_ev is set before the window is
  // first used.
  FormCreate();
}

void TFfooldal::FormCreate() {
  // The date text is yyyy.mm.dd, so its first four characters are the year.
  const std::string today = ptg::Clock::today().text();
  // substr(0, 4) never throws here: a date text shorter than four characters is taken whole.
  aktualis_ev = fromUtf8(today.substr(0, 4));
}

std::filesystem::path TFfooldal::databaseFolder() const {
  // With no folder held, the alias's folder is resolved anew on each call.
  return adatbazis_.empty() ? ptg::resolveAlias() : adatbazis_;
}

QString TFfooldal::chooseFolderCaption() {
  return QStringLiteral("Válassza ki a szervizdb adatbázis mappáját");
}

std::filesystem::path TFfooldal::aliasFolder(bool& chosen) {
  chosen = false;
  const std::optional<std::filesystem::path> named = ptg::lookUpAlias();
  std::error_code ec;
  // The error_code overload keeps is_directory from throwing; a folder that cannot be checked
  // counts as missing.
  if (named && std::filesystem::is_directory(*named, ec)) return *named;
  // The dialog starts in what is left of the named folder, or at home.
  QString start = QDir::homePath();
  if (named)
    for (std::filesystem::path up = named->parent_path(); !up.empty(); up = up.parent_path()) {
      if (std::filesystem::is_directory(up, ec)) {
        start = fromUtf8(ptg::fileio::utf8(up));
        break;
      }
      // A root's parent is itself, so the walk stops there instead of looping.
      if (up == up.parent_path()) break;
    }
  const QString picked = QFileDialog::getExistingDirectory(this, chooseFolderCaption(), start);
  // A cancelled dialog still returns a path: the named folder even though it is missing, or
  // resolveAlias() when no alias is set. The dialog's construction then meets whatever is missing
  // there.
  if (picked.isEmpty()) return named ? *named : ptg::resolveAlias();
  chosen = true;
  return ptg::fileio::pathFromUtf8(toUtf8(QDir::toNativeSeparators(picked)));
}

void TFfooldal::BitBtn1Click() {
  MsgBox::guard(this, [this] {
    bool chosen = false;
    // aliasFolder() is asked only when no folder is held; otherwise chosen stays false and nothing
    // is remembered.
    const std::filesystem::path folder = adatbazis_.empty() ? aliasFolder(chosen) : adatbazis_;
    // A dialog that cannot be created (a table missing) is never shown; the
    // error box reports it over this window. A chosen folder is remembered
    // only when the dialog could be created there.
    Tfnav_ptgszlah_export dialog(folder, this);
    // Reached only if the dialog's constructor returned, so a folder whose tables are missing is
    // never stored.
    if (chosen) ptg::rememberAlias(folder);
    // Declared after the dialog, this is destroyed first on every exit, including a throw from
    // exec(). The global pointer is therefore cleared before the dialog it points to is destroyed.
    struct Forget {
      ~Forget() { fnav_ptgszlah_export = nullptr; }
    } forget;
    fnav_ptgszlah_export = &dialog;
    dialog.exec();
  });
}

// Closing the main window goes through the usual close handling.
void TFfooldal::BitBtn10Click() { close(); }

}  // namespace ptg::ui
