// The summary's PDF beside the document: its name, its mark, and setting
// aside a PDF of an earlier document of the same name.

#include "export/summary_pdf.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "data/file_io.h"
#include "export/output.h"

namespace ptg {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkPrefix = "ptgszlah-osszesito:";
// What every PDF of this program carries, those written before the mark
// too: this program named as the creator in the document's information
// (Qt writes it in UTF-16 with its byte order mark).
constexpr char kCreatorBytes[] = "/Creator (\xFE\xFF\0p\0t\0g\0s\0z\0l\0a\0h)";
constexpr std::string_view kCreator(kCreatorBytes, sizeof kCreatorBytes - 1);
// A summary PDF is a few hundred kilobytes; a larger file is nobody's summary.
constexpr uint64_t kLargestPdf = uint64_t(64) << 20;
// "..._korabbi.pdf", then "..._korabbi_2.pdf" up to this number.
constexpr int kMostEarlier = 999;

uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// The file's bytes; nothing when it cannot be opened or read, or is larger
// than any summary.
std::optional<std::string> readWhole(const fs::path& file) {
  const int fd = fileio::openFile(file, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  fileio::FileInfo info;
  if (fileio::fileInfo(fd, info) == 0 && !info.folder && info.size <= kLargestPdf) {
    std::string bytes(size_t(info.size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = fileio::readAt(fd, bytes.data() + got, bytes.size() - got, fileio::Offset(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got == bytes.size()) out = std::move(bytes);
  }
  fileio::releaseFile(fd);
  return out;
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

fs::path summaryPdfPath(const fs::path& document) {
  fs::path pdf = document;
  pdf.replace_filename(document.stem().u16string() + u"_osszesito.pdf");
  return pdf;
}

std::string summaryPdfMark(const ExportSummary& summary) {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint64_t h = fnv1a64(summaryJson(summary));
  std::string mark(kMarkPrefix);
  for (int shift = 60; shift >= 0; shift -= 4) mark += kHex[(h >> shift) & 15];
  return mark;
}

SummaryPdfKind summaryPdfKind(const fs::path& pdf, const ExportSummary& summary) {
  const std::optional<std::string> bytes = readWhole(pdf);
  if (!bytes) return SummaryPdfKind::None;
  if (!bytes->starts_with("%PDF-")) return SummaryPdfKind::Foreign;
  const size_t at = bytes->find(kMarkPrefix);
  if (at == std::string::npos)
    return bytes->find(kCreator) == std::string::npos ? SummaryPdfKind::Foreign : SummaryPdfKind::Other;
  const std::string mark = summaryPdfMark(summary);
  return bytes->compare(at, mark.size(), mark) == 0 ? SummaryPdfKind::Same : SummaryPdfKind::Other;
}

EarlierSummaryPdf setAsideEarlierSummaryPdf(const ExportSummary& summary) {
  EarlierSummaryPdf r;
  if (!summary.written || summary.document.empty()) return r;
  const fs::path document = fileio::pathFromUtf8(summary.document);
  r.pdf = summaryPdfPath(document);
  if (summaryPdfKind(r.pdf, summary) != SummaryPdfKind::Other) return r;

  const std::u16string stem = document.stem().u16string() + u"_osszesito_korabbi";
  for (int n = 1; n <= kMostEarlier; ++n) {
    fs::path to = r.pdf;
    to.replace_filename(stem + (n == 1 ? std::u16string() : u"_" + fs::path(std::to_string(n)).u16string()) + u".pdf");
    if (present(to)) continue;
    // A second name that refuses to replace a file, then the first name
    // removed; where the file system has no such names, a rename to a name
    // just seen free.
    int rc = fileio::linkFile(r.pdf, to);
    if (rc == 0) {
      if (fileio::unlinkFile(r.pdf) == 0) {
        r.outcome = EarlierSummaryPdf::Outcome::SetAside;
        r.renamedTo = to;
        return r;
      }
      const int err = errno;
      fileio::unlinkFile(to);
      r.outcome = EarlierSummaryPdf::Outcome::Failed;
      r.error = ioErrorText(ioCodeFromErrno(err));
      return r;
    }
    if (errno == EEXIST) continue;
    rc = fileio::renameFile(r.pdf, to);
    if (rc == 0) {
      r.outcome = EarlierSummaryPdf::Outcome::SetAside;
      r.renamedTo = to;
      return r;
    }
    r.outcome = EarlierSummaryPdf::Outcome::Failed;
    r.error = ioErrorText(ioCodeFromErrno(errno));
    return r;
  }
  r.outcome = EarlierSummaryPdf::Outcome::Failed;
  r.error = "every name for an earlier summary is taken";
  return r;
}

}  // namespace ptg
