#include "UiCommon.h"

#include <QFrame>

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

}  // namespace ptg::ui
