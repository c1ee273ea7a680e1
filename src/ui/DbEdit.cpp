#include "DbEdit.h"

#include <QKeyEvent>
#include <QLabel>

#include "Cp852Input.h"
#include "DataSource.h"
#include "MsgBox.h"

namespace ptg::ui {

namespace {

// Keys that change an edit field's text.
bool changesText(QKeyEvent* e) {
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
      e->matches(QKeySequence::Redo) || e->matches(QKeySequence::DeleteEndOfWord) ||
      e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfLine) ||
      e->matches(QKeySequence::DeleteCompleteLine))
    return true;
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
  if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QString t = e->text();
  return !t.isEmpty() && t.at(0).isPrint();
}

}  // namespace

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent) {
  // Text that comes in by other means than a key (the context menu's paste,
  // a drop, an input method) is refused by the validator, which cannot show
  // a box in the middle of the change: the box follows at once.
  cp852input::guard(this, [this](const QString& character) { refuseLater(character); });
  connect(this, &QLineEdit::textEdited, this, [this] {
    modified_ = true;
    // Text put in by other means than a key (the context menu's paste).
    if (source_ && !source_->editing()) startEditing();
  });
}

void DbEdit::setDataSource(DataSource* source, const QString& column) {
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  column_ = column;
  if (source_) {
    connect(source_, &DataSource::recordChanged, this, &DbEdit::reset);
    connect(source_, &DataSource::fieldChanged, this, &DbEdit::onFieldChanged);
    // Before a posting the text goes into the record; a refusal is not shown
    // here: the posting that asked for it fails and says why, once.
    connect(source_, &DataSource::updateRequested, this, [this] {
      if (!modified_ || !source_ || !source_->active()) return;
      try {
        source_->setFieldText(column_, text());
        modified_ = false;
      } catch (const std::exception&) {
      }
    });
    connect(source_, &DataSource::stateChanged, this, &DbEdit::onStateChanged);
    const int width = source_->fieldWidth(column_);
    setMaxLength(width > 0 ? width : 32767);
  }
  reset();
}

QString DbEdit::fieldLabel() const {
  if (!label_.isEmpty()) return label_;
  if (QWidget* top = window())
    for (const QLabel* l : top->findChildren<QLabel*>())
      if (l->buddy() == this) return QString(l->text()).remove(QLatin1Char('&'));
  return objectName();
}

void DbEdit::refuse(const QString& character) {
  MsgBox::error(window(), cp852input::refusalMessage(character, fieldLabel()));
}

void DbEdit::refuseLater(const QString& character) {
  if (refusalQueued_) return;  // one change, one box
  refusalQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this, character] {
        refusalQueued_ = false;
        refuse(character);
      },
      Qt::QueuedConnection);
}

void DbEdit::reset() {
  modified_ = false;
  setText(source_ ? source_->fieldText(column_) : QString());
  setCursorPosition(0);
}

void DbEdit::onFieldChanged(const QString& column) {
  if (column.compare(column_, Qt::CaseInsensitive) == 0 && !modified_) reset();
}

void DbEdit::onStateChanged() {
  if (source_ && !source_->active()) reset();
}

bool DbEdit::startEditing() {
  bool ok = false;
  MsgBox::guard(window(), [&] {
    source_->edit();
    ok = true;
  });
  if (!ok) reset();
  return ok;
}

bool DbEdit::updateData() {
  if (!modified_ || !source_ || !source_->active()) return true;
  bool ok = false;
  MsgBox::guard(window(), [&] {
    source_->setFieldText(column_, text());
    ok = true;
  });
  if (ok) modified_ = false;
  return ok;
}

void DbEdit::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly() && source_ && source_->active()) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      // Esc gives the field back the record's text; with nothing typed in
      // the field, it abandons the record's edit (or its insertion).
      if (modified_) {
        reset();
        selectAll();
        event->accept();
        return;
      }
      if (source_->editing()) {
        MsgBox::guard(window(), [this] { source_->cancel(); });
        event->accept();
        return;
      }
    } else if (const QString refused = cp852input::refusedByKey(event); !refused.isEmpty()) {
      // Refused before it reaches the field: the text and the record stay as they are.
      refuse(refused);
      event->accept();
      return;
    } else if (changesText(event) && !source_->editing()) {
      if (!startEditing()) {
        event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

void DbEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  updateData();
}

}  // namespace ptg::ui
