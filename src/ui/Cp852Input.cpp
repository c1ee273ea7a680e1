/*
 * Keeps line-edit text within what code page 852 can hold. meant() maps a fixed set of look-alike
 * letters, quotes and dashes to the characters they stand in for, and withMeant() applies that
 * mapping one UTF-16 unit at a time. firstRefused() then runs holds() over the result to find the
 * first character still left over. refusedByKey() checks a key's text (or, for the paste shortcut,
 * the clipboard's text) before it reaches a field. Validator does the same for every change to a
 * guarded edit: it rewrites the input in place and reports a refusal through its callback.
 */
#include "Cp852Input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

#include "data/cp852.h"

namespace ptg::ui::cp852input {

namespace {

// The character meant by a mistyping, or 0.
char16_t meant(char16_t c) {
  switch (c) {
    case u'\u00F5': return u'\u0151';  // õ ő
    case u'\u00D5': return u'\u0150';  // Õ Ő
    case u'\u00FB': return u'\u0171';  // û ű
    case u'\u00DB': return u'\u0170';  // Û Ű
    case u'\u201E':                    // „
    case u'\u201C':                    // “
    case u'\u201D':                    // ”
    case u'\u201F':                    // ‟
    case u'\u2033': return u'"';       // ″
    case u'\u201A':                    // ‚
    case u'\u2018':                    // ‘
    case u'\u2019':                    // ’
    case u'\u201B':                    // ‛
    case u'\u2032': return u'\'';      // ′
    case u'\u2010':                    // ‐
    case u'\u2011':                    // ‑ (non-breaking)
    case u'\u2012':                    // ‒
    case u'\u2013':                    // –
    case u'\u2014':                    // —
    case u'\u2015':                    // ―
    case u'\u2212': return u'-';       // −
    default: return 0;
  }
}

// ASCII passes without a lookup; anything else becomes a one-character string and goes to
// representable() as UTF-8, which is what toStdString produces.
bool holds(char32_t c) {
  if (c < 0x80) return true;
  const QString one = QString::fromUcs4(&c, 1);
  return ptg::cp852::representable(one.toStdString());
}

class Validator : public QValidator {
 public:
  Validator(QObject* parent, std::function<void(const QString&)> onRefused)
      : QValidator(parent), onRefused_(std::move(onRefused)) {}

  // Rewriting input in place is what puts the replacements into the field. Returning Invalid makes
  // the edit keep its previous text, and the callback receives the offending character.
  State validate(QString& input, int& /*pos*/) const override {
    input = withMeant(input);
    const QString refused = firstRefused(input);
    if (refused.isEmpty()) return Acceptable;
    if (onRefused_) onRefused_(refused);
    return Invalid;
  }

 private:
  std::function<void(const QString&)> onRefused_;
};

}  // namespace

QString withMeant(const QString& text) {
  QString out = text;
  for (QChar& ch : out)
    if (const char16_t m = meant(ch.unicode())) ch = QChar(m);
  return out;
}

QString firstRefused(const QString& text) {
  const QString fixed = withMeant(text);
  // Works in code points through toUcs4, so a character outside the BMP is checked and returned
  // whole rather than as a surrogate half.
  for (const char32_t c : fixed.toUcs4())
    if (!holds(c)) return QString::fromUcs4(&c, 1);
  return {};
}

QString refusedByKey(const QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? firstRefused(clipboard->text()) : QString();
  }
  // Whatever the modifiers (AltGr comes as Ctrl+Alt on some systems); the
  // control characters of Ctrl+letter keys are all in the code page.
  return firstRefused(event->text());
}

QString refusalMessage(const QString& character, const QString& fieldLabel) {
  // The article before the label: "az" before a vowel, "a" before a consonant.
  static const QString vowels = QStringLiteral("AÁEÉIÍOÓÖŐUÚÜŰ");
  const bool vowel = !fieldLabel.isEmpty() && vowels.contains(fieldLabel.at(0).toUpper());
  // A character that cannot be seen is named by its code.
  const char32_t c = character.toUcs4().value(0);
  const bool visible = !character.isEmpty() && QChar::isPrint(c) && !QChar::isSpace(c);
  const QString named = visible ? QStringLiteral("„%1”").arg(character)
                                : QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
  return QStringLiteral("%1 „%2” mezőbe nem írható be ez a karakter: %3. A táblák kódlapja (852) nem tartalmazza.")
      .arg(vowel ? QStringLiteral("Az") : QStringLiteral("A"), fieldLabel, named);
}

void guard(QLineEdit* edit, std::function<void(const QString&)> onRefused) {
  edit->setValidator(new Validator(edit, std::move(onRefused)));
}

}  // namespace ptg::ui::cp852input
