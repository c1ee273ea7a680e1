#pragma once
// The summary window: opened by the export dialog after the completion
// message, it shows what the document holds (the period, the payment method
// and whether it narrowed, the invoices taken from each source table, the
// rows, pages and days, the gross total and its months, the cancelling rows)
// and the warnings, each with a Hungarian title, what to check and its
// examples. The summary can be copied to the clipboard as text and saved as a
// one-page PDF beside the document, for the business's records.
//
// Tests switch on recording: the window is then built exactly as it would be
// shown, handed to a hook the test may set, and kept instead of being run
// modally.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "export/summary.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

namespace ptg::ui {

class Tosszesito : public QDialog {
  Q_OBJECT

 public:
  explicit Tosszesito(const ptg::ExportSummary& summary, QWidget* parent = nullptr);

  // --- controls
  QLabel* Cim;             // the heading
  QLabel* dokumentum;      // the document's path
  QFrame* Adatok;          // the figures
  QFrame* Figyelmeztetesek;  // the warnings, or the word that there is none
  QLabel* figyelmeztetes_cim;  // "N figyelmeztetés" / "Nincs figyelmeztetés"
  QLabel* figyelmeztetes_ikon;
  QScrollArea* gorgeto;    // everything above the buttons
  QPushButton* BtnMasolas;
  QPushButton* BtnPdf;
  QPushButton* BtnBezaras;
  QLabel* allapot;         // what the last button did (copied, or where the PDF went)

  const ptg::ExportSummary& summary() const { return summary_; }
  // The frame of one warning (object name "figyelmeztetes_" and its code);
  // null when the summary does not hold that warning.
  QFrame* warningFrame(std::string_view code) const;

  // What the window says of a warning code: its title, what to check, and
  // whether its count counts invoices or rows (else it concerns the whole
  // export). A code the program does not know is shown under its own name.
  struct WarningText {
    QString title;
    QString explanation;
    bool counted;
  };
  static WarningText warningText(std::string_view code);

  // "1 234 567 Ft": whole forints, thousands separated by spaces.
  static QString forint(int64_t amount);
  // "366 665": a count, thousands separated by spaces.
  static QString count(uint64_t n);
  // The summary as the copy button puts it on the clipboard.
  static QString summaryText(const ptg::ExportSummary& summary);
  // The summary as the PDF shows it (rich text).
  static QString summaryHtml(const ptg::ExportSummary& summary);
  // The PDF's path: beside the document, named after it
  // ("ptgszlah202403.xml" gives "ptgszlah202403_osszesito.pdf").
  static std::filesystem::path pdfPathFor(const std::filesystem::path& document);
  // Writes the summary as a one-page A4 PDF to `file`, whole or not at all.
  // Throws std::runtime_error with a Hungarian message when it cannot.
  static void writePdf(const ptg::ExportSummary& summary, const std::filesystem::path& file);

  // Opens the window modally over `parent` with the summary (recorded
  // instead while recording is on).
  static void showSummary(QWidget* parent, const ptg::ExportSummary& summary);

  // --- test seam
  static void setRecording(bool on);
  static bool recording();
  // Runs for each window built while recording, in place of its modal run.
  static void setOnShow(std::function<void(Tosszesito&)> hook);
  // The windows built while recording (they live with their parent).
  static QList<QPointer<Tosszesito>> takeShown();

 public slots:
  void BtnMasolasClick();
  void BtnPdfClick();

 private:
  QFrame* buildFigures();
  QFrame* buildWarnings();
  QFrame* buildWarning(const ptg::SummaryWarning& w);
  ptg::ExportSummary summary_;
};

}  // namespace ptg::ui
