// The export's summary: each warning on a small database made to show it,
// none on a clean one, the figures against the document they describe
// (counted by Python's XML parser), the JSON read back by Python's json, and
// the tax number check against python3-stdnum.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/date.h"
#include "data/dbf.h"
#include "data/decimal.h"
#include "data/tables.h"
#include "demodb.h"
#include "export/export_fixtures.h"
#include "export/nav_export.h"
#include "export/output.h"
#include "export/summary.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// ---------------------------------------------------------------- fixtures

// One source invoice; amounts in hundredths, the rate in ten-thousandths.
struct Invoice {
  // Short code that becomes part of the default invoice number. Every test gives each invoice its
  // own code.
  std::string kod{};
  // Default date sits inside the March 2016 period the Fixture exports. Cases that add invoices
  // without a date therefore land on 2016.03.10.
  std::string datum = "2016.03.10";
  std::string avkod = "00001";
  std::string deviza{};
  int64_t rate = -1;  // -1: blank
  // The default amounts are 1000.00 net and 270.00 VAT, so each default row adds 1270 forints to
  // the gross figures the totals tests sum.
  int64_t szamlft = 100000;
  int64_t afa = 27000;
  std::string kodHosszu{};  // empty: "SZ-" and the code
  std::string storno{};
  std::string fizmod = "Készpénz";
  // Marks an invoice that writeSource deletes after all rows are posted, so the table still holds
  // a deleted record under that code.
  bool deleted = false;
};

// Builds one source table in the test layout and fills it record by record. KOD_HOSSZU falls back
// to "SZ-" plus the code, which is why the expected examples read like "SZ-M002".
void writeSource(const fs::path& file, const std::vector<Invoice>& invoices) {
  createTable(file, test::sourceLayout());
  DbfTable t;
  t.open(file, TableOptions{OpenMode::Exclusive, {}, {}, false});
  for (const Invoice& inv : invoices) {
    t.append();
    t.setString("KOD", inv.kod);
    t.setString("AVKOD", inv.avkod);
    t.setDate("DATUM", parseDateText(inv.datum));
    t.setString("DEVIZAKOD", inv.deviza);
    // A negative rate leaves ARFOLYAM unset. The currency cases use this for a rate that is blank
    // rather than zero.
    if (inv.rate >= 0) t.setNumber("ARFOLYAM", Decimal::fromUnits(inv.rate, 4));
    t.setString("KOD_HOSSZU", inv.kodHosszu.empty() ? "SZ-" + inv.kod : inv.kodHosszu);
    t.setString("STORNO", inv.storno);
    t.setNumber("AFA_ERTEK", Decimal::fromUnits(inv.afa, 2));
    t.setNumber("SZAMLFT", Decimal::fromUnits(inv.szamlft, 2));
    t.setString("FIZMOD", inv.fizmod);
    t.post();
  }
  // Deletion waits until every row is appended. Invoice i is then record i + 1, since each invoice
  // was appended once, in order.
  for (size_t i = 0; i < invoices.size(); ++i) {
    if (!invoices[i].deleted) continue;
    t.moveTo(static_cast<uint32_t>(i + 1));
    t.deleteRecord();
  }
  t.close();
}

// A database that gives no warning: complete customers, forint and converted
// euro invoices on two days of March 2016, a cancelling invoice whose
// cancelled invoice stands in the other table and outside the period.
struct Fixture {
  // Each customer has a name, postcode, city and street. The customer_incomplete case shows that
  // an empty street alone does not make a customer incomplete.
  std::vector<test::CustomerRow> customers{
      {"00001", "Kovács & Társa Kft.", "9021", "Győr", "Fő utca 1."},
      {"00002", "Szűcs Ödönné", "1117", "Budapest", "Fehérvári út 50."},
      {"00003", "Bőke Tünde", "8000", "Székesfehérvár", "Árpád utca 7/A"},
  };
  // M005 falls in April, outside the default period. M004 is a negative cancelling invoice whose
  // STORNO names V000 in the other table.
  std::vector<Invoice> main{
      {.kod = "M001", .datum = "2016.03.10", .avkod = "00001"},
      {.kod = "M002", .datum = "2016.03.10", .avkod = "00002", .szamlft = 250050, .afa = 67514},
      {.kod = "M003", .datum = "2016.03.11", .avkod = "00003", .szamlft = 99999, .afa = 0},
      {.kod = "M004", .datum = "2016.03.11", .avkod = "00001", .szamlft = -100000, .afa = -27000,
       .storno = "SZ-V000"},
      {.kod = "M005", .datum = "2016.04.02", .avkod = "00002"},
  };
  // V000 is dated February, outside the period, yet it is still found as the invoice M004 cancels.
  // V001 is 100.00 + 27.00 EUR at a rate of 310.5.
  std::vector<Invoice> valuta{
      {.kod = "V000", .datum = "2016.02.20", .avkod = "00003", .deviza = "EUR", .rate = 3105000, .szamlft = 10000,
       .afa = 2700},
      {.kod = "V001", .datum = "2016.03.11", .avkod = "00003", .deviza = "EUR", .rate = 3105000, .szamlft = 10000,
       .afa = 2700},
  };
  // The dialog inputs. Warning cases change them before run() copies them.
  ExportInputs in;
  // The fixed clock lies well after the period, so period-in-future stays quiet. The period cases
  // move it to 2016.03.30 and 2016.03.31: only an end date after today warns.
  Date today = Date::fromYmd(2020, 1, 1);

  // The defaults give a period, a payment value that neither narrows nor warns, and complete
  // owner, mailing and place records.
  Fixture() {
    in.kezdoDatum = "2016.03.01";
    in.zaroDatum = "2016.03.31";
    in.fizmod = "Nem érdekes";
    // ADOSZAM here passes validTaxNumber. The tax-number cases overwrite only this field.
    in.system = test::record({{"TULAJDONOS", "Kovács & Társa Kft."},
                              {"ADOSZAM", "12345676-2-08"},
                              {"IRSZAM", "9021"},
                              {"VAROS", "Győr"}});
    // Mailing record; mailing-missing depends on its IRSZAM and VAROS.
    in.ptgszla = test::record({{"IRSZAM", "1117"}, {"VAROS", "Budapest"}, {"UGYINTEZO", "Szőke Éva"}});
    // Place record; place-missing depends on it, and a blank TULAJDONOS counts as missing.
    in.penzatv = test::record({{"TULAJDONOS", "Főpénztár"}, {"IRSZAM", "9024"}, {"VAROS", "Győr"}});
  }

  // Writes the tables into a fresh folder and runs the export into it.
  struct Run {
    // The temporary folder belongs to the Run. The database and the written document therefore
    // stay on disk until the test drops the Run.
    TempDir dir;
    ExportSummary summary;
    std::string document;
    fs::path file;
  };
  // Writes every table again from the fields on each call. One Fixture can therefore be changed
  // and run several times.
  std::unique_ptr<Run> run() const {
    auto r = std::make_unique<Run>();
    const fs::path db = r->dir / "db";
    fs::create_directories(db);
    test::writeCustomerTable(db, customers);
    writeSource(db / "mszkifej.dbf", main);
    writeSource(db / "mszkifej_valuta.dbf", valuta);
    // A copy, so the output folder set here never leaks back into the fixture's inputs.
    ExportInputs inputs = in;
    inputs.exportHelye = (r->dir / "out").string();
    NavPtgszlahExport e(db);
    // The date is captured by value, so the export's clock does not depend on the Fixture
    // outliving the call.
    const Date fixed = today;
    e.setToday([fixed] { return fixed; });
    // The export returns the path it wrote. The summary is read only after it returns.
    r->file = e.Btn_datumClick(inputs);
    r->summary = e.summary();
    r->document = test::readFile(r->file);
    return r;
  }
};

// Formats each warning as "code (count): number/date ...". It serves as a failure message and as a
// way to compare two summaries as text.
std::string describe(const ExportSummary& s) {
  std::ostringstream o;
  for (const SummaryWarning& w : s.warnings) {
    o << w.code << " (" << w.count << "):";
    for (const SummaryExample& e : w.examples) o << " " << e.szamla << "/" << e.datum;
    o << "\n";
  }
  return o.str();
}

// ---------------------------------------------------------------- clean

TEST(SummaryTest, clean_database_gives_the_figures_and_no_warning) {
  const Fixture f;
  const auto r = f.run();
  const ExportSummary& s = r->summary;
  // describe prints any unexpected warnings if this check fails.
  EXPECT_FALSE(s.hasWarnings()) << describe(s);
  EXPECT_TRUE(s.written);
  EXPECT_EQ(s.document, r->file.string());
  EXPECT_EQ(s.from, "2016.03.01");
  EXPECT_EQ(s.to, "2016.03.31");
  EXPECT_EQ(s.payment, "Nem érdekes");
  EXPECT_FALSE(s.paymentNarrowed);
  using Taken = std::vector<std::pair<std::string, uint64_t>>;
  // March holds four main invoices because M005 is in April, and one currency invoice because V000
  // is in February.
  EXPECT_EQ(s.invoices, (Taken{{"mszkifej.dbf", 4}, {"mszkifej_valuta.dbf", 1}}));
  EXPECT_EQ(s.rows, 5u);
  // Each date has fewer than 30 rows, so each of the two dates takes one page.
  EXPECT_EQ(s.pages, 2u);
  EXPECT_EQ(s.days, 2u);
  // 1270 + 3175.64 + 999.99 - 1270 + (100 + 27) * 310.5 = 39433.5: each row cut to whole forints.
  EXPECT_EQ(s.grossTotal, 1270 + 3175 + 999 - 1270 + 39433);
  // All rows fall in March, so the single month equals the total.
  EXPECT_EQ(s.grossByMonth, (std::map<std::string, int64_t>{{"2016.03", 1270 + 3175 + 999 - 1270 + 39433}}));
  // Only M004 carries a STORNO reference.
  EXPECT_EQ(s.cancelling, 1u);
}

TEST(SummaryTest, figures_of_several_months_and_pages) {
  Fixture f;
  // Extending the period to April brings in M005 (2016.04.02).
  f.in.zaroDatum = "2016.04.30";
  // 31 invoices of one day: two pages of that day.
  for (int i = 0; i < 31; ++i) f.main.push_back({.kod = "N" + std::to_string(100 + i), .datum = "2016.04.20",
                                                 .szamlft = 1000 * (i + 1), .afa = 0});
  const auto r = f.run();
  const ExportSummary& s = r->summary;
  EXPECT_FALSE(s.hasWarnings()) << describe(s);
  // 5 March rows, M005, and the 31 new rows.
  EXPECT_EQ(s.rows, 5u + 1 + 31);
  // Four dates: 03.10, 03.11, 04.02 and 04.20.
  EXPECT_EQ(s.days, 4u);
  // One page each for three dates. 04.20 needs two, since its 31st row opens a new page: 1 + 1 + 1
  // + 2 = 5.
  EXPECT_EQ(s.pages, 5u);
  // The new rows carry 10, 20, ... 310 forints, summing to 10 * 496 = 4960, plus 1270 for M005.
  const int64_t april = 1270 + 31 * 32 / 2 * 10;
  EXPECT_EQ(s.grossByMonth.at("2016.04"), april);
  EXPECT_EQ(s.grossTotal, s.grossByMonth.at("2016.03") + april);
  EXPECT_EQ(s.grossByMonth.size(), 2u);
}

// ---------------------------------------------------------------- warnings

struct Expected {
  // The warnings in each case are listed in the order the summary is expected to hold them.
  std::string code;
  uint64_t count;
  // Pairs of invoice number and date, in the order the export met them.
  std::vector<std::pair<std::string, std::string>> examples;
};

struct WarningCase {
  const char* name;
  std::function<void(Fixture&)> change;
  std::vector<Expected> warnings;
};

// Built once and kept for the process. ValuesIn copies the cases into the suite.
const std::vector<WarningCase>& warningCases() {
  static const std::vector<WarningCase> cases{
      {"no_invoices",
       [](Fixture& f) {
         // A period with no source rows gives only no-invoices.
         f.in.kezdoDatum = "2016.05.01";
         f.in.zaroDatum = "2016.05.31";
       },
       {{"no-invoices", 1, {}}}},
      {"period_reversed",
       [](Fixture& f) {
         // A reversed period finds nothing, so no-invoices comes first and period-reversed follows
         // it.
         f.in.kezdoDatum = "2016.03.31";
         f.in.zaroDatum = "2016.03.01";
       },
       {{"no-invoices", 1, {}}, {"period-reversed", 1, {}}}},
      {"period_in_future", [](Fixture& f) { f.today = Date::fromYmd(2016, 3, 30); },
       {{"period-in-future", 1, {}}}},
      {"period_ending_today", [](Fixture& f) { f.today = Date::fromYmd(2016, 3, 31); }, {}},
      {"payment_typed_in_english", [](Fixture& f) { f.in.fizmod = "cash"; }, {{"payment-unknown", 1, {}}}},
      {"payment_in_lower_case", [](Fixture& f) { f.in.fizmod = "készpénz"; }, {{"payment-unknown", 1, {}}}},
      {"payment_empty", [](Fixture& f) { f.in.fizmod = ""; }, {{"payment-unknown", 1, {}}}},
      {"payment_cash_narrows", [](Fixture& f) { f.in.fizmod = "Készpénz"; }, {}},
      {"customer_not_found",
       [](Fixture& f) {
         // An unknown code and an empty code both count as not found.
         f.main[1].avkod = "Q0001";
         // The main table's example comes before the currency table's, the order in which the
         // tables are read.
         f.valuta[1].avkod = "";
       },
       {{"customer-not-found", 2, {{"SZ-M002", "2016.03.10"}, {"SZ-V001", "2016.03.11"}}}}},
      {"customer_incomplete",
       [](Fixture& f) {
         // Empty name.
         f.customers.push_back({"00004", "", "9021", "Győr", "Fő utca 2."});
         // Empty postcode.
         f.customers.push_back({"00005", "Nagy Győző", "", "Sopron", "Ógabona tér 15."});
         // A city of only spaces counts as empty.
         f.customers.push_back({"00006", "Fűzfa Ildikó", "8000", "   ", ""});
         f.customers.push_back({"00007", "Hegedűs Győző", "8000", "Székesfehérvár", ""});  // no street: complete
         f.main[0].avkod = "00004";
         f.main[2].avkod = "00005";
         f.main[3].avkod = "00006";
         // M002 gets the customer with no street, which is complete. So only M001, M003 and M004
         // warn.
         f.main[1].avkod = "00007";
       },
       {{"customer-incomplete", 3, {{"SZ-M001", "2016.03.10"}, {"SZ-M003", "2016.03.11"}, {"SZ-M004", "2016.03.11"}}}}},
      {"currency_without_rate",
       [](Fixture& f) {
         // A currency with a zero rate warns.
         f.valuta.push_back({.kod = "V002", .deviza = "EUR", .rate = 0});
         f.valuta.push_back({.kod = "V003", .deviza = "USD"});  // blank rate
         // Forint with a zero rate does not warn.
         f.valuta.push_back({.kod = "V004", .deviza = "HUF", .rate = 0});
         // Neither does the lower-case "huf" with a blank rate.
         f.valuta.push_back({.kod = "V005", .deviza = "huf"});
         f.valuta.push_back({.kod = "V006", .deviza = "EUR", .rate = 10000});  // rate 1 converts nothing either
         f.valuta.push_back({.kod = "V007", .rate = 0});                      // a forint invoice
       },
       {{"currency-without-rate", 2, {{"SZ-V002", "2016.03.10"}, {"SZ-V003", "2016.03.10"}}}}},
      {"zero_amount",
       [](Fixture& f) {
         // An amount of exactly zero.
         f.main.push_back({.kod = "M010", .datum = "2016.03.12", .szamlft = 0, .afa = 0});
         f.main.push_back({.kod = "M011", .datum = "2016.03.12", .szamlft = 40, .afa = 50});  // 0.90 is written as 0
         // -1.00 writes as a nonzero value, so negative rows are not counted as zero.
         f.main.push_back({.kod = "M012", .datum = "2016.03.12", .szamlft = -100, .afa = 0});
       },
       {{"zero-amount", 2, {{"SZ-M010", "2016.03.12"}, {"SZ-M011", "2016.03.12"}}}}},
      {"duplicate_invoice_number",
       [](Fixture& f) {
         // The example date 2016.03.11 is V001's, not M001's. The first holder of a number is not
         // counted, and the currency table is read after the main table.
         f.valuta[1].kodHosszu = "SZ-M001";  // the same number in both tables
         // First holder of this number: not counted.
         f.main.push_back({.kod = "M020", .datum = "2016.03.12", .kodHosszu = "SZ-2016/7"});
         // Second holder, counted. Example date 03.12.
         f.main.push_back({.kod = "M021", .datum = "2016.03.12", .kodHosszu = "SZ-2016/7"});
         // Third holder, counted. Together with V001 that makes the count of three.
         f.main.push_back({.kod = "M022", .datum = "2016.03.13", .kodHosszu = "SZ-2016/7"});
       },
       {{"duplicate-invoice-number", 3, {{"SZ-M001", "2016.03.11"}, {"SZ-2016/7", "2016.03.12"},
                                         {"SZ-2016/7", "2016.03.13"}}}}},
      {"cancelled_invoice_not_found",
       [](Fixture& f) {
         // Names a number that no invoice carries.
         f.main.push_back({.kod = "M030", .datum = "2016.03.12", .storno = "SZ-NINCS"});
         // The cancelled invoice's record is deleted: it is no longer in the table.
         f.main.push_back({.kod = "M031", .datum = "2016.01.05", .deleted = true});
         // Cancels the deleted M031, which is reported as not found.
         f.main.push_back({.kod = "M032", .datum = "2016.03.12", .storno = "SZ-M031"});
         // Cancelled invoices outside the period and of another payment method are found.
         f.main.push_back({.kod = "M033", .datum = "2015.12.30", .fizmod = "Átutalás"});
         // Cancels M033, which is dated before the period and paid otherwise, but is still found.
         // Only M030 and M032 warn.
         f.main.push_back({.kod = "M034", .datum = "2016.03.13", .storno = "SZ-M033"});
       },
       {{"cancelled-invoice-not-found", 2, {{"SZ-M030", "2016.03.12"}, {"SZ-M032", "2016.03.12"}}}}},
      {"tax_number_check_digit", [](Fixture& f) { f.in.system.set("ADOSZAM", "12345678-2-08"); },
       {{"tax-number-invalid", 1, {}}}},
      {"tax_number_missing", [](Fixture& f) { f.in.system.set("ADOSZAM", ""); }, {{"tax-number-invalid", 1, {}}}},
      {"place_missing", [](Fixture& f) { f.in.penzatv = FieldValues{}; }, {{"place-missing", 1, {}}}},
      {"place_blank",
       [](Fixture& f) { f.in.penzatv = test::record({{"TULAJDONOS", "  "}, {"R_KERULET", "XI."}}); },
       {{"place-missing", 1, {}}}},
      {"mailing_missing",
       [](Fixture& f) { f.in.ptgszla = test::record({{"IRSZAM", ""}, {"VAROS", " "}, {"TELEFONSZA", "+36 1"}}); },
       {{"mailing-missing", 1, {}}}},
      {"mailing_with_a_telephone_only", [](Fixture& f) { f.in.ptgszla = test::record({{"TELEFON", "+36 1 234"}}); },
       {}},
  };
  // A reference to the static list, which outlives every test.
  return cases;
}

// googletest finds this through the namespace and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class SummaryWarnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(SummaryWarnings, shows_the_warning_with_its_count_and_examples) {
  Fixture f;
  // The change is applied before run() writes the tables, so it reaches both the database and the
  // inputs.
  GetParam().change(f);
  const auto r = f.run();
  const ExportSummary& s = r->summary;
  // ASSERT rather than EXPECT, so the loop below never indexes past the expected list.
  ASSERT_EQ(s.warnings.size(), GetParam().warnings.size()) << describe(s);
  for (size_t i = 0; i < s.warnings.size(); ++i) {
    const Expected& want = GetParam().warnings[i];
    const SummaryWarning& got = s.warnings[i];
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.count, want.count) << got.code;
    std::vector<std::pair<std::string, std::string>> examples;
    for (const SummaryExample& e : got.examples) examples.emplace_back(e.szamla, e.datum);
    EXPECT_EQ(examples, want.examples) << got.code;
    // find must return the stored entry itself, not an equal copy.
    EXPECT_EQ(s.find(want.code), &got);
  }
  EXPECT_EQ(s.hasWarnings(), !GetParam().warnings.empty());
  EXPECT_TRUE(s.written) << "a warning never stops the document";
  // The document exists even when warnings were raised.
  EXPECT_TRUE(fs::exists(r->file));
}

// Each case runs under its own name. These names keep to letters and underscores, as googletest
// requires.
INSTANTIATE_TEST_SUITE_P(Summary, SummaryWarnings, ::testing::ValuesIn(warningCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SummaryTest, payment_method_that_narrows_is_told) {
  // Each of these three values narrows the export to one payment method without raising
  // payment-unknown.
  for (const char* fizmod : {"Készpénz", "Átutalás", "Ktutalás"}) {
    SCOPED_TRACE(fizmod);
    Fixture f;
    f.in.fizmod = fizmod;
    const auto r = f.run();
    EXPECT_TRUE(r->summary.paymentNarrowed);
    EXPECT_EQ(r->summary.payment, fizmod);
    EXPECT_EQ(r->summary.find(warning::kPaymentUnknown), nullptr);
  }
  Fixture f;
  f.in.fizmod = "Nem érdekes";
  // Any other value that raises no warning leaves the export un-narrowed.
  EXPECT_FALSE(f.run()->summary.paymentNarrowed);
}

TEST(SummaryTest, at_most_ten_examples_in_the_order_met_and_the_whole_count) {
  Fixture f;
  // Twelve invoices for the unknown customer Q9, dated from 2016.03.25 down to 2016.03.14.
  for (int i = 0; i < 12; ++i)
    f.main.push_back({.kod = "U" + std::to_string(10 + i), .datum = "2016.03." + std::to_string(25 - i), .avkod = "Q9"});
  const auto r = f.run();
  const SummaryWarning* w = r->summary.find(warning::kCustomerNotFound);
  ASSERT_NE(w, nullptr) << describe(r->summary);
  // The count covers all twelve even though the examples stop at ten.
  EXPECT_EQ(w->count, 12u);
  ASSERT_EQ(w->examples.size(), 10u);
  // Examples follow table order, which here is descending by date, so they are not sorted by date.
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(w->examples[i].szamla, "SZ-U" + std::to_string(10 + i));
    EXPECT_EQ(w->examples[i].datum, "2016.03." + std::to_string(25 - i));
  }
}

TEST(SummaryTest, example_names_are_utf8) {
  Fixture f;
  // An unknown customer makes this invoice an example.
  f.main[0].avkod = "Q1";
  f.main[0].kodHosszu = "SZÁ-Ő/1";
  const auto r = f.run();
  const SummaryWarning* w = r->summary.find(warning::kCustomerNotFound);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->examples.size(), 1u);
  EXPECT_EQ(w->examples[0].szamla, "SZÁ-Ő/1");
  // The example text must equal the invoice number as the document writes it, bytes included.
  EXPECT_NE(r->document.find("<mezo eazon=\"0B0001C0001AA\">SZÁ-Ő/1</mezo>"), std::string::npos)
      << "the example is the number as the document writes it";
}

// ---------------------------------------------------------------- check run

TEST(SummaryTest, check_run_gathers_the_same_summary_and_writes_nothing) {
  // One unknown customer and one zero amount, so the compared summaries carry two warnings.
  Fixture f;
  f.main[1].avkod = "Q0001";
  f.main.push_back({.kod = "M010", .datum = "2016.03.12", .szamlft = 0, .afa = 0});
  const auto written = f.run();

  // A separate database with the same tables, since the written run's folder already holds an
  // output.
  TempDir dir;
  const fs::path db = dir / "db";
  fs::create_directories(db);
  test::writeCustomerTable(db, f.customers);
  writeSource(db / "mszkifej.dbf", f.main);
  writeSource(db / "mszkifej_valuta.dbf", f.valuta);
  ExportInputs in = f.in;
  in.exportHelye = (dir / "out").string();
  NavPtgszlahExport e(db);
  // The same fixed date as the Fixture default, so the period check gives both runs the same
  // answer.
  e.setToday([] { return Date::fromYmd(2020, 1, 1); });
  const ExportSummary& s = e.check(in);
  EXPECT_FALSE(s.written);
  EXPECT_EQ(s.document, "");
  EXPECT_FALSE(fs::exists(dir / "out")) << "no folder is made and no file written";
  // Comparing the described text covers codes, counts and examples in order.
  EXPECT_EQ(describe(s), describe(written->summary));
  EXPECT_EQ(s.rows, written->summary.rows);
  EXPECT_EQ(s.pages, written->summary.pages);
  EXPECT_EQ(s.grossTotal, written->summary.grossTotal);
  EXPECT_EQ(s.invoices, written->summary.invoices);
  // The work table is refilled all the same.
  EXPECT_EQ(e.tbizfej().liveCount(), written->summary.rows);
}

TEST(SummaryTest, a_failed_export_has_a_summary_that_claims_no_document) {
  Fixture f;
  // A normal run of the same fixture succeeds. This rules out bad data as the cause of the later
  // failure.
  const auto first = f.run();
  ASSERT_TRUE(first->summary.written);
  TempDir dir;
  const fs::path db = dir / "db";
  fs::create_directories(db);
  test::writeCustomerTable(db, f.customers);
  writeSource(db / "mszkifej.dbf", f.main);
  writeSource(db / "mszkifej_valuta.dbf", f.valuta);
  NavPtgszlahExport e(db);
  ExportInputs in = f.in;
  in.exportHelye = (dir / "out").string();
  // With no clock set here, the 2016 period lies in the past.
  ASSERT_NO_THROW(e.Btn_datumClick(in));
  ASSERT_TRUE(e.summary().written);
  // A folder path whose parents do not exist; the export throws here.
  in.exportHelye = (dir / "no" / "such" / "folder").string();
  EXPECT_ANY_THROW(e.Btn_datumClick(in));
  // After the throw, the summary no longer names the earlier run's file.
  EXPECT_FALSE(e.summary().written);
  EXPECT_EQ(e.summary().document, "");
}

// ---------------------------------------------------------------- against the document

struct DocumentFigures {
  // Single figures by name, such as rows, pages and days.
  std::map<std::string, int64_t> values;
  // Gross total per month, keyed like the summary's months.
  std::map<std::string, int64_t> months;
};

// The figures that Python's XML parser counts in a document.
DocumentFigures countWithPython(const fs::path& document) {
  std::string out;
  // stderr is merged into the output, so a script failure shows up in the assertion message.
  const int status = test::run(test::systemPython() + " '" + test::fixture("summary_of_document.py").string() + "' '" +
                                   document.string() + "' 2>&1",
                               &out);
  EXPECT_EQ(status, 0) << out;
  DocumentFigures f;
  std::istringstream in(out);
  std::string key;
  // Output is whitespace-separated. The key "month" is followed by a month and a value; any other
  // key is followed by one value.
  while (in >> key) {
    if (key == "month") {
      std::string month;
      int64_t v = 0;
      in >> month >> v;
      f.months[month] = v;
    } else {
      int64_t v = 0;
      in >> v;
      f.values[key] = v;
    }
  }
  return f;
}

// Zero when the summary has no warning with that code.
uint64_t countOf(const ExportSummary& s, std::string_view code) {
  const SummaryWarning* w = s.find(code);
  return w ? w->count : 0;
}

TEST(SummaryTest, figures_agree_with_the_document_of_the_warnings_demo) {
  TempDir dir;
  demo::Options o;
  o.invoices = 12000;  // about 37 a day: days of two pages
  o.valutaInvoices = 1500;
  o.customers = 300;
  o.year = 2016;
  o.warnings = true;
  // The warnings flag makes the generated database trigger the data warnings checked below.
  demo::generate(dir / "db", o);

  ExportInputs in = test::yearInputs(dir / "db", dir / "out");
  NavPtgszlahExport e(dir / "db");
  // A fixed date after the demo year keeps period-in-future out of the summary.
  e.setToday([] { return Date::fromYmd(2020, 1, 1); });
  const fs::path file = e.Btn_datumClick(in);
  const ExportSummary& s = e.summary();
  const DocumentFigures d = countWithPython(file);

  // Guards against an almost empty demo, which would make the comparisons trivially true.
  ASSERT_GT(s.rows, 1000u);
  EXPECT_EQ(static_cast<int64_t>(s.rows), d.values.at("rows"));
  EXPECT_EQ(static_cast<int64_t>(s.pages), d.values.at("pages"));
  // Ensures the page count is actually tested across days of more than one page.
  EXPECT_GT(s.pages, s.days) << "the demo has days of more than one page";
  EXPECT_EQ(static_cast<int64_t>(s.days), d.values.at("days"));
  EXPECT_EQ(s.grossTotal, d.values.at("gross_total"));
  EXPECT_EQ(s.grossByMonth, d.months);
  // The demo year fills all twelve months.
  EXPECT_EQ(s.grossByMonth.size(), 12u);
  EXPECT_EQ(static_cast<int64_t>(s.cancelling), d.values.at("cancelling"));
  EXPECT_GT(s.cancelling, 0u);
  EXPECT_EQ(static_cast<int64_t>(countOf(s, warning::kZeroAmount)), d.values.at("zero"));
  EXPECT_EQ(static_cast<int64_t>(countOf(s, warning::kDuplicateInvoiceNumber)), d.values.at("duplicates"));
  // Each row comes from exactly one table, so the per-table counts add up to the rows.
  uint64_t taken = 0;
  for (const auto& [file, n] : s.invoices) taken += n;
  EXPECT_EQ(taken, s.rows);

  // Every warning that data can cause is there.
  for (std::string_view code : {warning::kCustomerNotFound, warning::kCustomerIncomplete, warning::kCurrencyWithoutRate,
                                warning::kZeroAmount, warning::kDuplicateInvoiceNumber,
                                warning::kCancelledInvoiceNotFound, warning::kTaxNumberInvalid,
                                warning::kPlaceMissing, warning::kMailingMissing})
    EXPECT_NE(s.find(code), nullptr) << code << "\n" << describe(s);
  EXPECT_EQ(countOf(s, warning::kCancelledInvoiceNotFound), 1u) << "the invented cancellations all name real invoices";
  EXPECT_EQ(countOf(s, warning::kDuplicateInvoiceNumber), 1u);
  EXPECT_EQ(countOf(s, warning::kZeroAmount), 1u);
  EXPECT_EQ(countOf(s, warning::kCustomerIncomplete), 1u);
}

TEST(SummaryTest, the_normal_demo_has_a_valid_tax_number_and_the_warnings_demo_an_invalid_one) {
  TempDir dir;
  demo::Options o;
  o.invoices = 50;
  o.year = 2016;
  // Same options for both databases; only the warnings flag differs.
  demo::generate(dir / "plain", o);
  o.warnings = true;
  demo::generate(dir / "warnings", o);
  const FieldValues plain = readRecord(dir / "plain", tablefile::kSystem, "tsystem", 1);
  const FieldValues warned = readRecord(dir / "warnings", tablefile::kSystem, "tsystem", 1);
  EXPECT_TRUE(validTaxNumber(plain.get("ADOSZAM"))) << plain.get("ADOSZAM");
  EXPECT_FALSE(validTaxNumber(warned.get("ADOSZAM"))) << warned.get("ADOSZAM");
  // Record 1 of the warnings demo has an empty VAROS. Record 2 carries the city the plain demo
  // keeps in record 1.
  EXPECT_TRUE(readRecord(dir / "warnings", tablefile::kSystemPtgszla, "Tsystem_ptgszla", 1).get("VAROS").empty());
  EXPECT_EQ(readRecord(dir / "warnings", tablefile::kSystemPtgszla, "Tsystem_ptgszla", 2).get("VAROS"),
            readRecord(dir / "plain", tablefile::kSystemPtgszla, "Tsystem_ptgszla", 1).get("VAROS"));
}

// ---------------------------------------------------------------- JSON

TEST(SummaryJson, reads_back_with_pythons_json) {
  // A summary with hand-set values, so the JSON is tested without running an export.
  ExportSummary s;
  s.document = "/tmp/nav export/ptgszlah201603.xml";
  s.written = true;
  s.from = "2016.03.01";
  s.to = "2016.03.31";
  s.payment = std::string("k\xC3\xA9szp\"\\\n\t\x01\xFF\xC3") + "z";  // quote, backslash, controls, bad bytes
  s.paymentNarrowed = false;
  s.invoices = {{"mszkifej.dbf", 120}, {"mszkifej_valuta.dbf", 0}};
  s.rows = 120;
  s.pages = 9;
  s.days = 7;
  // Python's json reads integers as exact ints, so the expected output shows every digit
  // unchanged.
  s.grossTotal = -9007199254740993LL;  // beyond a double's exact integers
  s.grossByMonth = {{"2016.03", 5}, {"2016.04", -6}};
  s.cancelling = 2;
  // The examples include a non-ASCII letter and embedded quotes.
  s.warnings.push_back({"customer-not-found", 11, {{"SZ-Ő/1", "2016.03.02"}, {"SZ \"2\"", "2016.03.03"}}});
  s.warnings.push_back({"tax-number-invalid", 1, {}});

  TempDir dir;
  test::writeFile(dir / "s.json", summaryJson(s));
  // A strict UTF-8 decode fails on any invalid byte, so the file must be valid UTF-8. The script
  // fixes the key order, requires real ints for counts, and re-dumps strings with ensure_ascii so
  // the expected text uses Python's escaping.
  const std::string script = R"(
import json, sys
with open(sys.argv[1], 'rb') as f:
    raw = f.read()
s = json.loads(raw.decode('utf-8'))
assert list(s) == ['document', 'from', 'to', 'payment', 'payment_narrowed', 'invoices', 'rows', 'pages', 'days',
                   'gross_total', 'gross_by_month', 'cancelling', 'warnings'], list(s)
assert s['payment_narrowed'] is False
for k in ('rows', 'pages', 'days', 'gross_total', 'cancelling'):
    assert type(s[k]) is int, k
for k in ('document', 'from', 'to', 'payment', 'invoices', 'gross_by_month', 'warnings'):
    print(k, json.dumps(s[k], ensure_ascii=True))
for k in ('rows', 'pages', 'days', 'gross_total', 'cancelling'):
    print(k, s[k])
)";
  test::writeFile(dir / "check.py", script);
  std::string out;
  ASSERT_EQ(test::run(test::systemPython() + " '" + (dir / "check.py").string() + "' '" + (dir / "s.json").string() +
                          "' 2>&1",
                      &out),
            0)
      << out;
  EXPECT_EQ(out,
            "document \"/tmp/nav export/ptgszlah201603.xml\"\n"
            "from \"2016.03.01\"\n"
            "to \"2016.03.31\"\n"
            "payment \"k\\u00e9szp\\\"\\\\\\n\\t\\u0001\\ufffd\\ufffdz\"\n"
            "invoices {\"mszkifej.dbf\": 120, \"mszkifej_valuta.dbf\": 0}\n"
            "gross_by_month {\"2016.03\": 5, \"2016.04\": -6}\n"
            "warnings [{\"code\": \"customer-not-found\", \"count\": 11, \"examples\": [{\"invoice\": "
            "\"SZ-\\u0150/1\", \"date\": \"2016.03.02\"}, {\"invoice\": \"SZ \\\"2\\\"\", \"date\": \"2016.03.03\"}]}, "
            "{\"code\": \"tax-number-invalid\", \"count\": 1, \"examples\": []}]\n"
            "rows 120\n"
            "pages 9\n"
            "days 7\n"
            "gross_total -9007199254740993\n"
            "cancelling 2\n");
}

// A default summary, as a check run without findings would give.
TEST(SummaryJson, a_check_run_has_an_empty_document_and_no_warnings_list_items) {
  ExportSummary s;
  s.from = s.to = "2016.01.01";
  const std::string json = summaryJson(s);
  TempDir dir;
  test::writeFile(dir / "s.json", json);
  std::string out;
  ASSERT_EQ(test::run(test::systemPython() +
                          " -c 'import json,sys; s=json.load(open(sys.argv[1])); print(repr(s[\"document\"]), "
                          "s[\"warnings\"], s[\"invoices\"], s[\"gross_by_month\"], s[\"payment_narrowed\"])' '" +
                          (dir / "s.json").string() + "' 2>&1",
                      &out),
            0)
      << out << json;
  // The empty document is an empty string, warnings is an empty list, and both maps are empty
  // objects rather than lists.
  EXPECT_EQ(out, "'' [] {} {} False\n");
}

// ---------------------------------------------------------------- tax number

TEST(TaxNumber, forms_vat_codes_and_county_codes) {
  // Each text with the answer validTaxNumber must give. The groups cover surrounding spaces, the
  // unhyphenated form, the check digit, the middle code, the last two digits, and wrong separators
  // or grouping.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"12345676-2-08", true},  {"12345676208", true},     {" 12345676-2-08 ", true}, {"10000001-1-02", true},
      {"10000001-5-20", true},  {"10000001-3-22", true},   {"10000001-3-44", true},   {"10000001-3-51", true},
      {"12345678-2-08", false},  // check digit
      {"10000001-0-02", false}, {"10000001-6-02", false},  {"10000001-9-02", false},  // VAT code
      {"10000001-1-00", false}, {"10000001-1-01", false},  {"10000001-1-21", false},  {"10000001-1-45", false},
      {"10000001-1-50", false}, {"10000001-1-52", false},  {"10000001-1-99", false},  // county
      {"", false},              {"12345676", false},       {"12345676-2-8", false},   {"1234567-62-08", false},
      {"12345676 2 08", false}, {"12345676-208", false},   {"1234567620", false},     {"123456762080", false},
      {"1234567a-2-08", false}, {"12345676-2-0x", false},  {"HU12345676", false},     {"12345676/2/08", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validTaxNumber(c.text), c.valid) << "'" << c.text << "'";
}

TEST(TaxNumber, check_digit_agrees_with_python_stdnum) {
  // 300 prefixes of seven digits, each with every eighth digit: one in ten is valid.
  std::vector<std::string> numbers;
  // Fixed seed, so every run tests the same numbers.
  uint64_t x = 12345;
  for (int i = 0; i < 300; ++i) {
    // Unsigned arithmetic wraps modulo 2^64, giving a repeatable pseudo-random sequence.
    x = (x * 6364136223846793005ULL + 1442695040888963407ULL);
    char prefix[16];
    // The upper bits are reduced to seven digits and zero-padded, so a small value still gives a
    // seven-digit prefix.
    std::snprintf(prefix, sizeof prefix, "%07llu", static_cast<unsigned long long>((x >> 33) % 10000000));
    // Every possible eighth digit is tried for each prefix.
    for (char d = '0'; d <= '9'; ++d) numbers.push_back(std::string(prefix) + d);
  }
  TempDir dir;
  std::string list;
  for (const std::string& n : numbers) list += n + "\n";
  test::writeFile(dir / "numbers", list);
  std::string out;
  const int status = test::run(test::systemPython() +
                                   " -c 'import sys; from stdnum.hu import anum; "
                                   "[print(int(anum.is_valid(l.strip()))) for l in open(sys.argv[1])]' '" +
                                   (dir / "numbers").string() + "' 2>&1",
                               &out);
  // Without the stdnum package the script fails, and this message says why.
  ASSERT_EQ(status, 0) << "python3-stdnum is needed (apt-get install python3-stdnum): " << out;
  std::istringstream in(out);
  int validCount = 0;
  for (const std::string& n : numbers) {
    int theirs = -1;
    // One answer per number, in file order.
    ASSERT_TRUE(in >> theirs) << out;
    validCount += theirs;
    // The suffix is taken from forms the cases accept, so only the eighth digit decides the
    // result.
    EXPECT_EQ(validTaxNumber(n + "-2-08"), theirs == 1) << n;
    EXPECT_EQ(validTaxNumber(n + "411"), theirs == 1) << n;
  }
  // The test expects exactly one of the ten eighth digits to pass for each prefix, giving 300
  // valid numbers.
  EXPECT_EQ(validCount, 300);
}

}  // namespace
}  // namespace ptg
