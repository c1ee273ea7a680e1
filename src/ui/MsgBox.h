#pragma once
// The program's three message boxes, in one place:
// - the error box: modal, captioned with the program title, error icon, "OK";
//   the message gets a full stop when its last character's code is greater
//   than that of "." (after letters and digits, not after ".", "!" or ")");
// - the information box: modal, centred on the screen, program title, no
//   icon, "OK";
// - the confirmation box: "Confirm", question icon, "OK" and "Cancel".
//
// Tests switch on recording: a box is then built exactly as it would be shown,
// its caption, icon, text and buttons are recorded, and it is not shown; a
// confirmation answers what the test set with setNextAnswer().

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>

namespace ptg::ui {

class MsgBox {
 public:
  enum class Kind { Error, Information, Confirmation };

  struct Shown {
    Kind kind;
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    QPointer<QWidget> parent;  // the window it stands over; null for the information box
  };

  static void error(QWidget* parent, const QString& message);
  static void information(const QString& text);
  // True for "OK".
  static bool confirm(QWidget* parent, const QString& text);

  // Runs f; an exception that leaves it is shown in the error box over
  // `parent`, in Hungarian (the error's message from the catalogue,
  // data/messages.h). Every event handler of the windows runs through this.
  template <class F>
  static void guard(QWidget* parent, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      error(parent, e);
    }
  }
  // The error box with the Hungarian text of `e`.
  static void error(QWidget* parent, const std::exception& e);

  // The program file's name without folder and extension, every letter after
  // the first in lower case ("PTGSZLAH.EXE" gives "Ptgszlah").
  static QString programTitle();
  static QString programTitle(const QString& programFile);
  static QString withFullStop(const QString& message);

  // --- test seam
  static void setRecording(bool on);
  static bool recording();
  // The answer of the next confirmation while recording (then back to Cancel).
  static void setNextAnswer(bool ok);
  static QList<Shown> takeShown();

 private:
  static bool show(QMessageBox& box, Kind kind, QWidget* parent);
};

}  // namespace ptg::ui
