#include "Usugo.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "UiCommon.h"

namespace ptg::ui {

namespace {

QPointer<Tsugo> g_sugo;

const QString kGuideResource = QStringLiteral(":/doc/felhasznaloi-utmutato.md");

const QString kHelpKeyName = QStringLiteral("ptgszlah_help_key");

// F1 anywhere in the program: the key goes to the focused widget of the
// active window, and passes through here first.
class HelpKey : public QObject {
 public:
  explicit HelpKey(QObject* parent) : QObject(parent) { setObjectName(kHelpKeyName); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
    Tsugo::open(static_cast<QWidget*>(watched));
    return true;
  }
};

}  // namespace

QString Tsugo::guideText() {
  QFile file(kGuideResource);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("A felhasználói útmutató nem olvasható.");
  return QString::fromUtf8(file.readAll());
}

Tsugo::Tsugo() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("sugo"));
  setWindowTitle(QStringLiteral("Súgó"));
  // Left open, it does not keep the program running once the main window closes.
  setAttribute(Qt::WA_QuitOnClose, false);
  szoveg = new QTextBrowser(this);
  szoveg->setObjectName(QStringLiteral("szoveg"));
  szoveg->setFont(programFont(14));
  szoveg->setOpenLinks(false);
  szoveg->setMarkdown(guideText());
  // Room around the text and between its paragraphs, headings and rows.
  szoveg->document()->setDocumentMargin(14);
  QTextCursor all(szoveg->document());
  all.select(QTextCursor::Document);
  QTextBlockFormat spaced;
  spaced.setBottomMargin(6);
  all.mergeBlockFormat(spaced);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(szoveg);
}

Tsugo* Tsugo::current() { return g_sugo.data(); }

Tsugo* Tsugo::open(QWidget* from) {
  if (!g_sugo) g_sugo = new Tsugo;
  Tsugo* help = g_sugo;
  QWidget* window = from ? from->window() : nullptr;
  if (!help->isVisible()) {
    help->placeBeside(window == help ? nullptr : window);
    help->show();
  }
  help->followModal();
  help->raise();
  help->activateWindow();
  return help;
}

void Tsugo::installHelpKey() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || app->findChild<QObject*>(kHelpKeyName, Qt::FindDirectChildrenOnly)) return;
  app->installEventFilter(new HelpKey(app));
  // The help window, which has no parent, goes with the program.
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { delete g_sugo.data(); });
}

QRect Tsugo::besideRect(const QRect& from, const QSize& size, const QRect& screen) {
  QRect r(QPoint(0, 0), size.boundedTo(screen.size()));
  if (from.right() + r.width() <= screen.right())
    r.moveLeft(from.right() + 1);
  else if (from.left() - r.width() >= screen.left())
    r.moveRight(from.left() - 1);
  else
    r.moveRight(screen.right());
  r.moveTop(std::clamp(from.top(), screen.top(), screen.bottom() + 1 - r.height()));
  return r;
}

void Tsugo::placeBeside(QWidget* from) {
  QScreen* screen = from ? from->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  // About 95 characters of the guide's text wide (its tables need room), most of the screen high.
  const QSize size(szoveg->fontMetrics().averageCharWidth() * 95 + 48, free.height() * 4 / 5);
  if (!from) {
    resize(size.boundedTo(free.size()));
    move(free.center() - rect().center());
    return;
  }
  const QRect r = besideRect(from->frameGeometry(), size, free);
  resize(r.size());
  move(r.topLeft());
}

void Tsugo::followModal() {
  QWindow* own = windowHandle();
  if (!own) return;
  QWidget* modal = QApplication::activeModalWidget();
  QWindow* over = modal && modal != this ? modal->windowHandle() : nullptr;
  if (own->transientParent() == over) return;
  QObject::disconnect(overHidden_);
  own->setTransientParent(over);
  // When that window closes the one under it, if modal, takes the help
  // window over; the modal windows' list changes after the signal, so the
  // change waits for the event loop.
  if (over)
    overHidden_ = connect(over, &QWindow::visibleChanged, this, [this](bool visible) {
      if (!visible) QMetaObject::invokeMethod(this, &Tsugo::followModal, Qt::QueuedConnection);
    });
}

bool Tsugo::event(QEvent* e) {
  // A modal window opened after the help window would take the keyboard and
  // the mouse from it: the help window becomes the modal window's.
  if (e->type() == QEvent::WindowBlocked) followModal();
  return QWidget::event(e);
}

}  // namespace ptg::ui
