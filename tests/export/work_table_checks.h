#pragma once
// Checks of the work table straight from its files, for the export's
// failure and crash tests.

#include <filesystem>
#include <string>

namespace ptg::test {

// The work table of `db` read straight from its files (the export may still
// hold it): its header agrees with its records and ends them with the
// end-of-file marker, python3-dbfread reads exactly the records that the
// header counts, and when the header names an index, the index opens and its
// tag DATUMKOD holds the key of every record in key order.
void expectWorkTableWhole(const std::filesystem::path& db);

// python3-dbfread's count of the records of a table (deleted ones included);
// dbfread goes by the end-of-file marker, not by the header's count. -1 when
// it cannot read the table (*out then says why).
long dbfreadRecordCount(const std::filesystem::path& dbf, std::string* out);

}  // namespace ptg::test
