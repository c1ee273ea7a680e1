/*
 * Supplies the column lists the system requires of the host product's tables, the layout the work
 * table is created from, one record's text columns as a map keyed by upper-case column names, and
 * the opening of the work table. It also resolves the database alias: aliasFiles picks the
 * candidate files, aliasLine parses each line, lookUpAlias returns the first definition found, and
 * rememberAlias rewrites the user's file by writing a temporary file beside it and renaming it
 * over the old one. Every failure is thrown as a TableError carrying a message id.
 */
#include "data/tables.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <optional>

#include "data/byte_order.h"
#include "data/errors.h"
#include "data/file_handle.h"
#include "data/file_io.h"
#include "data/text.h"

namespace ptg {

namespace fs = std::filesystem;

const std::vector<std::string>& settingsColumns() {
  static const std::vector<std::string> c = {
      "TULAJDONOS", "TULAJDON1", "ADOSZAM",  "IRSZAM", "VAROS",  "R_KERULET", "R_CIMNEV",  "R_JELLEG",
      "R_HAZSZAM",  "R_EPULET",  "R_LEPCSOHA", "R_SZINT", "R_AJTO", "UGYINTEZO", "TELEFON"};
  return c;
}

const std::vector<std::string>& customerColumns() {
  static const std::vector<std::string> c = {"KOD", "NEV1", "IRSZAM", "VAROS", "CIM"};
  return c;
}

const std::vector<std::string>& sourceInvoiceColumns() {
  static const std::vector<std::string> c = {"KOD",        "AVKOD",  "DATUM",     "DEVIZAKOD", "ARFOLYAM",
                                             "KOD_HOSSZU", "STORNO", "AFA_ERTEK", "SZAMLFT",   "FIZMOD"};
  return c;
}

// Returns a fresh vector on each call; workColumns takes its names from here, so the required
// columns and the created layout never differ.
std::vector<FieldDef> workTableLayout() {
  return {
      {"KOD", 'C', 10, 0, 0},        {"AVKOD", 'C', 5, 0, 0},      {"BIZSZAM", 'C', 10, 0, 0},
      {"AFA_ERTEK", 'N', 20, 6, 0},  {"SZAMLFT", 'N', 20, 6, 0},   {"DATUM", 'D', 8, 0, 0},
      {"DEVIZAKOD", 'C', 5, 0, 0},   {"ARFOLYAM", 'N', 20, 6, 0},  {"KOD_HOSSZU", 'C', 25, 0, 0},
      {"STORNO", 'C', 25, 0, 0},     {"AVNEV", 'C', 30, 0, 0},     {"AVCIM", 'C', 25, 0, 0},
      {"AVIRSZAM", 'C', 4, 0, 0},    {"R_VAROS", 'C', 45, 0, 0},   {"DATUMKOD", 'C', 25, 0, 0},
  };
}

const std::vector<std::string>& workColumns() {
  // The lambda runs once, on the first call, and keeps the names in the layout's declared order.
  static const std::vector<std::string> c = [] {
    std::vector<std::string> v;
    for (const auto& f : workTableLayout()) v.push_back(f.name);
    return v;
  }();
  return c;
}

namespace {
std::string upper(std::string_view s) { return bytes::upperAscii(s); }
}  // namespace

std::string FieldValues::get(std::string_view column) const {
  // set stores keys upper-cased, so the lookup is upper-cased too: "avkod" and "AVKOD" find the
  // same value.
  auto it = values_.find(upper(column));
  return it == values_.end() ? std::string() : it->second;
}

void FieldValues::set(std::string_view column, std::string value) { values_[upper(column)] = std::move(value); }

FieldValues currentValues(const DbfTable& table) {
  FieldValues v;
  // A closed table, or one past its last record, gives an empty record unless a record is being
  // edited.
  if (!table.isOpen() || (table.eof() && !table.editing())) return v;
  const auto& fs = table.fields();
  // Only columns of type 'C' are copied; for any other column get returns empty text.
  for (size_t i = 0; i < fs.size(); ++i)
    if (fs[i].type == 'C') v.set(fs[i].name, table.getString(static_cast<int>(i)));
  return v;
}

FieldValues readRecord(const fs::path& folder, std::string_view name, std::string_view component, int n) {
  DbfTable t;
  TableOptions o;
  o.component = std::string(component);
  o.readOnly = true;
  t.open(findTableFile(folder, name), o);
  // Moves n-1 times from the first record and stops early at the end: for n = 3, next is called
  // twice. When the table has fewer records, eof is reached and currentValues returns an empty
  // record.
  for (int i = 1; i < n && !t.eof(); ++i) t.next();
  return currentValues(t);
}

DbfTable openWorkTable(const fs::path& folder) {
  fs::path file = findTableFile(folder, tablefile::kBizfejWork);
  std::error_code ec;
  // The layout is used only when no file exists; an existing file is opened as it stands, with
  // workColumns given as the columns it must have.
  if (!fs::exists(file, ec)) createTable(file, workTableLayout());
  DbfTable t;
  TableOptions o;
  o.mode = OpenMode::Exclusive;
  o.component = "tbizfej";
  o.requiredColumns = workColumns();
  t.open(file, o);
  return t;
}

namespace {

// The alias files to read: the one named in PTGSZLAH_ALIASES alone, or else
// the user's and then the system's (or the program's folder's).
struct AliasFiles {
  std::vector<fs::path> candidates;
  bool named = false;  // by PTGSZLAH_ALIASES
};

AliasFiles aliasFiles() {
  AliasFiles files;
  const char* env = std::getenv("PTGSZLAH_ALIASES");
  // An empty PTGSZLAH_ALIASES counts as unset, so the usual candidates are used.
  files.named = env && *env;
  if (files.named)
    files.candidates.push_back(fileio::pathFromUtf8(env));
  else
    files.candidates = fileio::aliasFileCandidates();
  return files;
}

// One line of an alias file: nothing for a blank line or a comment, else the
// name and the folder text (which may be empty). A line without "=" is an error
// that gives its number.
std::optional<std::pair<std::string, std::string>> aliasLine(std::string line, int number, const fs::path& file) {
  // A "#" anywhere cuts off the rest of the line, so a folder containing "#" cannot be written in
  // an alias line.
  if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
  if (trim(line).empty()) return std::nullopt;
  auto eq = line.find('=');
  if (eq == std::string::npos)
    throw TableError(Message(MsgId::AliasLineNoEquals, {number, file.string(), trim(line)}));
  // The line is split at its first "=", so the folder part may itself contain "="; both parts are
  // trimmed, which also drops a trailing "\r".
  return std::make_pair(std::string(trim(std::string_view(line).substr(0, eq))),
                        std::string(trim(std::string_view(line).substr(eq + 1))));
}

}  // namespace

std::optional<fs::path> lookUpAlias(std::string_view alias) {
  const AliasFiles files = aliasFiles();
  // The file named in PTGSZLAH_ALIASES is the only one read: when it is not
  // there, that is an error, never a silent fall-back to another file.
  std::error_code ec;
  if (files.named && !fs::exists(files.candidates.front(), ec))
    throw TableError(Message(MsgId::AliasFileMissing, {files.candidates.front().string(), alias}));
  for (const auto& file : files.candidates) {
    if (!fs::exists(file, ec)) continue;
    std::ifstream in(file);
    if (!in) throw TableError(Message(MsgId::AliasFileUnreadable, {file.string()}));
    std::string line;
    std::optional<fs::path> found;
    for (int number = 1; std::getline(in, line); ++number) {
      const auto entry = aliasLine(std::move(line), number, file);
      // Every line is still parsed after a match, so a line without "=" anywhere in the file
      // throws; names match ignoring ASCII case, and the first defining line wins.
      if (!entry || found || upper(entry->first) != upper(alias)) continue;
      std::string folder = entry->second;
      // An empty folder does not count as a definition: later lines of the same file may still
      // define the alias.
      if (folder.empty()) continue;
      if (folder[0] == '~')
        if (const std::string home = fileio::homeFolder(); !home.empty()) folder = home + folder.substr(1);
      found = fileio::pathFromUtf8(folder);
    }
    if (found) return found;
    // A named file is the only one read; otherwise the next candidate is tried only when this one
    // defines nothing.
    if (files.named) break;
  }
  return std::nullopt;
}

fs::path resolveAlias(std::string_view alias) {
  if (std::optional<fs::path> found = lookUpAlias(alias)) return *found;
  const AliasFiles files = aliasFiles();
  // The message names the first candidate, the named file or the user's, as the place where the
  // alias would be set.
  std::string where = files.candidates.empty() ? std::string() : fileio::utf8(files.candidates.front());
  throw TableError(Message(MsgId::AliasNotDefined, {alias, where}));
}

fs::path userAliasFile() {
  const AliasFiles files = aliasFiles();
  return files.named ? files.candidates.front() : fileio::userAliasFile();
}

void rememberAlias(const fs::path& folder, std::string_view alias) {
  const fs::path file = userAliasFile();
  const std::string folderText = fileio::utf8(folder);
  const std::string line = std::string(alias) + " = " + folderText;
  // An empty path means no user file is known, so there is nowhere to write the line.
  if (file.empty())
#ifdef _WIN32
    throw TableError(Message(MsgId::AliasNoUserFileWindows, {folderText, line}));
#else
    throw TableError(Message(MsgId::AliasNoUserFile, {folderText, line}));
#endif
  const std::string fileText = fileio::utf8(file);
  // The line must read back as this very folder: "#" would start a comment,
  // blanks at either end are trimmed, a leading "~" is the home folder.
  if (folderText.empty() || folderText.find_first_of("#\r\n") != std::string::npos ||
      trim(folderText).size() != folderText.size() || folderText[0] == '~')
    throw TableError(Message(MsgId::AliasFolderNotWritable, {folderText, fileText}));

  // The old file's lines are kept as they are; the first line that defines
  // the alias is replaced, or the line is added at the end.
  std::string old;
  std::error_code ec;
  // A file that does not exist, or whose existence cannot be checked, starts from empty text.
  const bool existed = fs::exists(file, ec);
  if (existed) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw TableError(Message(MsgId::AliasFileUnreadable, {fileText}));
    old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The end of the file is expected; bad() reports only a failure during the read itself.
    if (in.bad()) throw TableError(Message(MsgId::AliasFileUnreadable, {fileText}));
  }
  // Added lines use the old file's line ending: "\r\n" if it holds any, else "\n", also for a new
  // file.
  const std::string eol = old.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string text;
  bool replaced = false;
  size_t pos = 0;
  // Each line is cut after its "\n", which stays with it; the last line may have none. Parsing
  // every line means a line without "=" throws here, before anything is written.
  for (int number = 1; pos < old.size(); ++number) {
    size_t next = old.find('\n', pos);
    next = next == std::string::npos ? old.size() : next + 1;
    std::string_view whole(old.data() + pos, next - pos);
    std::string_view body = whole;
    if (body.ends_with('\n')) body.remove_suffix(1);
    const auto entry = aliasLine(std::string(body), number, file);
    if (!replaced && entry && upper(entry->first) == upper(alias)) {
      text += line;
      // The replacement keeps the replaced line's own ending, so a final line without a break
      // stays without one.
      text += whole.ends_with("\r\n") ? "\r\n" : whole.ends_with('\n') ? "\n" : "";
      replaced = true;
    } else {
      text += whole;
    }
    pos = next;
  }
  if (!replaced) {
    // When the old last line has no break, one is added first so the new line does not join it.
    if (!text.empty() && text.back() != '\n') text += eol;
    text += line + eol;
  }

  // The folders up to the file are made as needed; the file is written whole
  // under a name of its own beside it and then renamed over it: it is the old
  // file or the new one, never a part of either.
  const auto fail = [&](Message what, int err) -> void {
    throw TableError(Message(MsgId::AliasCannotWrite, {fileText, std::move(what), OsError{err}, line}));
  };
  std::vector<fs::path> missing;
  // Collects the missing folders upward from the file's folder, stopping at the first existing one
  // or at the root, where parent_path returns the same path.
  for (fs::path f = file.parent_path(); !f.empty() && !fs::exists(f, ec); f = f.parent_path()) {
    missing.push_back(f);
    if (f == f.parent_path()) break;
  }
  for (auto f = missing.rbegin(); f != missing.rend(); ++f)
    if (fileio::makeFolder(*f, 0700) != 0 && errno != EEXIST) fail(Message(MsgId::AliasStepMakeFolder, {fileio::utf8(*f)}), errno);
  fs::path tempName(".");
  tempName += file.filename();
  tempName += ".new-XXXXXX";
  // The temporary file sits in the same folder as the target, named after it with a leading dot
  // and a ".new-XXXXXX" suffix.
  fs::path temp = file.parent_path() / tempName;
  file::Handle out(fileio::makeTemp(temp));
  if (!out.valid()) fail(Message(MsgId::AliasStepTemporary, {}), errno);
  // Each failing step closes and deletes the temporary file, leaving the old file as it was.
  const auto abandon = [&](MsgId what, int err) -> void {
    out.close(false);
    fileio::unlinkFile(temp);
    fail(Message(what, {}), err);
  };
  if (fileio::changeMode(out.fd(), fileio::newFileMode(file)) != 0) abandon(MsgId::AliasStepMode, errno);
  if (const int err = file::writeAll(out.fd(), text.data(), text.size()); err != 0) abandon(MsgId::AliasStepWriting, err);
  // The contents are synced and the close's own error checked before the rename, so what replaces
  // the file is complete.
  if (fileio::syncFile(out.fd()) != 0) abandon(MsgId::AliasStepSyncing, errno);
  if (const int err = out.close(true); err != 0) abandon(MsgId::AliasStepClosing, err);
  if (fileio::renameFile(temp, file) != 0) {
    // errno is saved before unlinkFile can change it.
    const int err = errno;
    fileio::unlinkFile(temp);
    fail(Message(MsgId::AliasStepReplacing, {}), err);
  }
  // The new file is already in place here, so a failed folder sync has its own message and nothing
  // is removed.
  if (fileio::syncFolder(file.parent_path()) != 0)
    throw TableError(Message(MsgId::AliasNotSynced, {fileText, OsError{errno}, line}));
}

}  // namespace ptg
