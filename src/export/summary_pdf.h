#pragma once
// The summary's PDF beside the document: its name, the mark that tells our
// PDFs from anybody else's and names the summary a PDF shows, and what is
// done with a PDF of an earlier document of the same name when the document
// is written anew.
//
// The export rewrites "ptgszlah202403.xml" in place, but the PDF saved for
// the earlier export ("ptgszlah202403_osszesito.pdf") would stay beside it
// with the earlier figures. Nothing of the user's is deleted: a PDF of ours
// that shows another summary is renamed ("..._osszesito_korabbi.pdf") and
// the summary window says so; a file at that name that is not ours is left
// as it is.

#include <filesystem>
#include <string>
#include <string_view>

#include "export/summary.h"

namespace ptg {

// Beside the document, named after it: "ptgszlah202403.xml" gives
// "ptgszlah202403_osszesito.pdf".
std::filesystem::path summaryPdfPath(const std::filesystem::path& document);

// The text a summary PDF carries in its metadata: "ptgszlah-osszesito:"
// and sixteen hexadecimal digits that name the summary (a 64-bit FNV-1a hash
// of its JSON, the document's path included). Two summaries that differ in
// any figure, warning or example have different marks.
std::string summaryPdfMark(const ExportSummary& summary);

// What a file at a summary PDF's name is.
enum class SummaryPdfKind {
  None,       // no file there (or it cannot be read)
  Foreign,    // not a PDF this program wrote
  Same,       // ours, showing the summary asked about
  Other,      // ours, showing another summary (or written before PDFs carried the mark)
};
SummaryPdfKind summaryPdfKind(const std::filesystem::path& pdf, const ExportSummary& summary);

// What setAsideEarlierSummaryPdf did.
struct EarlierSummaryPdf {
  enum class Outcome { None, SetAside, Failed };
  Outcome outcome = Outcome::None;
  std::filesystem::path pdf;        // the PDF beside the document
  std::filesystem::path renamedTo;  // SetAside: its new name
  std::string error;                // Failed: why it could not be renamed
};

// Run when the document has been written: when the PDF beside it is one of
// ours that shows another summary, it is renamed to
// "<name>_osszesito_korabbi.pdf" (or "..._korabbi_2.pdf" and so on, never
// replacing a file). Nothing is done for a summary without a document, for
// no PDF, for a PDF that shows this very summary, or for a file that is not
// ours.
EarlierSummaryPdf setAsideEarlierSummaryPdf(const ExportSummary& summary);

}  // namespace ptg
