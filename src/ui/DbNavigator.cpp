#include "DbNavigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "DataSource.h"
#include "MsgBox.h"

namespace ptg::ui {

namespace {

struct ButtonLook {
  const char* name;
  QString glyph;
};

const std::array<ButtonLook, DbNavigator::ButtonCount>& looks() {
  static const std::array<ButtonLook, DbNavigator::ButtonCount> l{{
      {"nbFirst", QStringLiteral("|\u25C0")},
      {"nbPrior", QStringLiteral("\u25C0")},
      {"nbNext", QStringLiteral("\u25B6")},
      {"nbLast", QStringLiteral("\u25B6|")},
      {"nbInsert", QStringLiteral("+")},
      {"nbDelete", QStringLiteral("\u2212")},
      {"nbEdit", QStringLiteral("\u25B2")},
      {"nbPost", QStringLiteral("\u2713")},
      {"nbCancel", QStringLiteral("\u2717")},
      {"nbRefresh", QStringLiteral("\u21BB")},
  }};
  return l;
}

}  // namespace

QString DbNavigator::buttonName(Button b) { return QString::fromLatin1(looks()[static_cast<size_t>(b)].name); }

DbNavigator::DbNavigator(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const int side = fontMetrics().height() + 10;
  for (int i = 0; i < ButtonCount; ++i) {
    auto* b = new QToolButton(this);
    b->setObjectName(buttonName(static_cast<Button>(i)));
    b->setText(looks()[static_cast<size_t>(i)].glyph);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(side + 4, side);
    b->setAutoRaise(false);
    connect(b, &QToolButton::clicked, this, [this, i] { click(static_cast<Button>(i)); });
    row->addWidget(b);
    buttons_[static_cast<size_t>(i)] = b;
  }
  setFocusPolicy(Qt::NoFocus);
  updateButtons();
}

void DbNavigator::setDataSource(DataSource* source) {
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
}

void DbNavigator::click(Button b) {
  if (!source_ || !source_->active() || !buttons_[static_cast<size_t>(b)]->isEnabled()) return;
  MsgBox::guard(window(), [&] {
    switch (b) {
      case First: source_->first(); break;
      case Prior: source_->prior(); break;
      case Next: source_->next(); break;
      case Last: source_->last(); break;
      case Insert: source_->insert(); break;
      case Delete:
        if (MsgBox::confirm(window(), QStringLiteral("Delete record?"))) source_->deleteRecord();
        break;
      case Edit: source_->edit(); break;
      case Post: source_->post(); break;
      case Cancel: source_->cancel(); break;
      case Refresh: source_->refresh(); break;
      case ButtonCount: break;
    }
  });
  updateButtons();
}

}  // namespace ptg::ui
