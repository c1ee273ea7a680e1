#include "Udolgozom.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTime>

#include "UiCommon.h"

namespace ptg::ui {

Tdolgozom* dolgozom = nullptr;

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, int pixelSize) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFont(programFont(pixelSize));
  return l;
}

}  // namespace

Tdolgozom::Tdolgozom(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("dolgozom"));
  setWindowTitle(QStringLiteral("Várakozás"));
  setFont(programFont(11));
  // Closing it only hides it, and does not end the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  // It comes to the front without taking the keyboard from the export dialog.
  setAttribute(Qt::WA_ShowWithoutActivating);

  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0x80));  // 8454143
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);

  Label1 = label(this, "Label1", QStringLiteral("Az adatok feldolgozása"), 16);
  Label2 = label(this, "Label2", QStringLiteral("folyamatban. "), 16);
  mitcsinalok = label(this, "mitcsinalok", QStringLiteral("mitcsinalok"), 13);
  mitcsinalok->setAutoFillBackground(false);
  // Room for the longer table name and a ten-character invoice code.
  mitcsinalok->setMinimumWidth(
      mitcsinalok->fontMetrics().horizontalAdvance(QStringLiteral("mszkifej_valuta.dbf WWWWWWWWWW")) + 8);
  // Empty until the first table is read; room for the longest count.
  hol_tart = label(this, "hol_tart", QString(), 13);
  hol_tart->setAutoFillBackground(false);
  hol_tart->setMinimumWidth(hol_tart->fontMetrics().horizontalAdvance(
                                readingText(QStringLiteral("mszkifej_valuta.dbf"), 99999999, 99999999)) +
                            8);
  hol_tart->setMinimumHeight(hol_tart->fontMetrics().height());

  RxClock1 = label(this, "RxClock1", QStringLiteral("00:00:00"), 13);
  RxClock1->setFrameShape(QFrame::Panel);
  RxClock1->setFrameShadow(QFrame::Sunken);
  RxClock1->setAlignment(Qt::AlignCenter);
  QPalette clockPal = RxClock1->palette();
  clockPal.setColor(QPalette::Window, QColor(0xB3, 0xFF, 0xB3));  // 11796403
  RxClock1->setPalette(clockPal);
  RxClock1->setAutoFillBackground(true);
  RxClock1->setMinimumSize(RxClock1->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 24,
                           RxClock1->fontMetrics().height() * 2 + 8);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(14, 14, 14, 14);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(10);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(0);
  heading->addWidget(Label1);
  heading->addSpacing(Label1->fontMetrics().horizontalAdvance(u' '));
  heading->addWidget(Label2);
  heading->addStretch(1);
  grid->addLayout(heading, 0, 0);
  grid->addWidget(mitcsinalok, 1, 0);
  grid->addWidget(hol_tart, 2, 0);
  grid->addWidget(RxClock1, 0, 1, 3, 1, Qt::AlignRight | Qt::AlignVCenter);
  grid->setColumnStretch(0, 1);
  grid->setColumnMinimumWidth(1, RxClock1->minimumWidth());
  grid->setSizeConstraint(QLayout::SetMinimumSize);

  flushTimer_.setSingleShot(true);
  connect(&flushTimer_, &QTimer::timeout, this, &Tdolgozom::flushText);

  clockTimer_.setInterval(200);
  connect(&clockTimer_, &QTimer::timeout, this, &Tdolgozom::tick);
  tick();
#ifdef Q_OS_WIN
  // Windows' window is made now, with the program, and its layout and fonts
  // made ready: made at the first export, under Wine it held the windows'
  // thread for more than half a second.
  ensurePolished();
  adjustSize();
  winId();
#endif
}

void Tdolgozom::tick() {
  const QString now = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  if (RxClock1->text() != now) RxClock1->setText(now);
}

void Tdolgozom::showEvent(QShowEvent* event) {
  tick();
  clockTimer_.start();
  QWidget::showEvent(event);
}

void Tdolgozom::hideEvent(QHideEvent* event) {
  clockTimer_.stop();
  QWidget::hideEvent(event);
}

namespace {

// Thousands set apart by a no-break space: 12 000 000.
QString grouped(uint64_t n) {
  QString digits = QString::number(n);
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar(0x00A0));
  return digits;
}

}  // namespace

QString Tdolgozom::readingText(const QString& table, uint64_t recno, uint64_t total) {
  return QStringLiteral("%1: %2 / %3 rekord átnézve").arg(table, grouped(recno), grouped(total));
}

QString Tdolgozom::writingText(const QString& document, uint64_t rows, uint64_t total) {
  return QStringLiteral("%1: %2 / %3 sor kiírva").arg(document, grouped(rows), grouped(total));
}

void Tdolgozom::shown() { appear(); }

// Shows the window at the front with its texts. The export runs on a thread
// of its own and this thread waits in the event loop, so the window is
// painted as soon as the window system lets it; where it is already
// exposed it is painted here.
void Tdolgozom::appear() {
  // The window to give the activation back to: the modal dialog that
  // started the run, else the active window (not a closing drop-down list).
  QWidget* active = QApplication::activeModalWidget();
  if (!active) active = QApplication::activeWindow();
  if (active && active != this && active->windowType() != Qt::Popup) returnTo_ = active;
  if (!isVisible()) {
    adjustSize();
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
      QRect r = frameGeometry();
      r.moveCenter(s->availableGeometry().center());
      move(r.topLeft());
    }
  }
  show();
  raise();
  putText();
  repaint();
  // The next text is painted at once.
  paintTimer_.invalidate();
}

void Tdolgozom::reading(std::string_view table, uint64_t recno, uint64_t total) {
  const QString name = fromUtf8(table);
  countText_ = readingText(name, recno, total);
  countNameLength_ = name.size();
  countPending_ = true;
  textChanged();
}

void Tdolgozom::progress(std::string_view table, std::string_view kod) {
  // Called for every invoice copied: the text is made only when it is painted.
  progressTable_.assign(table);
  progressKod_.assign(kod);
  textStale_ = true;
  textPending_ = true;
  textChanged();
}

const QString& Tdolgozom::progressText() const {
  if (textStale_) {
    textStale_ = false;
    text_ = fromUtf8(progressTable_);
    text_ += u' ';
    text_ += fromUtf8(progressKod_);
  }
  return text_;
}

void Tdolgozom::writing(std::string_view document, uint64_t rows, uint64_t total) {
  const QString name = fromUtf8(document);
  countText_ = writingText(name, rows, total);
  countNameLength_ = name.size();
  countPending_ = true;
  // Shown before the first row; closed by the user meanwhile, it stays
  // closed until the next document.
  if (rows == 0)
    appear();
  else
    textChanged();
}

void Tdolgozom::textChanged() {
  if (paintDue())
    paintText();
  else if (!flushTimer_.isActive())
    flushTimer_.start(msUntilPaintDue());
}

bool Tdolgozom::paintDue() const { return !paintTimer_.isValid() || paintTimer_.elapsed() >= kIntervalMs; }

int Tdolgozom::msUntilPaintDue() const {
  return paintTimer_.isValid() ? int(std::max<qint64>(1, kIntervalMs - paintTimer_.elapsed())) : 0;
}

void Tdolgozom::paintText() {
  const bool text = textPending_, count = countPending_;
  putText();
  if (text) mitcsinalok->repaint();
  if (count) hol_tart->repaint();
  paintTimer_.start();
}

// A text that came between two repaints is painted once its turn comes,
// also when the run has stopped on an error in between.
void Tdolgozom::flushText() {
  if (!textPending_ && !countPending_) return;
  if (paintDue())
    paintText();
  else
    flushTimer_.start(msUntilPaintDue());
}

void Tdolgozom::putText() {
  if (textPending_) {
    textPending_ = false;
    mitcsinalok->setText(progressText());
  }
  if (countPending_) {
    countPending_ = false;
    // A long name gives way in its middle; the counts stay whole.
    const int room = std::max(hol_tart->width(), hol_tart->minimumWidth());
    const QFontMetrics fm(hol_tart->font());
    if (fm.horizontalAdvance(countText_) <= room) {
      hol_tart->setText(countText_);
    } else {
      const QString counts = countText_.mid(countNameLength_);
      hol_tart->setText(fm.elidedText(countText_.left(countNameLength_), Qt::ElideMiddle,
                                      room - fm.horizontalAdvance(counts)) +
                        counts);
    }
  }
}

void Tdolgozom::hidden() { disappear(); }

void Tdolgozom::written() { disappear(); }

void Tdolgozom::disappear() {
  flushTimer_.stop();
  putText();
  hide();
  // Where showing the window took the activation away, the window that had
  // it gets it back.
  // (The window system may not have taken the activation from this window
  // yet.)
  const QWidget* active = QApplication::activeWindow();
  if (returnTo_ && returnTo_->isVisible() && (active == nullptr || active == this)) returnTo_->activateWindow();
}

}  // namespace ptg::ui
