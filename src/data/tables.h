#pragma once
// The tables of the host product as this system sees them, the work table's
// layout, and the database alias `szervizdb`.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf.h"

namespace ptg {

namespace tablefile {
inline constexpr std::string_view kSystem = "System.DBF";
inline constexpr std::string_view kSystemPtgszla = "System_ptgszla.DBF";
inline constexpr std::string_view kSystemPenzatv = "System_penzatv.DBF";
inline constexpr std::string_view kUgyfelek = "Ugyfelek.DBF";
inline constexpr std::string_view kMszkifej = "mszkifej.dbf";
inline constexpr std::string_view kMszkifejValuta = "mszkifej_valuta.dbf";
inline constexpr std::string_view kBizfejWork = "bizfej_work.DBF";
}  // namespace tablefile

// Columns of the settings tables that the system reads or edits.
const std::vector<std::string>& settingsColumns();
// Columns that each table must have.
const std::vector<std::string>& customerColumns();
const std::vector<std::string>& sourceInvoiceColumns();
const std::vector<std::string>& workColumns();
// The work table's layout, in declared order (amount columns N(20,6)).
std::vector<FieldDef> workTableLayout();

// The values of one settings record as the export reads them: upper-case
// column name to UTF-8 text. A column that is missing reads as empty; an
// empty table gives an empty record.
class FieldValues {
 public:
  FieldValues() = default;
  std::string get(std::string_view column) const;
  void set(std::string_view column, std::string value);
  bool empty() const { return values_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// Every text column of the table's current record (or an empty record when
// the table has none).
FieldValues currentValues(const DbfTable& table);
// Opens `name` in `folder` shared and read-only and returns its n-th live record
// (1-based); an empty FieldValues when the table has fewer records. Throws
// TableError when the table cannot be opened.
FieldValues readRecord(const std::filesystem::path& folder, std::string_view name,
                       std::string_view component, int n);

// Opens (and, when missing, creates) the work table exclusively, in `folder`.
DbfTable openWorkTable(const std::filesystem::path& folder);

// The database alias. The folder of `szervizdb` comes from the alias file
// named in the environment variable PTGSZLAH_ALIASES (only that one; a
// missing file is an error that names it), or else from the first of
// $XDG_CONFIG_HOME/ptgszlah/aliases.conf (or ~/.config/ptgszlah/aliases.conf)
// and /etc/ptgszlah/aliases.conf that defines it. An alias file holds lines
// "name = folder"; "#" starts a comment; a line without "=" is an error that
// gives its number.
// Throws TableError saying how to set the alias when it resolves to nothing.
inline constexpr std::string_view kAlias = "szervizdb";
std::filesystem::path resolveAlias(std::string_view alias = kAlias);
// The same, but nothing when no alias file read defines the alias (a fresh
// installation); the other errors of resolveAlias are thrown as there.
std::optional<std::filesystem::path> lookUpAlias(std::string_view alias = kAlias);

// The user's own alias file: the one named in PTGSZLAH_ALIASES, or else
// $XDG_CONFIG_HOME/ptgszlah/aliases.conf (~/.config/ptgszlah/aliases.conf;
// %APPDATA%\ptgszlah\aliases.conf on Windows). Empty when none is known.
std::filesystem::path userAliasFile();
// Makes the alias name `folder` in the user's alias file, which is read
// first: the first line there that defines the alias is replaced, or the
// line "alias = folder" is added; every other line is kept byte for byte.
// The file and its folders are made when missing. The file is written whole
// under a temporary name and renamed over the old one: afterwards it is
// either the old file or the new one. Throws TableError, with nothing
// changed, when the folder's name cannot be read back from an alias line
// ("#", a line break, blanks at either end, a leading "~"), when the
// existing file has a line without "=", or when the file cannot be written.
void rememberAlias(const std::filesystem::path& folder, std::string_view alias = kAlias);

}  // namespace ptg
