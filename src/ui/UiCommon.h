#pragma once
// Small helpers that every window of the program shares: its font, the
// conversion between Qt's texts and the core's UTF-8 texts, and the clock
// that fixes the current year.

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

}  // namespace ptg::ui
