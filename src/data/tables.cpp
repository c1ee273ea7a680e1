#include "data/tables.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "data/byte_order.h"
#include "data/errors.h"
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
  auto it = values_.find(upper(column));
  return it == values_.end() ? std::string() : it->second;
}

void FieldValues::set(std::string_view column, std::string value) { values_[upper(column)] = std::move(value); }

FieldValues currentValues(const DbfTable& table) {
  FieldValues v;
  if (!table.isOpen() || (table.eof() && !table.editing())) return v;
  const auto& fs = table.fields();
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
  for (int i = 1; i < n && !t.eof(); ++i) t.next();
  return currentValues(t);
}

DbfTable openWorkTable(const fs::path& folder) {
  fs::path file = findTableFile(folder, tablefile::kBizfejWork);
  std::error_code ec;
  if (!fs::exists(file, ec)) createTable(file, workTableLayout());
  DbfTable t;
  TableOptions o;
  o.mode = OpenMode::Exclusive;
  o.component = "tbizfej";
  o.requiredColumns = workColumns();
  t.open(file, o);
  return t;
}

fs::path resolveAlias(std::string_view alias) {
  const std::string setIt = "Add the line \"" + std::string(alias) + " = /folder/of/the/tables\" to ";
  std::vector<fs::path> candidates;
  const char* env = std::getenv("PTGSZLAH_ALIASES");
  const bool named = env && *env;
  if (named) {
    candidates.push_back(fileio::pathFromUtf8(env));
  } else {
    candidates = fileio::aliasFileCandidates();
  }
  // The file named in PTGSZLAH_ALIASES is the only one read: when it is not
  // there, that is an error, never a silent fall-back to another file.
  std::error_code ec;
  if (named && !fs::exists(candidates.front(), ec))
    throw TableError("The alias file " + candidates.front().string() +
                     " named in the environment variable PTGSZLAH_ALIASES does not exist. Create it with the line \"" +
                     std::string(alias) + " = /folder/of/the/tables\", or unset PTGSZLAH_ALIASES");
  for (const auto& file : candidates) {
    if (!fs::exists(file, ec)) continue;
    std::ifstream in(file);
    if (!in) throw TableError("The alias file " + file.string() + " cannot be read");
    std::string line;
    std::optional<fs::path> found;
    for (int number = 1; std::getline(in, line); ++number) {
      if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
      if (trim(line).empty()) continue;
      auto eq = line.find('=');
      if (eq == std::string::npos)
        throw TableError("Line " + std::to_string(number) + " of the alias file " + file.string() +
                         " has no \"=\": '" + std::string(trim(line)) + "'. Each line is \"name = folder\"; \"#\" starts a comment");
      std::string name(trim(std::string_view(line).substr(0, eq)));
      if (found || upper(name) != upper(alias)) continue;
      std::string folder(trim(std::string_view(line).substr(eq + 1)));
      if (folder.empty()) continue;
      if (folder[0] == '~')
        if (const std::string home = fileio::homeFolder(); !home.empty()) folder = home + folder.substr(1);
      found = fileio::pathFromUtf8(folder);
    }
    if (found) return *found;
    if (named) break;
  }
  std::string where = candidates.empty() ? std::string() : fileio::utf8(candidates.front());
  throw TableError("The database alias '" + std::string(alias) + "' is not defined. " + setIt + where +
                   " (or name another alias file in the environment variable PTGSZLAH_ALIASES).");
}

}  // namespace ptg
