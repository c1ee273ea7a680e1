#include "DbEdit.h"

#include <QKeyEvent>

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
    connect(source_, &DataSource::updateRequested, this, [this] { updateData(); });
    connect(source_, &DataSource::stateChanged, this, &DbEdit::onStateChanged);
    const int width = source_->fieldWidth(column_);
    setMaxLength(width > 0 ? width : 32767);
  }
  reset();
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
      // Esc gives the field back the record's text.
      if (modified_) {
        reset();
        selectAll();
        event->accept();
        return;
      }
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
