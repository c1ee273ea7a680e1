#include <stdexcept>

#include "data/errors.h"
#include "data/file_io.h"
#include "export/nav_export.h"
#include "export/output.h"

namespace ptg {

namespace fs = std::filesystem;

NavPtgszlahExport::NavPtgszlahExport(fs::path folder, CollectionObserver* observer)
    : folder_(std::move(folder)), observer_(observer) {
  TableOptions o;
  o.component = "tugyfelek";
  o.readOnly = true;
  o.requiredColumns = customerColumns();
  tugyfelek_.open(findTableFile(folder_, tablefile::kUgyfelek), o);
}

NavPtgszlahExport::~NavPtgszlahExport() = default;

fs::path NavPtgszlahExport::outputPath(const std::string& folder, const std::string& fileName) {
  // The platform's separator between the folder and the name, unless the
  // folder already ends in one ("/" is taken on Windows too).
  std::string path = folder;
  const char separator = fileio::folderSeparator();
  if (!path.empty() && path.back() != '/' && path.back() != separator) path.push_back(separator);
  path += fileName;
  return fileio::pathFromUtf8(path);
}

void NavPtgszlahExport::openWork() {
  if (tbizfej_.isOpen()) return;
  tbizfej_ = openWorkTable(folder_);
  // The work table is read in the order of its key: date text, then invoice code.
  tbizfej_.setOrder("DATUMKOD");
}

void NavPtgszlahExport::setInputs(const ExportInputs& inputs) {
  if (running_) return;  // one export never mixes two exports' inputs
  in_ = inputs;
  openWork();
}

void NavPtgszlahExport::beolvasas() {
  openWork();
  InvoiceCollection collection(folder_, tugyfelek_, tbizfej_, observer_);
  collection.beolvasas({in_.kezdoDatum, in_.zaroDatum, in_.fizmod});
}

fs::path NavPtgszlahExport::Btn_datumClick(const ExportInputs& inputs) {
  // Everything the export reads is taken now: a change made while the work
  // table is refilled applies to the next export.
  // A second export started while events are handled during the refill
  // would empty the work table under the first one.
  if (running_) throw std::runtime_error("An export is already running. Wait until it is finished.");
  parseDateText(inputs.kezdoDatum);
  parseDateText(inputs.zaroDatum);
  setInputs(inputs);
  running_ = true;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{running_};

  // Only the last folder level is made; when that fails, opening the file says why.
  if (!in_.exportHelye.empty()) {
    std::error_code ec;
    fs::create_directory(fileio::pathFromUtf8(in_.exportHelye), ec);
  }
  export_fajl = outputPath(in_.exportHelye, in_.fajlNev);

  OutputFile kimenetFile;
  kimenetFile.open(export_fajl);
  beolvasas();
  writeDocument(kimenetFile);
  kimenetFile.commit();
  return export_fajl;
}

}  // namespace ptg
