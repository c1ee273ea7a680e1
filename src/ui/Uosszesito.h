#pragma once
// The summary window: opened by the export dialog after the completion
// message, it shows what the document holds (the period, the payment method
// and whether it narrowed, the invoices taken from each source table, the
// rows, pages and days, the gross total and its months, the cancelling rows)
// and the warnings, each with a Hungarian title, what to check and its
// examples. The summary can be copied to the clipboard as text and saved as
// an A4 PDF beside the document, for the business's records. The window, the
// copied text and the PDF are made from one list of what the summary says
// (view()), so that they cannot say different things.
//
// Tests switch on recording: the window is then built exactly as it would be
// shown, handed to a hook the test may set, and kept instead of being run
// modally.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "export/summary.h"
#include "export/summary_pdf.h"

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
  QLabel* korabbi_pdf;     // what was done with a PDF of an earlier document (hidden when nothing)
  QFrame* Adatok;          // the figures
  QFrame* Figyelmeztetesek;  // the warnings, or the word that there is none
  QLabel* figyelmeztetes_cim;  // "N figyelmeztetés" / "Nincs figyelmeztetés"
  QLabel* figyelmeztetes_ikon;
  QScrollArea* gorgeto;    // everything above the buttons
  QPushButton* BtnMasolas;
  QPushButton* BtnPdf;
  QPushButton* BtnBezaras;
  QLabel* allapot;         // what the last button did (copied, or where the PDF went),
                           // a path elided in its middle; the whole text in its tooltip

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

  // What the summary says, in the order the window, the copied text and the
  // PDF say it.
  struct Figure {
    QString name;     // object name of the figure ("idoszak"); its caption is name + "_felirat"
    QString caption;  // "Időszak"
    QString value;    // a single figure
    QList<QPair<QString, QString>> list;  // or named figures ("Átvett számlák", "Havonta")
    bool isList = false;
    bool bold = false;
  };
  struct Warning {
    QString code;
    QString title;
    QString explanation;
    QString occurrences;  // "12 esetben"; empty for a warning of the whole export
    QStringList examples;  // "2024/000123 (2024.03.05)"
    QString more;          // "… és további 240" when examples name some of the cases, not all
  };
  struct View {
    QString heading;
    QString document;  // the document's path, "–" when none was written
    QList<Figure> figures;
    bool clean = true;        // no warning
    QString warningsHeading;  // "13 figyelmeztetés" / "Nincs figyelmeztetés"
    QList<Warning> warnings;
  };
  static View view(const ptg::ExportSummary& summary);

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
  // Writes the summary as an A4 PDF to `file`, whole or not at all: as many
  // pages as it takes at its own size (10 points, nothing under 9), each
  // page headed by the document's name and numbered ("1/3. oldal"), with
  // the summary's mark (ptg::summaryPdfMark) in its metadata. Throws
  // std::runtime_error with a Hungarian message when it cannot.
  static void writePdf(const ptg::ExportSummary& summary, const std::filesystem::path& file);

  // Opens the window modally over `parent` with the summary of an export
  // just run (recorded instead while recording is on). A PDF of ours beside
  // the document that shows another summary (one saved for an earlier
  // document of the same name) is first renamed out of the way, and the
  // window says so (ptg::setAsideEarlierSummaryPdf).
  static void showSummary(QWidget* parent, const ptg::ExportSummary& summary);
  // Says in the window what was done with a PDF of an earlier document.
  void showEarlierPdf(const ptg::EarlierSummaryPdf& earlier);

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
  QFrame* buildFigures(const View& v);
  QFrame* buildWarnings(const View& v);
  QFrame* buildWarning(const Warning& w);
  void fitMinimumSize(QWidget* content);
  ptg::ExportSummary summary_;
};

}  // namespace ptg::ui
