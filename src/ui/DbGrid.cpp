/*
 * Shows a DataSource's rows in a QTableView and keeps the view's current row tied to the source's
 * current row. DbGridModel reads cells, header marks and editability straight from the source. The
 * source's signals, connected in setDataSource, reset or refresh the model, and followSource then
 * moves the view's current index to the source's row. DbGridDelegate's line edit starts the
 * record's edit on the first user change through ensureEditing, and writes its text back only when
 * something was typed, either on commit or when the source asks for an update. Key and mouse moves
 * call the source through run and then followSource, so the view always ends on the row the source
 * chose.
 */
#include "DbGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include "Cp852Input.h"
#include "DataSource.h"
#include "DbEdit.h"
#include "DbNavigator.h"
#include "MsgBox.h"

namespace ptg::ui {

// The rows of the data source as a table model.
class DbGridModel : public QAbstractTableModel {
 public:
  explicit DbGridModel(QObject* parent) : QAbstractTableModel(parent) {}

  // A QPointer: it reads as null once the source is destroyed, and every method below then answers
  // empty.
  QPointer<DataSource> source;
  // Display order; each field names the source column whose text fills the cell, matched
  // case-insensitively by refreshColumn.
  QList<DbGrid::Column> columns;

  // A flat table: a valid parent has no children, and without a source there are no rows.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || !source ? 0 : source->rowCount();
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
  }
  // Display and edit show the same text: the source's text for the row and the column's field.
  // Other roles fall back to the view's defaults.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!source || !index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
      return source->rowText(index.row(), columns[index.column()].field);
    return {};
  }
  // Editability follows the whole source, not the row. Every cell is editable while the source can
  // be modified; setData and DbGrid::edit decide which row may really take a value.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (source && source->canModify()) f |= Qt::ItemIsEditable;
    return f;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    // Only the source's current row takes a value, so an editor left on another row writes
    // nothing. ok stays false when setFieldText does not return, and the delegate then keeps its
    // typed flag.
    if (role != Qt::EditRole || !source || index.row() != source->currentRow()) return false;
    bool ok = false;
    // The model's parent is the DbGrid that created it, hence the cast to a widget to find the
    // box's window.
    MsgBox::guard(qobject_cast<QWidget*>(QObject::parent())->window(), [&] {
      source->setFieldText(columns[index.column()].field, value.toString());
      ok = true;
    });
    return ok;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section < columns.size() ? columns[section].title : QVariant();
    if (!source || section != source->currentRow()) return QString();
    switch (source->state()) {
      case DataSource::State::Edit:
        return QStringLiteral("I");
      case DataSource::State::Insert:
        return QStringLiteral("*");
      default:
        return QStringLiteral("\u25B8");
    }
  }
  // An empty begin/end pair: the view drops its indexes and editors and asks again for the counts.
  // It is used when the row set or the column list changes.
  void reset() {
    beginResetModel();
    endResetModel();
  }
  void refreshAll() {
    // Every cell and every vertical section is announced as changed, so values and the state mark
    // repaint without losing the current index. With zero rows nothing is emitted, which also
    // avoids index(-1, ...).
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    if (rowCount() > 0) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
  }
  // Only the current row's cells are repainted, since a field change concerns the record being
  // edited. A current row of -1 repaints nothing; several columns bound to one field each get
  // their own signal.
  void refreshColumn(const QString& field) {
    if (!source) return;
    const int row = source->currentRow();
    if (row < 0) return;
    for (int c = 0; c < columns.size(); ++c)
      if (columns[c].field.compare(field, Qt::CaseInsensitive) == 0) emit dataChanged(index(row, c), index(row, c));
  }
};

// The cell editor: at most the column's width; typing starts the record's
// edit; a character that code page 852 cannot hold is refused where it is
// typed or pasted, naming the column's title.
class DbGridDelegate : public QStyledItemDelegate {
 public:
  // The grid is also the delegate's QObject parent, so the delegate lives as long as the grid.
  explicit DbGridDelegate(DbGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    auto* e = new QLineEdit(parent);
    // The latest editor is remembered so that typedEditor can hand it to the updateRequested
    // handler.
    current_ = e;
    e->setFrame(false);
    e->setFont(option.font);
    const int width = grid_->source_ ? grid_->source_->fieldWidth(grid_->gridColumns()[index.column()].field) : 0;
    // A positive field width caps the text; with no source or a width of 0 Qt's default length
    // stays.
    if (width > 0) e->setMaxLength(width);
    const QString title = grid_->gridColumns()[index.column()].title;
    // Refusals reported by the guard go through refuseLater, which opens the box from the event
    // loop rather than inside the editor's call.
    cp852input::guard(e, [this, title](const QString& character) { grid_->refuseLater(character, title); });
    // Kept on the editor for eventFilter, which receives only the widget.
    e->setProperty("title", title);
    e->setProperty("typed", false);
    // textEdited fires for user changes, not for setEditorData's setText, so only real typing
    // starts the record's edit. When the source refuses the edit the change is undone, and typed
    // text never shows in a record that cannot change.
    connect(e, &QLineEdit::textEdited, e, [this, e] {
      if (!grid_->ensureEditing()) {
        e->setProperty("typed", false);
        e->undo();
        return;
      }
      e->setProperty("typed", true);
    });
    return e;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* e = static_cast<QLineEdit*>(editor);
    // The view can call this again for an open editor when the cell's data changes, for instance
    // through refreshAll after the edit starts.
    if (e->property("typed").toBool()) return;  // keep what is being typed
    e->setText(index.data(Qt::EditRole).toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    auto* e = static_cast<QLineEdit*>(editor);
    // Opening and leaving a cell without typing never modifies the record. typed is cleared only
    // by a successful setData; after a refused write it stays set, and the updateRequested handler
    // can still write the text.
    if (!e->property("typed").toBool()) return;  // nothing typed: the record stays as it is
    if (model->setData(index, e->text(), Qt::EditRole)) e->setProperty("typed", false);
  }
  // Keys into the cell editor: one that would bring a character code page 852
  // lacks is refused before it reaches the editor.
  bool eventFilter(QObject* object, QEvent* event) override {
    // The box of a refusal takes the focus for its moment: the cell editor
    // stays open with what was typed.
    if (event->type() == QEvent::FocusOut && grid_->refusing_) return false;
    if (event->type() == QEvent::KeyPress)
      if (auto* e = qobject_cast<QLineEdit*>(object)) {
        // A non-empty answer names the refused character; the key is swallowed, so the editor
        // never sees it, and refuse shows the box at once.
        const QString refused = cp852input::refusedByKey(static_cast<QKeyEvent*>(event));
        if (!refused.isEmpty()) {
          grid_->refuse(refused, e->property("title").toString());
          return true;
        }
      }
    return QStyledItemDelegate::eventFilter(object, event);
  }
  // The open cell editor, when something was typed into it.
  QLineEdit* typedEditor() const { return current_ && current_->property("typed").toBool() ? current_.data() : nullptr; }

 private:
  DbGrid* grid_;
  // Mutable because createEditor is const; a QPointer, so it turns null when the view deletes the
  // editor, and typedEditor then answers null.
  mutable QPointer<QLineEdit> current_;
};

DbGrid::DbGrid(QWidget* parent) : QTableView(parent), model_(new DbGridModel(this)) {
  setModel(model_);
  setItemDelegate(new DbGridDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Editors open on any key, the edit key or a double click; a single selected cell keeps one
  // current cell, which followSource places on the source's row.
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::DoubleClicked);
  // Tab leaves the grid instead of moving between cells.
  setTabKeyNavigation(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // The vertical header is the fixed indicator column, 14 pixels wide, with every row the font's
  // height plus 4.
  verticalHeader()->setFixedWidth(14);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
  // The application-wide signal lets the grid see the focus leave it or its editor, to drop an
  // empty new row.
  connect(qApp, &QApplication::focusChanged, this, &DbGrid::onFocusChanged);
}

DbGrid::~DbGrid() = default;

// The model owns the column list; the delegate reads fields and titles through here.
const QList<DbGrid::Column>& DbGrid::gridColumns() const { return model_->columns; }

void DbGrid::setDataSource(DataSource* source, const QList<Column>& columns) {
  // The old source's signals to this grid are cut first, so it no longer drives the view.
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  model_->source = source;
  model_->columns = columns;
  // The reset comes before the widths, which apply to the new column count. A null source leaves
  // an empty grid that still shows the given titles.
  model_->reset();
  for (int c = 0; c < columns.size(); ++c) setColumnWidth(c, columns[c].width);
  if (source_) {
    // A change of the row set needs a full reset, because the row count may differ; followSource
    // then selects the source's row again.
    connect(source_, &DataSource::rowsChanged, this, [this] {
      model_->reset();
      followSource();
    });
    connect(source_, &DataSource::recordChanged, this, [this] {
      model_->refreshAll();
      followSource();
    });
    connect(source_, &DataSource::fieldChanged, this, [this](const QString& f) { model_->refreshColumn(f); });
    // Before a posting (or a move) the text typed into the open cell goes
    // into the record; a refusal is not shown here: the posting that asked
    // for it fails and says why, once.
    connect(source_, &DataSource::updateRequested, this, [this] {
      // The delegate set in the constructor, hence the static cast.
      auto* delegate = static_cast<DbGridDelegate*>(itemDelegate());
      QLineEdit* e = delegate->typedEditor();
      const QModelIndex at = currentIndex();
      // Nothing is written when nothing was typed, no cell is current, or the current cell is on
      // another row than the source's. A throwing setFieldText leaves typed set and is swallowed
      // here.
      if (!e || !at.isValid() || at.row() != source_->currentRow()) return;
      try {
        source_->setFieldText(model_->columns[at.column()].field, e->text());
        e->setProperty("typed", false);
      } catch (const std::exception&) {
      }
    });
    // A state change alters the header's mark, which refreshAll repaints together with the cells.
    connect(source_, &DataSource::stateChanged, this, [this] {
      model_->refreshAll();
      followSource();
    });
  }
  // Places the view on the new source's current row at once.
  followSource();
}

void DbGrid::followSource() {
  if (!source_) return;
  const int row = source_->currentRow();
  // Only the row moves; the column stays. With the cell at column 2 and the source on row 5, the
  // view goes to (5, 2); with no current cell, column 0 is used. A source row of -1 clears the
  // selection.
  const QModelIndex want = row >= 0 ? model_->index(row, std::max(0, currentIndex().column())) : QModelIndex();
  if (currentIndex() == want) return;
  // following_ tells currentChanged that this move came from the source, so it is not taken back.
  following_ = true;
  if (want.isValid())
    selectionModel()->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect);
  else
    selectionModel()->clear();
  following_ = false;
}

// Returns true only when f ran to its end inside MsgBox::guard. Callers follow it with
// followSource whether or not it succeeded, so a refused move leaves the view on the source's
// unchanged row.
bool DbGrid::run(const std::function<void()>& f) {
  bool ok = false;
  MsgBox::guard(window(), [&] {
    f();
    ok = true;
  });
  return ok;
}

void DbGrid::refuse(const QString& character, const QString& title) {
  // True only while MsgBox::error runs. onFocusChanged and the delegate's FocusOut filter then
  // ignore the focus moving to the box, so the editor and a new row survive.
  refusing_ = true;
  MsgBox::error(window(), cp852input::refusalMessage(character, title));
  refusing_ = false;
}

void DbGrid::refuseLater(const QString& character, const QString& title) {
  // Queued so the box appears after the current edit has been handled. Several refusals before it
  // runs give one box, naming the first character.
  if (refusalQueued_) return;  // one change, one box
  refusalQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this, character, title] {
        refusalQueued_ = false;
        refuse(character, title);
      },
      Qt::QueuedConnection);
}

// True when the source is already editing or when edit() runs to its end. False with no source, an
// inactive one, or a refused edit.
bool DbGrid::ensureEditing() {
  if (!source_ || !source_->active()) return false;
  if (source_->editing()) return true;
  return run([this] { source_->edit(); });
}

void DbGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // The data source decides the current row; a row that the view chose by
  // itself is taken back.
  if (!following_ && source_ && current.isValid() && current.row() != source_->currentRow())
    QMetaObject::invokeMethod(this, [this] { followSource(); }, Qt::QueuedConnection);
}

void DbGrid::mousePressEvent(QMouseEvent* event) {
  const QModelIndex at = indexAt(event->position().toPoint());
  // Only a press on another row of an active source is taken over. Presses on the current row, on
  // empty space or without a source reach QTableView, so clicks there still open editors.
  if (source_ && source_->active() && at.isValid() && at.row() != source_->currentRow()) {
    // Choosing another row posts (or drops) the record being edited first;
    // when the posting is refused, the grid stays where it was.
    if (state() == EditingState) setFocus(Qt::MouseFocusReason);  // the cell editor gives its text to the record
    const int row = at.row();
    run([this, row] { source_->gotoRow(row); });
    // followSource runs whether or not the move succeeded: after a refused post the view returns
    // to the source's row.
    followSource();
    // The press never reaches QTableView, so the focus it would give is given here.
    setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
}

bool DbGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (!source_ || !source_->active() || !index.isValid()) return false;
  // Rows other than the source's current row go to QTableView as they are.
  if (index.row() != source_->currentRow()) return QTableView::edit(index, trigger, event);
  // Only a key on the current row starts the record's edit before the editor opens, and a refused
  // start opens no editor, so the key is not typed. A double click or the edit key opens the
  // editor without editing, and the first textEdited starts the edit then.
  if (trigger == AnyKeyPressed && !ensureEditing()) return false;
  return QTableView::edit(index, trigger, event);
}

void DbGrid::keyPressEvent(QKeyEvent* event) {
  // Without an active source the grid behaves as a plain table.
  if (!source_ || !source_->active()) {
    QTableView::keyPressEvent(event);
    return;
  }
  // Keypad keys count as unmodified, so the keypad's arrows, Insert and Delete act like the main
  // ones.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  const int row = source_->currentRow();
  // The navigation keys below move the source, never the view; followSource then takes the view
  // there, and each handled key is accepted and not passed on.
  switch (event->key()) {
    case Qt::Key_Escape:
      // With an editor open, Esc goes to QTableView, which closes the editor and drops the typing;
      // only with no editor open is the record's edit abandoned.
      if (mods == Qt::NoModifier && state() != EditingState) {
        if (source_->editing()) run([this] { source_->cancel(); });
        event->accept();
        return;
      }
      break;
    case Qt::Key_Down:
      if (mods == Qt::NoModifier) {
        // Also true with no rows at all (row -1, rowCount 0), where Down starts the first record.
        if (row + 1 >= source_->rowCount()) {
          // On the last row: a new record after it, unless this row is a new one still empty.
          if (!(source_->state() == DataSource::State::Insert && !source_->modified()) && source_->canModify())
            run([this] { source_->appendRecord(); });
        } else {
          run([this, row] { source_->gotoRow(row + 1); });
        }
        followSource();
        event->accept();
        return;
      }
      break;
    case Qt::Key_Up:
      if (mods == Qt::NoModifier) {
        // insertRow at or past recordCount marks the new record as placed after all stored ones.
        // An unmodified one there is cancelled rather than moved from, and on row 0 prior is
        // called rather than gotoRow(-1).
        if (source_->state() == DataSource::State::Insert && !source_->modified() &&
            source_->insertRow() >= source_->recordCount()) {
          run([this] { source_->cancel(); });  // the empty new row after the last goes
        } else if (row <= 0) {
          run([this] { source_->prior(); });
        } else {
          run([this, row] { source_->gotoRow(row - 1); });
        }
        followSource();
        event->accept();
        return;
      }
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (mods == Qt::NoModifier) {
        // A page is the rows that fit in the viewport less one: a 400-pixel viewport with 20-pixel
        // rows gives 19, and never less than 1. The target is clamped to the first and last rows;
        // PageDown with no rows gives -1 and moves nothing.
        const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) - 1);
        const int target = event->key() == Qt::Key_PageUp ? std::max(0, row - page)
                                                          : std::min(source_->rowCount() - 1, row + page);
        if (target != row && target >= 0) run([this, target] { source_->gotoRow(target); });
        followSource();
        event->accept();
        return;
      }
      break;
    case Qt::Key_Home:
    case Qt::Key_End:
      // Ctrl+Home and Ctrl+End go to the first and last record; plain Home and End fall through to
      // QTableView, which moves between the row's cells.
      if (mods == Qt::ControlModifier) {
        if (event->key() == Qt::Key_Home)
          run([this] { source_->first(); });
        else
          run([this] { source_->last(); });
        followSource();
        event->accept();
        return;
      }
      break;
    case Qt::Key_Insert:
      if (mods == Qt::NoModifier) {
        // Without modify rights the key is still consumed and nothing happens.
        if (source_->canModify()) run([this] { source_->insert(); });
        followSource();
        event->accept();
        return;
      }
      break;
    case Qt::Key_Delete:
      if (mods == Qt::ControlModifier) {
        // Needs modify rights, a record and the user's confirmation; any of these missing leaves
        // the record and only consumes the key.
        if (source_->canModify() && source_->recordCount() > 0 &&
            MsgBox::confirm(window(), QStringLiteral("Delete record?")))
          run([this] { source_->deleteRecord(); });
        followSource();
        event->accept();
        return;
      }
      break;
    default:
      // A first key that brings a character code page 852 lacks opens no
      // editor and starts no edit.
      if (state() != EditingState && !event->matches(QKeySequence::Paste) && source_->canModify() &&
          currentIndex().isValid() && currentIndex().column() < model_->columns.size()) {
        // Paste is left to the editor, where the guard refuses through refuseLater. The refused
        // key is accepted, so it neither opens an editor nor starts the edit through edit().
        const QString refused = cp852input::refusedByKey(event);
        if (!refused.isEmpty()) {
          refuse(refused, model_->columns[currentIndex().column()].title);
          event->accept();
          return;
        }
      }
      break;
  }
  // Unhandled keys, and the handled ones with other modifiers, go to QTableView: moves between
  // cells and typing that opens an editor.
  QTableView::keyPressEvent(event);
}

bool DbGrid::showsTheSameRecord(QWidget* w) const {
  // Walks up from w through its parents; the first of this grid, a DbEdit or a DbNavigator met
  // decides, and the last two count only when bound to the same source. A null w, or one outside
  // all of them, gives false.
  for (; w; w = w->parentWidget()) {
    if (w == this) return true;
    if (const auto* e = qobject_cast<DbEdit*>(w)) return e->dataSource() == source_;
    if (const auto* n = qobject_cast<DbNavigator*>(w)) return n->dataSource() == source_;
  }
  return false;
}

void DbGrid::onFocusChanged(QWidget* old, QWidget* now) {
  // Acts only when the focus leaves this grid or one of its children, and not while a refusal box
  // is up.
  if (!source_ || refusing_ || !old || !(old == this || isAncestorOf(old))) return;
  // Into a field of the same record (to type the new row's name there) or to
  // its navigator, the new row stays.
  if (showsTheSameRecord(now)) return;
  // The focus left the record's controls: an empty new row goes.
  if (source_->state() == DataSource::State::Insert && !source_->modified()) {
    // updateRecord is called first; the new row is cancelled only if the record is still
    // unmodified after it.
    source_->updateRecord();
    if (!source_->modified()) run([this] { source_->cancel(); });
  }
}

}  // namespace ptg::ui
