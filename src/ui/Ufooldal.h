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

  QPushButton* BitBtn1;
  QFrame* Panel3;
  QLabel* ugyfel_logo;
  QPushButton* BitBtn10;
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
  std::filesystem::path adatbazis_;
};

extern TFfooldal* Ffooldal;

}  // namespace ptg::ui
