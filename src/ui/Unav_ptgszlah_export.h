#pragma once
// The export dialog: the period (start and end date, a month chooser that
// fills both), the narrowing to a payment method, the folder and the name of
// the file to write, and the button that runs one export. The dialog owns the
// settings tables and the export object (with the customer and work tables);
// all of it is created with the dialog and released with it, so every opening
// starts from the defaults. Creating the dialog fails, with the table layer's
// error, when a table cannot be opened.

#include <QDialog>
#include <QPointer>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "data/dbf.h"
#include "export/nav_export.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ptg::ui {

class DataSource;
class DateEdit;
class DbEdit;
class DbGrid;
class DbNavigator;
class ExportThread;

class Tfnav_ptgszlah_export : public QDialog {
  Q_OBJECT

 public:
  // `folder` holds the host product's tables. Throws TableError when one
  // cannot be opened and DateError when the current-year text makes no date.
  explicit Tfnav_ptgszlah_export(const std::filesystem::path& folder, QWidget* parent = nullptr);
  ~Tfnav_ptgszlah_export() override;

  // --- controls
  QPushButton* BitBtn1;
  QPushButton* BtnSugo;  // opens the help window (as F1 does); takes no keyboard focus
  QFrame* Panel1;
  QPushButton* Btn_datum;
  QLabel* Label6;
  DateEdit* edk_datum;
  QLabel* Label7;
  DateEdit* edv_datum;
  QLabel* Label32;
  QComboBox* honapok;
  QLabel* Label34;
  QComboBox* fizmod;
  QFrame* Panel3;
  QLabel* Label8;
  QLineEdit* Ed_xls_helye;
  QLabel* Label33;
  QLineEdit* ed_export_helye;

  // --- the address panels: the taxpayer's name and seat (read-only), the
  // mailing address and contact, the cash-receiving places. The address row
  // of each panel, left to right: postcode, town, district, street, kind,
  // house number, building, staircase, floor, door.
  QFrame* Panel2;
  QLabel* Label5;
  DbEdit* DBEdit1;
  DbEdit* DBEdit2;
  QLabel *Label2, *Label4, *Label20, *Label45, *Label46, *Label47, *Label48, *Label49, *Label50, *Label51;
  DbEdit *DBeirszam, *DBevaros, *DBEdit28, *DBEdit29, *DBEdit30, *DBEdit31, *DBEdit32, *DBEdit33, *DBEdit34,
      *DBEdit35;

  QFrame* Panel4;
  QLabel* Label19;
  QLabel *Label17, *Label18, *Label9, *Label10, *Label11, *Label12, *Label13, *Label14, *Label15, *Label16;
  DbEdit *DBEdit11, *DBEdit12, *DBEdit3, *DBEdit4, *DBEdit10, *DBEdit9, *DBEdit8, *DBEdit7, *DBEdit6, *DBEdit5;
  QLabel* Label1;
  DbEdit* DBEdit24;
  QLabel* Label31;
  DbEdit* DBEdit25;
  DbNavigator* DBNavigator2;

  QFrame* Panel5;
  QLabel* Label30;
  DbEdit* DBEdit23;
  QLabel *Label28, *Label29, *Label3, *Label21, *Label22, *Label23, *Label24, *Label25, *Label26, *Label27;
  DbEdit *DBEdit21, *DBEdit22, *DBEdit13, *DBEdit14, *DBEdit20, *DBEdit19, *DBEdit18, *DBEdit17, *DBEdit16,
      *DBEdit15;
  DbGrid* DBGrid1;
  DbNavigator* DBNavigator1;

  // --- the settings tables, open while the dialog exists, each on its first
  // record, and the data sources that bind them to the panels
  ptg::DbfTable tsystem;
  ptg::DbfTable Tsystem_ptgszla;
  ptg::DbfTable Tsystem_penzatv;
  DataSource* Dsystem = nullptr;
  DataSource* dsystem_ptgszla = nullptr;
  DataSource* Dsystem_penzatv = nullptr;

  // What an export started now would read from the dialog.
  ptg::ExportInputs exportInputs() const;
  ptg::NavPtgszlahExport& exporter() { return *exporter_; }
  bool exportRunning() const { return running_; }

  // The folder edit's default, as the command line has it
  // (ptg::defaultExportFolder): "c:\nav_export\" on Windows, the user's home
  // folder followed by "/nav_export/" elsewhere.
  static QString defaultExportFolder();
  // The month chooser's entries; the index alone gives the month.
  static const QStringList& honapNevek();
  static const QStringList& fizetesiModok();

 public slots:
  // Starts one export with the choices as they stand, taken once now; it
  // runs on a thread of its own. Until it ends the button and the dialog's
  // inputs are disabled (only "Kilépés" and the close box stay live); then
  // the completion or the error is reported.
  void Btn_datumClick();
  // Fills both dates and the file name from the chosen month.
  void honapokChange();
  // Name the file after the date of the edit that was left.
  void edk_datumExit();
  void edv_datumExit();
  void BitBtn1Click();

 public:
  // Closing waits for a running export to end.
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildPanel1();
  void buildPanel3();
  void buildAddressPanels();
  void bindAddressPanels();
  void openSettingsTables(const std::filesystem::path& folder);
  void FormCreate(const std::filesystem::path& folder);
  void honapokTyped();
  void nameFileAfter(const DateEdit* edit);
  // The end of the run that Btn_datumClick started.
  void exportFinished(std::exception_ptr error);
  // The inputs that an export reads, and the address panels: disabled while
  // it runs.
  void setInputsEnabled(bool enabled);

  ExportThread* run_ = nullptr;
  std::unique_ptr<ptg::NavPtgszlahExport> exporter_;
  QPointer<QWidget> focusBeforeRun_;
  QVBoxLayout* middle_ = nullptr;  // room for the address panels
  bool running_ = false;
  std::optional<int> closeAfterRun_;
};

// The export dialog while one is open (null otherwise).
extern Tfnav_ptgszlah_export* fnav_ptgszlah_export;

}  // namespace ptg::ui
