/*
 * Searches the folders in their order for Qt's Hungarian translation file and installs the first
 * one found into the application; on any failure it returns null and Qt's texts stay untranslated.
 */
#include "QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace ptg::ui {

QStringList qtTranslationFolders() {
  return {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString qtTranslationFile(const QStringList& folders) {
  for (const QString& folder : folders) {
    // A QDir of an empty path is the working folder, so an empty entry is skipped rather than
    // searched.
    if (folder.isEmpty()) continue;
    const QFileInfo file(QDir(folder), QString::fromLatin1(kQtTranslationFile));
    if (file.isFile()) return file.absoluteFilePath();
  }
  return {};
}

QTranslator* installQtTranslation() {
  const QString file = qtTranslationFile(qtTranslationFolders());
  if (file.isEmpty()) return nullptr;
  auto* translator = new QTranslator(QCoreApplication::instance());
  // A translator that fails to load or to install is deleted at once, so the application keeps
  // none it cannot use.
  if (!translator->load(file) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace ptg::ui
