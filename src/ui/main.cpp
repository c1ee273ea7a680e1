// ptgszlah: prepares the PTGSZLAH data supply of a car-service business for
// the tax authority NAV from the host product's dBase tables.
//
//   ptgszlah [--db FOLDER]
//
// The tables are found through the database alias szervizdb; --db names
// their folder directly.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/QtTranslation.h"
#include "ui/Udolgozom.h"
#include "ui/Ufooldal.h"
#include "ui/Usugo.h"

namespace {

constexpr const char* kUsage =
    "usage: ptgszlah [--db FOLDER]\n"
    "Opens the window that writes the PTGSZLAH data supply (the XML file for the\n"
    "NAV form program) from the invoicing product's tables.\n"
    "Without --db the tables are found through the database alias szervizdb.\n";

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path db;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--db" && k + 1 < argc) {
      db = argv[++k];
    } else if (arg.starts_with("--db=")) {
      db = arg.substr(5);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  if (!envSet("QT_QPA_PLATFORM") && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
    std::fputs("ptgszlah: there is no display to show the windows on (DISPLAY is not set).\n"
               "The command-line export ptgszlah-export writes the same file.\n",
               stderr);
    return 3;
  }
#endif

#ifdef Q_OS_WIN
  // Qt for Windows is built without Direct2D and so without its DirectWrite
  // font engine; with the GDI engine left, line edits showed no text under
  // Wine. The FreeType engine draws the windows' texts alike everywhere.
  if (!envSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
#endif
  QApplication app(argc, argv);
  // Qt's own texts (the folder dialog, standard buttons) in Hungarian.
  if (!ptg::ui::installQtTranslation())
    std::fprintf(stderr,
                 "ptgszlah: Qt's Hungarian texts (%s) were found neither beside the program nor in Qt's "
                 "translations folder; the folder dialog stays in English. Install the package "
                 "qt6-translations-l10n.\n",
                 ptg::ui::kQtTranslationFile);
  // F1 in every window opens the user guide.
  ptg::ui::Tsugo::installHelpKey();

  ptg::ui::TFfooldal fooldal;
  ptg::ui::Ffooldal = &fooldal;
  if (!db.empty()) fooldal.setDatabaseFolder(db);
  ptg::ui::Tdolgozom busy;
  ptg::ui::dolgozom = &busy;

  fooldal.show();
  const int rc = app.exec();
  ptg::ui::dolgozom = nullptr;
  ptg::ui::Ffooldal = nullptr;
  return rc;
}
