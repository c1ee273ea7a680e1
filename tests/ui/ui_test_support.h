#pragma once
// Shared pieces of the window tests: a demo database in a temporary folder,
// message boxes recorded instead of shown, and opening the export dialog
// from the main window's button as the user does.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "demodb.h"
#include "ui/MsgBox.h"
#include "ui/Uosszesito.h"

class QComboBox;
class QTranslator;
class QWidget;

namespace ptg::ui {
class TFfooldal;
class Tfnav_ptgszlah_export;
class DateEdit;
}  // namespace ptg::ui

// Skips a window test in the Windows build when it checks its files with a
// Linux program (python3-dbfread, poppler's pdfinfo, pdftotext, pdffonts):
// under Wine a Windows program can start a Linux one, but its exit status
// is lost, so the check could not fail.
#ifdef _WIN32
#define PTG_SKIP_WITHOUT_LINUX_PEERS()                                                                    \
  QSKIP("checks its files with a Linux program (python3-dbfread or poppler's tools), which a Windows " \
        "test cannot run: under Wine its exit status is lost")
#else
#define PTG_SKIP_WITHOUT_LINUX_PEERS() \
  do {                                 \
  } while (false)
#endif

namespace ptg::uitest {

// The demo database of `options` in a fresh temporary folder, with an empty
// folder "out" beside it for the documents.
class DemoDb {
 public:
  explicit DemoDb(const ptg::demo::Options& options);
  bool ok() const { return ok_; }
  std::filesystem::path folder() const;
  // The output folder text, ending in "/".
  QString outFolder() const;
  std::filesystem::path outPath(const std::string& fileName) const;
  // Deletes one of the tables (letter case as written).
  void removeTable(std::string_view fileName);

 private:
  QTemporaryDir dir_;
  ptg::demo::Options options_;
  bool ok_ = false;
};

// `invoices` live invoices in mszkifej.dbf and `valuta` in
// mszkifej_valuta.dbf, all dated in `year`.
ptg::demo::Options demoOptions(int year, int invoices, int valuta);

// Qt's Hungarian texts, installed while one of these lives (null when the
// translation file was not found).
class QtTranslationInstalled {
 public:
  QtTranslationInstalled();
  ~QtTranslationInstalled();
  QtTranslationInstalled(const QtTranslationInstalled&) = delete;
  QtTranslationInstalled& operator=(const QtTranslationInstalled&) = delete;
  bool ok() const { return translator_ != nullptr; }

 private:
  QTranslator* translator_;
};

// Message boxes and the export's summary window are recorded, not shown,
// while one of these lives.
class RecordedBoxes {
 public:
  RecordedBoxes() {
    ptg::ui::MsgBox::setRecording(true);
    ptg::ui::Tosszesito::setRecording(true);
  }
  ~RecordedBoxes() {
    ptg::ui::Tosszesito::setRecording(false);
    ptg::ui::MsgBox::setRecording(false);
  }
  QList<ptg::ui::MsgBox::Shown> take() { return ptg::ui::MsgBox::takeShown(); }
};

// Presses the main window's button with the mouse. When the export dialog
// shows, `whileOpen` runs inside its modal loop (the window active); the
// dialog is closed with its exit button afterwards if still open. Returns
// whether a dialog was shown.
bool openExportDialog(ptg::ui::TFfooldal& main,
                      const std::function<void(ptg::ui::Tfnav_ptgszlah_export&)>& whileOpen);

// Answers every folder dialog (QFileDialog) that shows while the object
// lives, as a user does: types `folder` into its name field and presses its
// accept button, or presses Cancel when `folder` is empty. Records each
// dialog's caption, starting folder and the texts of its labels and buttons.
class FolderDialogAnswer {
 public:
  explicit FolderDialogAnswer(QString folder);
  ~FolderDialogAnswer();
  FolderDialogAnswer(const FolderDialogAnswer&) = delete;
  FolderDialogAnswer& operator=(const FolderDialogAnswer&) = delete;
  struct Seen {
    QString caption;
    QString start;
    bool accepted = false;
    QStringList texts;  // of its visible labels and buttons, as shown
  };
  const QList<Seen>& seen() const { return seen_; }

 private:
  void answer();
  QString folder_;
  QList<Seen> seen_;
  QTimer* poll_;
};

// Waits, handling events, until the export that the dialog's button started
// has ended and its completion or error has been reported (the export runs
// on a thread of its own). False when it is still running after `timeoutMs`.
bool waitForExport(ptg::ui::Tfnav_ptgszlah_export& d, int timeoutMs = 120000);

// Shows a window and waits until it is active, so that focus moves as for a user.
bool showActive(QWidget* w);

// Puts the keyboard focus into a date edit with a click, selects its text and
// types `digits`.
void typeDate(ptg::ui::DateEdit* edit, const QString& digits);

// Chooses entry `index` of a drop-down list through its popup, with the mouse.
bool chooseEntry(QComboBox* combo, int index);

std::string readFile(const std::filesystem::path& p);

}  // namespace ptg::uitest
