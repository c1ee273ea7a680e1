#pragma once
// Text typed into the data-aware fields goes into the host product's tables,
// which hold code page 852. What the user types or pastes is taken as it
// comes in:
// - a few common mistypings that code page 852 lacks are replaced, quietly,
//   by the character the user meant: õ Õ by ő Ő, û Û by ű Ű (the look-alikes
//   of other keyboards and fonts), typographic double quotes („ “ ” ‟ ″) by ",
//   single quotes (‚ ‘ ’ ‛ ′) by ', and dashes (‐ ‑ ‒ – — ― −) by -;
// - any other character that code page 852 cannot hold is refused where it
//   is typed: the field keeps the text it had, and a message names the
//   character and the field.

#include <QString>
#include <functional>

class QKeyEvent;
class QLineEdit;

namespace ptg::ui::cp852input {

// The text with the mistypings above replaced (same length).
QString withMeant(const QString& text);

// The first character of the text (its mistypings replaced) that code page
// 852 cannot hold; empty when it can hold them all.
QString firstRefused(const QString& text);

// The character that a key would put into a field and that code page 852
// cannot hold (for the paste keys: of the clipboard's text); empty when none.
QString refusedByKey(const QKeyEvent* event);

// The message of a refused character, in the dialog's language, naming the
// character and the field by its label.
QString refusalMessage(const QString& character, const QString& fieldLabel);

// Gives the edit a validator that replaces the mistypings in every change of
// its text (typed, pasted, dropped, composed) and refuses a change that
// brings any other character code page 852 lacks, calling onRefused with it.
void guard(QLineEdit* edit, std::function<void(const QString& character)> onRefused);

}  // namespace ptg::ui::cp852input
