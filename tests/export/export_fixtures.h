#pragma once
// Small tables and records that the export tests build.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "data/dbf.h"
#include "data/tables.h"
#include "export/nav_export.h"

namespace ptg::test {

struct CustomerRow {
  std::string kod, nev1, irszam, varos, cim;
};

// Writes "Ugyfelek.DBF" in `folder` with the rows in this stored order; with
// `withNev2` the table also has the host's second name line (left blank).
void writeCustomerTable(const std::filesystem::path& folder, const std::vector<CustomerRow>& rows,
                        bool withNev2 = false);

// The host product's source invoice table layout.
std::vector<FieldDef> sourceLayout(int arfolyamDecimals = 4);

// A settings record from column/value pairs.
FieldValues record(std::initializer_list<std::pair<const char*, const char*>> values);

// A document that an export must replace whole or leave as it is.
inline const std::string kOldDocument = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<elozo_adatfeladas/>\r\n";

// The whole of 2016 into folder `out`, every payment method, with the first
// records of the settings tables of `db` (a demo database).
ExportInputs yearInputs(const std::filesystem::path& db, const std::filesystem::path& out);

}  // namespace ptg::test
