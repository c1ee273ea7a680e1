#pragma once
// Qt's own texts in Hungarian: the labels and buttons of the folder dialog,
// the standard buttons of message boxes, the edit fields' context menu. They
// come from Qt's translation file qtbase_hu.qm, found beside the program
// (translations/qtbase_hu.qm: the Windows installation and a build tree)
// or else in Qt's own translations folder (on Debian the package
// qt6-translations-l10n). The message boxes' own captions and buttons
// (MsgBox) are the program's texts and are never translated.

#include <QString>
#include <QStringList>

class QTranslator;

namespace ptg::ui {

// The translation file's name.
inline constexpr const char* kQtTranslationFile = "qtbase_hu.qm";

// The folders searched, in order: "translations" beside the program, then
// Qt's translations folder.
QStringList qtTranslationFolders();
// The first of `folders` that holds the translation file, as the file's
// path; empty when none does.
QString qtTranslationFile(const QStringList& folders);

// Loads the translation file found in qtTranslationFolders() and installs it
// into the application (which owns it). Returns it, or null when no folder
// holds it or it cannot be loaded: Qt's texts then stay in English.
QTranslator* installQtTranslation();

}  // namespace ptg::ui
