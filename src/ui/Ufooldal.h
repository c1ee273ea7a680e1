#pragma once
// The program's main window: what the program is for, the button that opens
// the export dialog and the button that ends the program. Its creation fixes
// the current-year text for the whole run.

#include <QString>
#include <QWidget>
#include <filesystem>

class QFrame;
class QLabel;
class QPushButton;

namespace ptg::ui {

// The current year as four characters: the first four characters of the
// date text (yyyy.mm.dd) of the day the main window was created.
extern QString aktualis_ev;

class TFfooldal : public QWidget {
  Q_OBJECT

 public:
  explicit TFfooldal(QWidget* parent = nullptr);

  // The folder of the host product's tables. Until one is set, the alias
  // `szervizdb` is resolved at each opening of the export dialog.
  void setDatabaseFolder(std::filesystem::path folder) { adatbazis_ = std::move(folder); }
  std::filesystem::path databaseFolder() const;

  // The caption of the folder dialog that is offered when the alias names
  // no folder that exists (a fresh installation).
  static QString chooseFolderCaption();

  QPushButton* BitBtn1;
  QFrame* Panel3;
  QLabel* ugyfel_logo;
  QPushButton* BitBtn10;
  QPushButton* BtnSugo;  // opens the help window (as F1 does)
  QLabel* Image1;
  QLabel* Label1;
  QLabel* Label2;

 public slots:
  // Opens a fresh export dialog modally and destroys it when it closes.
  void BitBtn1Click();
  // Ends the program.
  void BitBtn10Click();

 private:
  void FormCreate();
  // The alias's folder for the export dialog. When the alias names no folder
  // that exists, the platform's folder dialog offers to choose one; `chosen`
  // then says that the user chose it (it is remembered in the user's alias
  // file once the dialog could be created there). Cancelled, the alias's
  // error follows as without the offer.
  std::filesystem::path aliasFolder(bool& chosen);
  std::filesystem::path adatbazis_;
};

extern TFfooldal* Ffooldal;

}  // namespace ptg::ui
