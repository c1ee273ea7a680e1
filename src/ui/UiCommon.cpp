/*
 * Gives every window the program's font, its raised panels, the core clock in Qt dates, and an
 * application-wide event filter that makes Enter press the focused push button. The filter is
 * installed once at application startup; a static guarded pointer keeps repeated calls from adding
 * a second one.
 */
#include "UiCommon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include "data/clock.h"

namespace ptg::ui {

QFont programFont(int pixelSize, bool bold) {
  QFont f;
  f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")});
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

QDate Clock::today() {
  int y = 0, m = 0, d = 0;
  ptg::Clock::today().toYmd(y, m, d);
  return QDate(y, m, d);
}

void Clock::setToday(const QDate& day) {
  ptg::Clock::setToday(day.isValid() ? std::optional(ptg::Date::fromYmd(day.year(), day.month(), day.day()))
                                     : std::nullopt);
}

QFrame* panel(QWidget* parent, const char* name) {
  auto* f = new QFrame(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameShape(QFrame::Panel);
  f->setFrameShadow(QFrame::Raised);
  return f;
}

namespace {

class EnterPressesButton : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Keypad Enter carries the keypad modifier, so it is masked out; Enter with Shift, Ctrl or Alt
    // still reaches the widget.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* b = qobject_cast<QPushButton*>(watched);
    if (!b || !b->hasFocus() || !b->isEnabled() || !b->isVisible()) return false;
    // A default button of a dialog (a message box's) is pressed by Qt itself.
    if (b->autoDefault() || b->isDefault()) return false;
    if (!key->isAutoRepeat()) b->click();  // held down, it presses once
    // The key is consumed even when auto-repeated, so a held Enter neither presses again nor
    // reaches the button.
    return true;
  }
};

}  // namespace

void enterPressesFocusedButtons() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  static QPointer<EnterPressesButton> installed;
  // The guarded pointer clears itself when the filter dies with its application, so a later
  // application gets a fresh filter.
  if (installed && installed->parent() == app) return;
  installed = new EnterPressesButton(app);
  app->installEventFilter(installed);
}

}  // namespace ptg::ui

namespace {
// Every window of the program gets it, the tests' windows too.
void installWhenTheApplicationStarts() { ptg::ui::enterPressesFocusedButtons(); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(installWhenTheApplicationStarts)
