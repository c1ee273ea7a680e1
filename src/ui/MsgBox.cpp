/*
 * Builds each of the three boxes on the stack, then hands it to show(). show() either records the
 * box's caption, text, icon, button texts and parent in the file's list and returns true, or runs
 * the box modally and returns false. The three file-scope values below are the recording state
 * shared by all boxes. confirm() takes its answer from setNextAnswer() only when show() recorded,
 * else from the button that was clicked.
 */
#include "MsgBox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>

#include "UiCommon.h"
#include "data/errors.h"
#include "data/text.h"

namespace ptg::ui {

namespace {

// setRecording() resets all three together, so each recording starts with an empty list and a
// Cancel answer.
bool g_recording = false;
bool g_nextAnswer = false;
QList<MsgBox::Shown> g_shown;

}  // namespace

QString MsgBox::programTitle() { return programTitle(QCoreApplication::applicationFilePath()); }

QString MsgBox::programTitle(const QString& programFile) {
  const QString name = QFileInfo(programFile).completeBaseName();
  // An empty file name gives an empty title, since left(1) and mid(1) of an empty string are
  // empty.
  return name.left(1) + name.mid(1).toLower();
}

QString MsgBox::withFullStop(const QString& message) { return fromUtf8(ptg::withFullStop(toUtf8(message))); }

void MsgBox::error(QWidget* parent, const QString& message) {
  QMessageBox box(parent);
  box.setWindowTitle(programTitle());
  box.setIcon(QMessageBox::Critical);
  box.setTextFormat(Qt::PlainText);
  box.setText(withFullStop(message));
  box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
  show(box, Kind::Error, parent);
}

void MsgBox::error(QWidget* parent, const std::exception& e) {
  error(parent, fromUtf8(ptg::localText(e, ptg::Language::Hungarian)));
}

void MsgBox::information(const QString& text) {
  // No parent: the box is centred on the screen, not on a window.
  QMessageBox box;
  box.setWindowTitle(programTitle());
  box.setIcon(QMessageBox::NoIcon);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
  box.setWindowModality(Qt::ApplicationModal);
  show(box, Kind::Information, nullptr);
}

bool MsgBox::confirm(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  box.setWindowTitle(QStringLiteral("Confirm"));
  box.setIcon(QMessageBox::Question);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel);
  if (show(box, Kind::Confirmation, parent)) {
    // The preset answer is used up here, so the following confirmation answers Cancel unless the
    // test sets it again.
    const bool answer = g_nextAnswer;
    g_nextAnswer = false;
    return answer;
  }
  // Escape clicks the cancel button; any button other than ok gives false.
  return box.clickedButton() == ok;
}

bool MsgBox::show(QMessageBox& box, Kind kind, QWidget* parent) {
  if (g_recording) {
    QStringList buttons;
    for (QAbstractButton* b : box.buttons()) buttons << b->text();
    g_shown.append(Shown{kind, box.windowTitle(), box.text(), box.icon(), buttons, parent});
    return true;
  }
  box.exec();
  return false;
}

void MsgBox::setRecording(bool on) {
  g_recording = on;
  g_nextAnswer = false;
  g_shown.clear();
}

bool MsgBox::recording() { return g_recording; }

void MsgBox::setNextAnswer(bool ok) { g_nextAnswer = ok; }

QList<MsgBox::Shown> MsgBox::takeShown() {
  QList<Shown> out;
  // Swapping leaves the recorded list empty, so each recorded box is handed out only once.
  out.swap(g_shown);
  return out;
}

}  // namespace ptg::ui
