#include <sys/stat.h>

#include <cerrno>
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
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += fileName;
  return fs::path(path);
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

  // Only the last folder level is made. Everything about the target that can
  // be known now is checked before the work table is emptied: the folder,
  // the name, and a file of that name that may not be replaced.
  if (!in_.exportHelye.empty()) {
    struct stat st;
    if (::stat(in_.exportHelye.c_str(), &st) != 0 && fileio::makeFolder(in_.exportHelye.c_str(), 0777) != 0 &&
        errno != EEXIST) {
      const int err = errno;
      const std::string what = "The folder " + in_.exportHelye + " cannot be made";
      throw IoError(ioCodeFromErrno(err),
                    ioErrorDetail(err == ENOENT ? what + " (only its last level is made, and its parent folder does not exist)"
                                                : what,
                                  err));
    }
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
