#include "UiCommon.h"

namespace ptg::ui {

QFont programFont(int pixelSize, bool bold) {
  QFont f;
  f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")});
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

QDate Clock::fixed_;

QDate Clock::today() { return fixed_.isValid() ? fixed_ : QDate::currentDate(); }

void Clock::setToday(const QDate& day) { fixed_ = day; }

}  // namespace ptg::ui
