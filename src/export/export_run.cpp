#include <cerrno>
#include <stdexcept>
#include <thread>

#include "data/errors.h"
#include "data/file_io.h"
#include "data/scoped_join.h"
#include "export/customer_texts.h"
#include "export/nav_export.h"
#include "export/output.h"

namespace ptg {

namespace fs = std::filesystem;

namespace {
// The document of a check run goes nowhere.
class DiscardSink : public ByteSink {
 public:
  void write(const char*, size_t) override {}
};
}  // namespace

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
}

namespace {
// The work table is read in the order of its key: date text, then invoice code.
constexpr std::string_view kWorkOrder = "DATUMKOD";
}  // namespace

void NavPtgszlahExport::orderWork() { tbizfej_.setOrder(kWorkOrder); }

void NavPtgszlahExport::setInputs(const ExportInputs& inputs) {
  if (running_) return;  // one export never mixes two exports' inputs
  in_ = inputs;
  openWork();
  orderWork();
}

void NavPtgszlahExport::refill(bool syncWork) {
  openWork();
  findings_ = CollectionFindings{};
  napiSorok_.clear();
  InvoiceCollection collection(folder_, tugyfelek_, tbizfej_, observer_);
  if (!syncWork) collection.leaveSyncToCaller();
  // Once the invoices are stored, the customers' texts of the document are
  // made on a thread of their own while the work table's index is written
  // and ordered: the customer table is free then. One that fails here is
  // looked up again by the document, which reports its error.
  ugyfelSzovegek_.reset();
  auto szovegek = std::make_unique<CustomerTexts>(tugyfelek_);
  std::thread elore;
  const ScopedJoin join(elore);
  collection.setCopied([&](const std::vector<std::string>& kodok) {
    elore = std::thread([&szovegek, &kodok] {
      try {
        for (const std::string& kod : kodok) szovegek->get(kod);
      } catch (...) {
        // The document looks the rest up itself, and reports what fails.
      }
    });
  });
  // The refilled records join the date order as they are stored.
  collection.beolvasas({in_.kezdoDatum, in_.zaroDatum, in_.fizmod}, kWorkOrder);
  findings_ = collection.takeFindings();
  napiSorok_ = collection.rowsByDay();
  orderWork();
  if (elore.joinable()) elore.join();
  ugyfelSzovegek_ = std::move(szovegek);
}

void NavPtgszlahExport::writeDocumentThenSync(ByteSink& sink) {
  try {
    writeDocument(sink);
  } catch (...) {
    try {
      tbizfej_.syncToDisk();
    } catch (...) {
      // The document's error is the one reported.
    }
    throw;
  }
  // The work table (records, count, index) is on the disk before the
  // document is, and so before success is reported.
  tbizfej_.syncToDisk();
}

void NavPtgszlahExport::setToday(std::function<Date()> today) { today_ = std::move(today); }

fs::path NavPtgszlahExport::Btn_datumClick(const ExportInputs& inputs) { return run(inputs, true); }

const ExportSummary& NavPtgszlahExport::check(const ExportInputs& inputs) {
  run(inputs, false);
  return summary_;
}

fs::path NavPtgszlahExport::run(const ExportInputs& inputs, bool write) {
  // Everything the export reads is taken now: a change made while the work
  // table is refilled applies to the next export.
  // A second export started while events are handled during the refill
  // would empty the work table under the first one.
  if (running_) throw Error(Message(MsgId::ExportRunning, {}));
  parseDateText(inputs.kezdoDatum);
  parseDateText(inputs.zaroDatum);
  summary_ = ExportSummary{};
  // The work table's order is set after its refill: the old records are
  // never read.
  in_ = inputs;
  openWork();
  running_ = true;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{running_};

  export_fajl = outputPath(in_.exportHelye, in_.fajlNev);
  if (!write) {
    DiscardSink nowhere;
    refill(false);
    napiSorokFrissek_ = true;
    writeDocumentThenSync(nowhere);
    return {};
  }

  // Only the last folder level is made. Everything about the target that can
  // be known now is checked before the work table is emptied: the folder,
  // the name, and a file of that name that may not be replaced.
  if (!in_.exportHelye.empty()) {
    std::error_code ec;
    const fs::path folder = fileio::pathFromUtf8(in_.exportHelye);
    if (!fs::exists(folder, ec) && fileio::makeFolder(folder, 0777) != 0 && errno != EEXIST) {
      const int err = errno;
      const Message what(err == ENOENT ? MsgId::ExportFolderParentMissing : MsgId::ExportFolderNotMade,
                         {in_.exportHelye});
      throw IoError(ioCodeFromErrno(err), ioErrorDetail(what, err));
    }
  }

  OutputFile kimenetFile;
  kimenetFile.open(export_fajl);
  refill(false);
  // Nothing touches the work table between its refill and the document.
  napiSorokFrissek_ = true;
  writeDocumentThenSync(kimenetFile);
  kimenetFile.commit();
  summary_.document = export_fajl.string();
  summary_.written = true;
  return export_fajl;
}

}  // namespace ptg
