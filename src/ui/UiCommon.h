#pragma once
// Small helpers that every window of the program shares: its font, the
// conversion between Qt's texts and the core's UTF-8 texts, the clock that
// fixes the current year, and Enter on a focused button.

#include <QDate>
#include <QFont>
#include <QString>
#include <string>
#include <string_view>

class QFrame;
class QWidget;

namespace ptg::ui {

// A raised panel, as the windows group their fields.
QFrame* panel(QWidget* parent, const char* name);

// "MS Sans Serif" where the system has it, the nearest sans-serif elsewhere,
// at a size in pixels.
QFont programFont(int pixelSize, bool bold = false);

inline QString fromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string toUtf8(const QString& s) { return s.toStdString(); }

// The core's clock (ptg::Clock) in Qt's dates: the calendar day the program
// takes as today. Tests set it; an invalid date gives the system's date again.
class Clock {
 public:
  static QDate today();
  static void setToday(const QDate& day);
};

// Enter (Return or the keypad's Enter) presses the push button that has the
// focus, as Space does, in every window of the program. Qt alone presses it
// only in a dialog whose button is a default one; the program's dialogs keep
// their buttons from being default on purpose, so that Enter typed in an
// edit neither exports nor closes them, and that stays so: only a focused
// button is pressed. Installed on the application once, when it is created
// (calling it again changes nothing).
void enterPressesFocusedButtons();

}  // namespace ptg::ui
