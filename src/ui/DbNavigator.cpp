/*
 * A row of ten tool buttons that run DataSource operations, one of which can be chosen from the
 * keyboard while the navigator holds the focus. Each button's object name, glyph and tooltip come
 * from looks(), indexed by the Button enum. Clicks, shortcuts and Space or Enter all end in click,
 * which checks that the button is enabled, runs the operation under MsgBox::guard and then
 * refreshes the buttons. updateButtons recomputes the enabled states from the source's signals and
 * keeps chosen_ on an enabled button through available. NavButton draws the chosen one with a
 * focus frame only while the navigator has the focus, as choose decides.
 */
#include "DbNavigator.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QStyleOptionFocusRect>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

#include "DataSource.h"
#include "MsgBox.h"

namespace ptg::ui {

namespace {

// One entry per Button value: object name, glyph text and tooltip.
struct ButtonLook {
  const char* name;
  QString glyph;
  const char* hint;
};

const std::array<ButtonLook, DbNavigator::ButtonCount>& looks() {
  // Built on first use; the array has ButtonCount entries, and their order must match the enum's.
  static const std::array<ButtonLook, DbNavigator::ButtonCount> l{{
      {"nbFirst", QStringLiteral("|\u25C0"), "First record"},
      {"nbPrior", QStringLiteral("\u25C0"), "Prior record (Ctrl+PgUp)"},
      {"nbNext", QStringLiteral("\u25B6"), "Next record (Ctrl+PgDown)"},
      {"nbLast", QStringLiteral("\u25B6|"), "Last record"},
      {"nbInsert", QStringLiteral("+"), "Insert record"},
      {"nbDelete", QStringLiteral("\u2212"), "Delete record"},
      {"nbEdit", QStringLiteral("\u25B2"), "Edit record"},
      {"nbPost", QStringLiteral("\u2713"), "Post edit (Ctrl+Enter)"},
      {"nbCancel", QStringLiteral("\u2717"), "Cancel edit (Esc)"},
      {"nbRefresh", QStringLiteral("\u21BB"), "Refresh data"},
  }};
  return l;
}

// A navigator button; the one chosen from the keyboard is drawn with the
// focus frame while the navigator has the focus.
class NavButton : public QToolButton {
 public:
  using QToolButton::QToolButton;
  // Set only by DbNavigator::choose, which repaints the button when it changes.
  bool marked = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // The buttons never hold the focus themselves, so a marked one is drawn with the focus state
    // and a frame inset 3 pixels.
    if (marked) opt.state |= QStyle::State_HasFocus;
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    if (marked) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
      focus.rect = rect().adjusted(3, 3, -3, -3);
      focus.backgroundColor = palette().color(QPalette::Button);
      p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }
};

}  // namespace

// b must be a real button; ButtonCount lies past the array.
QString DbNavigator::buttonName(Button b) { return QString::fromLatin1(looks()[static_cast<size_t>(b)].name); }

DbNavigator::DbNavigator(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Each button is the font's height plus 10 high, and 4 pixels wider than that.
  const int side = fontMetrics().height() + 10;
  for (int i = 0; i < ButtonCount; ++i) {
    auto* b = new NavButton(this);
    b->setObjectName(buttonName(static_cast<Button>(i)));
    b->setText(looks()[static_cast<size_t>(i)].glyph);
    b->setToolTip(QString::fromLatin1(looks()[static_cast<size_t>(i)].hint));
    // Without focus of their own, a click keeps the focus in the field that had it.
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(side + 4, side);
    b->setAutoRaise(false);
    // i is captured by value, so each button clicks its own Button.
    connect(b, &QToolButton::clicked, this, [this, i] { click(static_cast<Button>(i)); });
    row->addWidget(b);
    buttons_[static_cast<size_t>(i)] = b;
  }
  // A tab stop, but a click on a button leaves the focus where it is.
  setFocusPolicy(Qt::TabFocus);
  // Without a source every button starts disabled.
  updateButtons();
}

void DbNavigator::setShortcutScope(QWidget* scope) {
  // Only the first scope is taken; later calls do nothing. The shortcuts fire while the focus is
  // in the scope or its children, and both Return and keypad Enter post.
  if (shortcutScope_) return;  // once
  shortcutScope_ = scope;
  const auto add = [this, scope](QKeySequence keys, Button b) {
    auto* s = new QShortcut(keys, scope);
    s->setContext(Qt::WidgetWithChildrenShortcut);
    connect(s, &QShortcut::activated, this, [this, b] { click(b); });
  };
  add(QKeySequence(Qt::CTRL | Qt::Key_Return), Post);
  add(QKeySequence(Qt::CTRL | Qt::Key_Enter), Post);
  add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), Prior);
  add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), Next);
}

int DbNavigator::available(int from, int step) const {
  const auto ok = [this](int i) { return i >= 0 && i < ButtonCount && buttons_[static_cast<size_t>(i)]->isEnabled(); };
  // With a step, the scan starts at from and returns the first enabled index, or -1 when it runs
  // off either end.
  if (step != 0) {
    for (int i = from; i >= 0 && i < ButtonCount; i += step)
      if (ok(i)) return i;
    return -1;
  }
  // With step 0 the search widens: from 5 it tries 5, then 4 and 6, then 3 and 7; indexes out of
  // range fail ok. -1 means no button is enabled.
  for (int d = 0; d < ButtonCount; ++d) {
    if (ok(from - d)) return from - d;
    if (ok(from + d)) return from + d;
  }
  return -1;
}

void DbNavigator::choose(Button b) {
  // chosen_ changes even without focus; only the marks follow hasFocus, and only buttons whose
  // mark changes repaint.
  chosen_ = b;
  for (int i = 0; i < ButtonCount; ++i) {
    auto* nb = static_cast<NavButton*>(buttons_[static_cast<size_t>(i)]);
    const bool mark = hasFocus() && i == b;
    if (nb->marked != mark) {
      nb->marked = mark;
      nb->update();
    }
  }
}

void DbNavigator::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // On focus in the choice moves to the nearest enabled button; when none is enabled chosen_ stays
  // and is marked.
  const int i = available(chosen_, 0);
  choose(static_cast<Button>(i < 0 ? chosen_ : i));
}

void DbNavigator::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // hasFocus is now false, so choose clears every mark while keeping chosen_.
  choose(chosen_);
}

void DbNavigator::keyPressEvent(QKeyEvent* event) {
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  // Keys with any modifier except the keypad's go to QWidget, leaving Ctrl shortcuts and Shift+Tab
  // untouched.
  if (mods != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  int to = -1;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      // At the first enabled button the scan finds none and the choice stays.
      to = available(chosen_ - 1, -1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      to = available(chosen_ + 1, +1);
      break;
    case Qt::Key_Home:
      to = available(0, +1);
      break;
    case Qt::Key_End:
      to = available(ButtonCount - 1, -1);
      break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Auto-repeat is ignored, so holding Space presses once; click ignores a disabled button.
      if (!event->isAutoRepeat()) click(chosen_);
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  if (to >= 0) choose(static_cast<Button>(to));
  event->accept();
}

void DbNavigator::setDataSource(DataSource* source) {
  // The old source's signals to the navigator are cut, so it no longer updates these buttons.
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source_) {
    connect(source_, &DataSource::stateChanged, this, &DbNavigator::updateButtons);
    connect(source_, &DataSource::rowsChanged, this, &DbNavigator::updateButtons);
    connect(source_, &DataSource::recordChanged, this, &DbNavigator::updateButtons);
  }
  updateButtons();
}

void DbNavigator::updateButtons() {
  const bool active = source_ && source_->active();
  const bool canModify = active && source_->canModify();
  const bool editing = active && source_->editing();
  // bof, eof and recordCount are read only when active, through the && chain.
  const auto set = [this](Button b, bool on) { buttons_[static_cast<size_t>(b)]->setEnabled(on); };
  set(First, active && !source_->bof());
  set(Prior, active && !source_->bof());
  set(Next, active && !source_->eof());
  set(Last, active && !source_->eof());
  set(Insert, canModify);
  set(Delete, canModify && source_->recordCount() > 0);
  set(Edit, canModify && !editing);
  set(Post, canModify && editing);
  set(Cancel, canModify && editing);
  set(Refresh, canModify);
  // The chosen button stays an available one.
  const int i = available(chosen_, 0);
  choose(static_cast<Button>(i < 0 ? chosen_ : i));
}

void DbNavigator::click(Button b) {
  // Shortcuts and keys cannot run an operation that the buttons do not offer.
  if (!source_ || !source_->active() || !buttons_[static_cast<size_t>(b)]->isEnabled()) return;
  MsgBox::guard(window(), [&] {
    switch (b) {
      case First: source_->first(); break;
      case Prior: source_->prior(); break;
      case Next: source_->next(); break;
      case Last: source_->last(); break;
      case Insert:
        source_->insert();
        // The new record's first field takes the focus; the record stays
        // until it is posted or abandoned.
        if (firstField_ && firstField_->isVisible() && firstField_->isEnabled())
          firstField_->setFocus(Qt::OtherFocusReason);
        break;
      case Delete:
        if (MsgBox::confirm(window(), QStringLiteral("Delete record?"))) source_->deleteRecord();
        break;
      case Edit: source_->edit(); break;
      case Post: source_->post(); break;
      case Cancel: source_->cancel(); break;
      case Refresh: source_->refresh(); break;
      // Not a button; listed so that the switch names every enum value.
      case ButtonCount: break;
    }
  });
  // Recomputed after every accepted click, whether or not the operation threw.
  updateButtons();
}

}  // namespace ptg::ui
