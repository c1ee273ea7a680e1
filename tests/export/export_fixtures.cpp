/*
 * Builds the fixtures the export tests share: a customer table written to disk, the host's source
 * invoice layout, settings records from column/value pairs, and whole-year export inputs taken
 * from a demo database's settings tables. The customer table is created with its layout first,
 * then reopened so rows can be appended.
 */
#include "export/export_fixtures.h"

namespace ptg::test {

void writeCustomerTable(const std::filesystem::path& folder, const std::vector<CustomerRow>& rows,
                        bool withNev2) {
  const auto file = folder / "Ugyfelek.DBF";
  std::vector<FieldDef> layout = {{"KOD", 'C', 5, 0, 0}, {"NEV1", 'C', 80, 0, 0}};
  // With withNev2 the NEV2 column sits right after NEV1; no row sets it, so it stays blank.
  if (withNev2) layout.push_back({"NEV2", 'C', 80, 0, 0});
  layout.insert(layout.end(), {{"IRSZAM", 'C', 4, 0, 0}, {"VAROS", 'C', 20, 0, 0}, {"CIM", 'C', 80, 0, 0}});
  // The table must exist before it is opened; each row is appended, filled, then posted.
  createTable(file, layout);
  DbfTable t;
  t.open(file);
  for (const CustomerRow& c : rows) {
    t.append();
    t.setString("KOD", c.kod);
    t.setString("NEV1", c.nev1);
    t.setString("IRSZAM", c.irszam);
    t.setString("VAROS", c.varos);
    t.setString("CIM", c.cim);
    t.post();
  }
  t.close();
}

std::vector<FieldDef> sourceLayout(int arfolyamDecimals) {
  // Only ARFOLYAM's decimal count varies between calls.
  return {{"KOD", 'C', 10, 0, 0},        {"AVKOD", 'C', 5, 0, 0},     {"DATUM", 'D', 8, 0, 0},
          {"DEVIZAKOD", 'C', 5, 0, 0},   {"ARFOLYAM", 'N', 12, arfolyamDecimals, 0},
          {"KOD_HOSSZU", 'C', 25, 0, 0}, {"STORNO", 'C', 25, 0, 0},   {"AFA_ERTEK", 'N', 15, 2, 0},
          {"SZAMLFT", 'N', 15, 2, 0},    {"FIZMOD", 'C', 25, 0, 0}};
}

FieldValues record(std::initializer_list<std::pair<const char*, const char*>> values) {
  FieldValues v;
  for (const auto& [column, value] : values) v.set(column, value);
  return v;
}

ExportInputs yearInputs(const std::filesystem::path& db, const std::filesystem::path& out) {
  ExportInputs in;
  in.kezdoDatum = "2016.01.01";
  in.zaroDatum = "2016.12.31";
  in.exportHelye = out.string();
  // Record number 1 of each settings table is read.
  in.system = readRecord(db, tablefile::kSystem, "tsystem", 1);
  in.ptgszla = readRecord(db, tablefile::kSystemPtgszla, "Tsystem_ptgszla", 1);
  in.penzatv = readRecord(db, tablefile::kSystemPenzatv, "Tsystem_penzatv", 1);
  return in;
}

}  // namespace ptg::test
