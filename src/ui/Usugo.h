#pragma once
// The help window "Súgó": the user guide (docs/felhasznaloi-utmutato.md,
// compiled into the program) in a text browser. The program has one: F1 in
// any of its windows, or a "Súgó" button, shows it beside the window it was
// asked from, creating it the first time and raising it after. It is not
// modal, so that it can be read while working in the other windows; while a
// modal window (the export dialog, the summary window) is open it belongs to
// that window, so that it still takes the mouse and the keyboard.

#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QTextBrowser;
class QWindow;

namespace ptg::ui {

class Tsugo : public QWidget {
  Q_OBJECT

 public:
  QTextBrowser* szoveg;

  // The guide's Markdown text, from the program's resources.
  static QString guideText();

  // Shows the help window beside `from` (any widget of the window the user
  // asked from; may be null) and raises it. Returns it.
  static Tsugo* open(QWidget* from);
  // The help window once it was created (shown or closed), else null.
  static Tsugo* current();

  // Makes F1 in every window of the program open the help window. Called
  // once at the program's start; further calls do nothing.
  static void installHelpKey();

  // Where a window of `size` goes beside `from` on a screen whose free area
  // is `screen`: right of it, else left of it, else at the screen's right
  // edge; level with its top as far as the screen lets it.
  static QRect besideRect(const QRect& from, const QSize& size, const QRect& screen);

 protected:
  bool event(QEvent* e) override;

 private:
  Tsugo();
  void placeBeside(QWidget* from);
  // Makes the window belong to the topmost modal window (or to none).
  void followModal();
  QMetaObject::Connection overHidden_;
};

}  // namespace ptg::ui
