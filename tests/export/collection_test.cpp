// The invoice collection: the work table refilled from the two source
// invoice tables through the period and payment-method filter, with the
// customer's name and address, the forint marking and the conversion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/date.h"
#include "data/dbf.h"
#include "data/decimal.h"
#include "data/errors.h"
#include "data/invoice_collection.h"
#include "data/tables.h"
#include "export/export_fixtures.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// ---------------------------------------------------------------- fixtures

using test::sourceLayout;

// One source record; empty texts leave the column blank.
struct Invoice {
  std::string kod;
  std::string datum;  // date text; empty: blank date
  std::string fizmod = "Készpénz";
  std::string avkod = "";
  std::string deviza = "";
  std::string arfolyam = "";  // empty: blank rate
  std::string szamlft = "1000";
  std::string afa = "270";
  std::string kodHosszu = "";
  std::string storno = "";
  bool deleted = false;
};

Decimal dec(const std::string& text) {
  std::optional<Decimal> d = Decimal::parse(text);
  if (!d) throw std::invalid_argument("no number: " + text);
  return *d;
}

void writeSource(const fs::path& file, const std::vector<Invoice>& invoices, const std::vector<FieldDef>& layout) {
  createTable(file, layout);
  DbfTable t;
  t.open(file);
  for (const Invoice& inv : invoices) {
    t.append();
    t.setString("KOD", inv.kod);
    if (!inv.avkod.empty()) t.setString("AVKOD", inv.avkod);
    if (!inv.datum.empty()) t.setDate("DATUM", parseDateText(inv.datum));
    if (!inv.deviza.empty()) t.setString("DEVIZAKOD", inv.deviza);
    if (!inv.arfolyam.empty()) t.setNumber("ARFOLYAM", dec(inv.arfolyam));
    t.setString("KOD_HOSSZU", inv.kodHosszu.empty() ? "SZ-" + inv.kod : inv.kodHosszu);
    t.setString("STORNO", inv.storno);
    if (!inv.afa.empty()) t.setNumber("AFA_ERTEK", dec(inv.afa));
    if (!inv.szamlft.empty()) t.setNumber("SZAMLFT", dec(inv.szamlft));
    t.setString("FIZMOD", inv.fizmod);
    t.post();
  }
  // Deleted records are marked after all are stored, as dBase leaves them.
  for (size_t i = 0; i < invoices.size(); ++i) {
    if (!invoices[i].deleted) continue;
    t.moveTo(static_cast<uint32_t>(i + 1));
    t.deleteRecord();
  }
  t.close();
}

void writeSource(const fs::path& file, const std::vector<Invoice>& invoices, int arfolyamDecimals = 4) {
  writeSource(file, invoices, sourceLayout(arfolyamDecimals));
}

// Writes dBase's overflow filler (asterisks) over a column of a stored record.
void fillWithAsterisks(const fs::path& file, uint32_t recno, const char* column) {
  DbfTable t;
  t.open(file);
  const FieldDef& f = t.fields()[static_cast<size_t>(t.requireField(column))];
  const size_t recordLength = t.recordLength();
  t.close();
  std::string bytes = test::readFile(file);
  const size_t header = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
  const size_t at = header + (recno - 1) * recordLength + static_cast<size_t>(f.offset);
  bytes.replace(at, static_cast<size_t>(f.length), static_cast<size_t>(f.length), '*');
  test::writeFile(file, bytes);
}

// Makes a look-up that finds the customer record with this code throw, as
// a damaged record would: the table's filter is asked of each record that a
// look-up finds. (The code is not ASCII, so that it is looked up when an
// invoice names it rather than learnt beforehand.)
void failOnCustomer(DbfTable& ugyfelek, const std::string& code) {
  auto armed = std::make_shared<bool>(false);
  ugyfelek.setFilter([code, armed](const DbfTable& t) -> bool {
    if (*armed && t.getString("KOD") == code) throw TableError("The customer " + code + " cannot be read.");
    return true;
  });
  *armed = true;  // from here on: setting the filter has read every record
}

using Customer = test::CustomerRow;

// Stored order matters: the look-up's choices depend on it.
const std::vector<Customer> kCustomers = {
    {"K0011", "Előbb álló előtag Kft.", "1111", "Budapest", "Első utca 1."},
    {"K001", "Árvíztűrő Tükörfúrógép Szerviz és Fia Bt", "9021", "Győr", "Rövid u. 2."},
    {"K002", "Kis Ödön", "9400", "Sopron", "Baross Gábor út 123. II. emelet 4. ajtó"},
    {"Á1", "Ékezetes Kódú Ügyfél", "7621", "Pécs", "Király utca 9."},
    {"K0502", "Második előtag", "6720", "Szeged", "Kárász u. 5."},
    {"K0501", "Harmadik előtag", "8000", "Székesfehérvár", "Fő tér 1."},
};

void writeCustomers(const fs::path& folder, const std::vector<Customer>& customers) {
  test::writeCustomerTable(folder, customers);
}

// A work-table record as stored.
struct WorkRow {
  std::string kod, datumkod, datum, avkod, deviza, kodHosszu, storno;
  Decimal arfolyam, szamlft, afa;
  std::string avnev, avcim, avirszam, rVaros;
};

// Every event the busy window gets, in order, with the number of work-table
// records at the moment the record was announced.
class RecordingObserver : public CollectionObserver {
 public:
  explicit RecordingObserver(DbfTable* work = nullptr) : work_(work) {}
  void shown() override { events.push_back("shown"); }
  void progress(std::string_view table, std::string_view kod) override {
    events.push_back("progress " + std::string(table) + " " + std::string(kod));
    if (work_) storedBefore.push_back(work_->liveCount());
  }
  void processEvents() override { events.push_back("events"); }
  void hidden() override { events.push_back("hidden"); }

  std::vector<std::string> events;
  std::vector<uint32_t> storedBefore;

 private:
  DbfTable* work_;
};

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override { writeCustomers(dir.path(), kCustomers); }

  void sources(const std::vector<Invoice>& main, const std::vector<Invoice>& valuta) {
    writeSource(dir / "mszkifej.dbf", main);
    writeSource(dir / "mszkifej_valuta.dbf", valuta);
  }

  // One refill of the work table; the work table is closed afterwards and
  // its records are read back from the file in stored order.
  std::vector<WorkRow> collect(const CollectionFilter& filter, RecordingObserver* observer = nullptr) {
    {
      DbfTable ugyfelek;
      TableOptions o;
      o.readOnly = true;
      ugyfelek.open(findTableFile(dir.path(), "Ugyfelek.DBF"), o);
      DbfTable work = openWorkTable(dir.path());
      InvoiceCollection collection(dir.path(), ugyfelek, work, observer);
      collection.beolvasas(filter);
    }
    return storedWork();
  }

  // One refill of March whose customer of code `unreadable` cannot be read:
  // its error (empty: none), and what the observer heard.
  struct Refill {
    std::string error;
    std::vector<std::string> events;
    std::vector<uint32_t> storedBefore;
  };
  Refill refillWithUnreadableCustomer(const std::string& unreadable) {
    const CollectionFilter march{"2016.03.01", "2016.03.31", "Nem érdekes"};
    DbfTable ugyfelek;
    ugyfelek.open(dir / "Ugyfelek.DBF");
    failOnCustomer(ugyfelek, unreadable);
    DbfTable work = openWorkTable(dir.path());
    RecordingObserver observer(&work);
    InvoiceCollection collection(dir.path(), ugyfelek, work, &observer);
    Refill r;
    try {
      collection.beolvasas(march);
    } catch (const TableError& e) {
      r.error = e.what();
    }
    r.events = observer.events;
    r.storedBefore = observer.storedBefore;
    return r;
  }

  std::vector<WorkRow> storedWork() {
    DbfTable t;
    TableOptions o;
    o.readOnly = true;
    t.open(dir / "bizfej_work.DBF", o);
    std::vector<WorkRow> rows;
    for (t.first(); !t.eof(); t.next()) {
      WorkRow r;
      r.kod = t.getString("KOD");
      r.datumkod = t.getString("DATUMKOD");
      r.datum = t.getDate("DATUM").text();
      r.avkod = t.getString("AVKOD");
      r.deviza = t.getString("DEVIZAKOD");
      r.kodHosszu = t.getString("KOD_HOSSZU");
      r.storno = t.getString("STORNO");
      r.arfolyam = t.getNumber("ARFOLYAM");
      r.szamlft = t.getNumber("SZAMLFT");
      r.afa = t.getNumber("AFA_ERTEK");
      r.avnev = t.getString("AVNEV");
      r.avcim = t.getString("AVCIM");
      r.avirszam = t.getString("AVIRSZAM");
      r.rVaros = t.getString("R_VAROS");
      rows.push_back(r);
    }
    return rows;
  }

  static std::vector<std::string> kods(const std::vector<WorkRow>& rows) {
    std::vector<std::string> k;
    for (const WorkRow& r : rows) k.push_back(r.kod);
    return k;
  }

  TempDir dir;
};

const CollectionFilter kMarch{"2016.03.01", "2016.03.31", "Nem érdekes"};

// ---------------------------------------------------------------- the record filter

// Records around the period 2016.03.01..2016.03.31 with assorted payment texts.
struct FilterRecord {
  const char* kod;
  const char* datum;  // "" is a blank date
  const char* fizmod;
};
// clang-format off
const std::vector<FilterRecord> kFilterMain = {
    {"P01", "2016.02.29", "Készpénz"},
    {"P02", "2016.03.01", "Készpénz"},
    {"P03", "2016.03.31", "Készpénz"},
    {"P04", "2016.04.01", "Készpénz"},
    {"P05", "2016.03.15", "Átutalás"},
    {"P06", "2016.03.15", "Kártya"},
    {"P07", "2016.03.15", "kártya"},      // lower case: no "K"
    {"P08", "2016.03.15", ""},
    {"P09", "2016.03.15", "Atutalás"},    // "tut" at 2 to 4 without the accent
    {"P10", "2016.03.15", "utalás"},
    {"P11", "2016.03.15", " Készpénz"},   // a blank first
    {"P12", "",           "Készpénz"},    // no date: day zero, outside every period
};
const std::vector<FilterRecord> kFilterValuta = {
    {"P13", "2016.04.01", "Átutalás"},
    {"P14", "2016.02.29", "Átutalás"},
    {"P15", "2016.03.31", "Átutalás"},
    {"P16", "2016.03.01", "K"},
    {"P17", "2016.03.20", "Ítut"},        // any first character
    {"P18", "1999.03.15", "Nem érdekes"},
};
// clang-format on

const std::set<std::string> kInPeriod = {"P02", "P03", "P05", "P06", "P07", "P08",
                                         "P09", "P10", "P11", "P15", "P16", "P17"};
const std::set<std::string> kCash = {"P02", "P03", "P06", "P16"};
const std::set<std::string> kTransfer = {"P05", "P09", "P15", "P17"};

struct FilterCase {
  const char* fizmod;
  const std::set<std::string>* expected;
};
// clang-format off
const FilterCase kFilterCases[] = {
    {"Nem érdekes", &kInPeriod},
    {"Készpénz",    &kCash},
    {"Átutalás",    &kTransfer},   // "tut" is characters 2 to 4, bytes 3 to 5 in UTF-8
    // Texts that no rule takes narrow nothing further, but the period holds.
    {"",            &kInPeriod},
    {"nem érdekes", &kInPeriod},
    {"Bankkártya",  &kInPeriod},
    {"kártya",      &kInPeriod},
    // Typed texts that a rule does take: a "K" first, or "tut" at 2 to 4;
    // when both hold, the later rule (transfers) stands.
    {"Kártya",      &kCash},
    {"K",           &kCash},
    {"Nem",         &kInPeriod},
    {"Xtut",        &kTransfer},
    {"Ktut",        &kTransfer},
};
// clang-format on

TEST_F(CollectionTest, filter_period_and_payment_rules) {
  std::vector<Invoice> main, valuta;
  for (const FilterRecord& r : kFilterMain) main.push_back({r.kod, r.datum, r.fizmod});
  for (const FilterRecord& r : kFilterValuta) valuta.push_back({r.kod, r.datum, r.fizmod});
  // Deleted records that every filter would take are never collected.
  main.push_back({"P90", "2016.03.15", "Készpénz", "", "", "", "1", "1", "", "", true});
  valuta.push_back({"P91", "2016.03.15", "Átutalás", "", "", "", "1", "1", "", "", true});
  sources(main, valuta);

  // The fixture holds the payment texts in code page 852, one byte a character.
  {
    DbfTable t;
    t.open(dir / "mszkifej.dbf");
    t.moveTo(5);
    ASSERT_EQ(t.getString("FIZMOD"), "Átutalás");
    ASSERT_EQ(t.raw(t.fieldIndex("FIZMOD")).substr(0, 8), "\xB5tutal\xA0s");
  }

  for (const FilterCase& c : kFilterCases) {
    SCOPED_TRACE(std::string("payment text \"") + c.fizmod + "\"");
    const CollectionFilter filter{"2016.03.01", "2016.03.31", c.fizmod};
    const std::vector<WorkRow> rows = collect(filter);
    const std::vector<std::string> got = kods(rows);
    std::vector<std::string> want(c.expected->begin(), c.expected->end());
    // Those of mszkifej.dbf first (P01..P12), then those of mszkifej_valuta.dbf.
    EXPECT_EQ(got, want);

    // The filter on plain values and the filter handler answer the same.
    for (const auto* group : {&kFilterMain, &kFilterValuta}) {
      for (const FilterRecord& r : *group) {
        const std::string d = *r.datum ? r.datum : Date().text();
        EXPECT_EQ(InvoiceCollection::accepts(filter, d, r.fizmod), c.expected->count(r.kod) == 1)
            << r.kod << " " << d << " \"" << r.fizmod << "\"";
      }
    }
  }
}

TEST_F(CollectionTest, filter_handler_reads_the_record_it_is_given) {
  std::vector<Invoice> main;
  for (const FilterRecord& r : kFilterMain) main.push_back({r.kod, r.datum, r.fizmod});
  sources(main, {});
  for (const FilterCase& c : kFilterCases) {
    SCOPED_TRACE(std::string("payment text \"") + c.fizmod + "\"");
    DbfTable ugyfelek;
    ugyfelek.open(dir / "Ugyfelek.DBF");
    DbfTable work = openWorkTable(dir.path());
    InvoiceCollection collection(dir.path(), ugyfelek, work, nullptr);
    collection.beolvasas({"2016.03.01", "2016.03.31", c.fizmod});

    DbfTable source;
    TableOptions o;
    o.readOnly = true;
    source.open(dir / "mszkifej.dbf", o);
    for (source.first(); !source.eof(); source.next()) {
      bool accept = true;
      collection.forrasfejFilterRecord(source, accept);
      const std::string kod = source.getString("KOD");
      EXPECT_EQ(accept, c.expected->count(kod) == 1) << kod;
    }
  }
}

TEST_F(CollectionTest, filter_handler_is_the_filter_that_runs) {
  // A date that its month lacks (30 February) passes or fails the period by
  // its digits; the copy then reports it. The handler answers so too,
  // without reading the date.
  sources({{"Q1", "2016.02.28"}, {"Q2", "2016.02.28"}, {"Q3", "2016.04.01"}}, {});
  {
    DbfTable t;
    t.open(dir / "mszkifej.dbf");
    t.moveTo(2);
    t.edit();
    t.setRaw(t.requireField("DATUM"), "20160230");
    t.post();
  }
  struct Case {
    CollectionFilter filter;
    std::vector<bool> accepted;  // Q1, Q2, Q3
  };
  const Case cases[] = {
      {{"2016.02.01", "2016.03.31", "Nem érdekes"}, {true, true, false}},
      {{"2016.03.01", "2016.04.30", "Nem érdekes"}, {false, false, true}},
      {{"2016.02.01", "2016.03.31", "Átutalás"}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.kezdo + " - " + c.filter.zaro + " " + c.filter.fizmod);
    DbfTable ugyfelek;
    ugyfelek.open(dir / "Ugyfelek.DBF");
    DbfTable work = openWorkTable(dir.path());
    InvoiceCollection collection(dir.path(), ugyfelek, work, nullptr);
    if (c.accepted[1]) {
      // Taken by the filter, refused when its date is copied.
      try {
        collection.beolvasas(c.filter);
        ADD_FAILURE() << "Q2 was not taken";
      } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find("The invoice's KOD is 'Q2'"), std::string::npos) << e.what();
      }
    } else {
      collection.beolvasas(c.filter);
    }
    DbfTable source;
    TableOptions o;
    o.readOnly = true;
    source.open(dir / "mszkifej.dbf", o);
    std::vector<bool> got;
    for (source.first(); !source.eof(); source.next()) {
      bool accept = true;
      collection.forrasfejFilterRecord(source, accept);
      got.push_back(accept);
    }
    EXPECT_EQ(got, c.accepted);
  }
}

// ---------------------------------------------------------------- what is copied

TEST_F(CollectionTest, both_tables_in_code_order_with_datumkod) {
  // Appended out of code order and out of date order; "A10" sorts before
  // "A2" (codes are texts), and A5 stands in both tables.
  sources(
      {
          {"A2", "2016.03.01"},
          {"A5", "2016.03.10"},
          {"A10", "2016.03.05"},
          {"A3", "2016.03.05", "Készpénz", "", "", "", "1", "1", "", "", true},  // deleted
          {"12345", "2016.03.05"},
      },
      {
          {"A5", "2016.03.02", "Átutalás"},
          {"A1", "2016.03.31", "Átutalás"},
      });
  const std::vector<WorkRow> rows = collect(kMarch);
  EXPECT_EQ(kods(rows), (std::vector<std::string>{"12345", "A10", "A2", "A5", "A1", "A5"}));
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].datumkod, "2016.03.0512345");
  EXPECT_EQ(rows[1].datumkod, "2016.03.05A10");
  EXPECT_EQ(rows[3].datumkod, "2016.03.10A5");
  EXPECT_EQ(rows[5].datumkod, "2016.03.02A5");
  EXPECT_EQ(rows[5].datum, "2016.03.02");
  EXPECT_EQ(rows[5].kodHosszu, "SZ-A5");
}

// Day zero (a blank date) is stored blank with "1899.12.30" leading its
// DATUMKOD; other days as their digits, also of the earliest years.
TEST_F(CollectionTest, day_zero_and_early_years_in_datum_and_datumkod) {
  sources({{"Z0", ""}, {"Z1", "1899.12.31"}, {"Z2", "0001.01.01"}, {"Z3", "1900.02.28"}, {"Z4", "1900.03.01"}},
          {{"Z5", "", "Átutalás"}});
  collect({"0001.01.01", "1900.02.28", "Nem érdekes"});
  DbfTable t;
  TableOptions o;
  o.readOnly = true;
  t.open(dir / "bizfej_work.DBF", o);
  std::vector<std::string> seen;
  for (t.first(); !t.eof(); t.next())
    seen.push_back(std::string(t.raw(t.requireField("KOD")).substr(0, 2)) + "|" +
                   std::string(t.raw(t.requireField("DATUM"))) + "|" + t.getString("DATUMKOD"));
  EXPECT_EQ(seen, (std::vector<std::string>{"Z0|        |1899.12.30Z0", "Z1|18991231|1899.12.31Z1",
                                            "Z2|00010101|0001.01.01Z2", "Z3|19000228|1900.02.28Z3",
                                            "Z5|        |1899.12.30Z5"}));
}

TEST_F(CollectionTest, work_table_file_read_by_another_dbase_reader) {
  PTG_SKIP_ON_WINDOWS(test::kNoLinuxPeers);
  sources({{"B2", "2016.03.07", "Készpénz", "K002", "", "0", "100", "27", "SZ/2016/2", "SZ/2016/1"},
           {"B1", "2016.03.06", "Készpénz", "K001", "EUR", "310.5", "-100.5", "0"}},
          {{"B0", "2016.03.05", "Átutalás", "ZZZ", "", "1", "12.34", "3.33"}});
  collect(kMarch);
  // python3-dbfread reads the stored bytes: stored order, the columns as written.
  const fs::path script = dir / "read.py";
  test::writeFile(script,
                  "import sys, dbfread\n"
                  "t = dbfread.DBF(sys.argv[1], encoding='cp852', raw=True)\n"
                  "for r in t:\n"
                  "    print('|'.join(r[c].decode('cp852').strip() for c in\n"
                  "        ('KOD','DATUMKOD','DATUM','AVKOD','DEVIZAKOD','ARFOLYAM','KOD_HOSSZU',\n"
                  "         'STORNO','SZAMLFT','AFA_ERTEK','AVNEV','AVIRSZAM')))\n");
  std::string out;
  ASSERT_EQ(test::run(test::systemPython() + " '" + script.string() + "' '" + (dir / "bizfej_work.DBF").string() +
                          "' 2>&1",
                      &out),
            0)
      << out;
  EXPECT_EQ(out,
            "B1|2016.03.06B1|20160306|K001|EUR|310.500000|SZ-B1||-31205.250000|0.000000|"
            "Árvíztűrő Tükörfúrógép Szerviz|9021\n"
            "B2|2016.03.07B2|20160307|K002|HUF|0.000000|SZ/2016/2|SZ/2016/1|100.000000|27.000000|Kis Ödön|9400\n"
            "B0|2016.03.05B0|20160305|ZZZ|HUF|1.000000|SZ-B0||12.340000|3.330000||\n");
}

TEST_F(CollectionTest, currency_and_conversion) {
  // clang-format off
  struct Case { const char* kod; const char* deviza; const char* arfolyam; const char* szamlft; const char* afa;
                const char* wantDeviza; const char* wantArfolyam; const char* wantSzamlft; const char* wantAfa; };
  const Case cases[] = {
      {"C1", "EUR", "310.5", "100",     "27",    "EUR", "310.5", "31050",    "8383.5"},
      {"C2", "",    "310.5", "100",     "27",    "HUF", "310.5", "31050",    "8383.5"},
      {"C3", "EUR", "0",     "100",     "27",    "EUR", "0",     "100",      "27"},
      {"C4", "",    "1",     "1234.56", "-0.01", "HUF", "1",     "1234.56",  "-0.01"},
      {"C5", "USD", "",      "99.99",   "0.01",  "USD", "0",     "99.99",    "0.01"},   // blank rate
      {"C6", "",    "",      "-50",     "-13.5", "HUF", "0",     "-50",      "-13.5"},
      {"C7", "USD", "0.0001","0.01",    "12.34", "USD", "0.0001","0.000001", "0.001234"},
      {"C8", "EUR", "-2",    "10.25",   "0",     "EUR", "-2",    "-20.5",    "0"},
      {"C9", "HUF", "1.0001","10000",   "2700",  "HUF", "1.0001","10001",    "2700.27"},
  };
  // clang-format on
  std::vector<Invoice> main;
  for (const Case& c : cases) {
    Invoice inv{c.kod, "2016.03.10"};
    inv.deviza = c.deviza;
    inv.arfolyam = c.arfolyam;
    inv.szamlft = c.szamlft;
    inv.afa = c.afa;
    main.push_back(inv);
  }
  sources(main, {});
  const std::vector<WorkRow> rows = collect(kMarch);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.kod);
    EXPECT_EQ(rows[i].kod, c.kod);
    EXPECT_EQ(rows[i].deviza, c.wantDeviza);
    EXPECT_EQ(rows[i].arfolyam, dec(c.wantArfolyam));
    EXPECT_EQ(rows[i].szamlft, dec(c.wantSzamlft)) << rows[i].szamlft.toString();
    EXPECT_EQ(rows[i].afa, dec(c.wantAfa)) << rows[i].afa.toString();
  }
}

TEST_F(CollectionTest, conversion_rounds_half_away_from_zero_to_six_decimals) {
  // A host table whose rate has five decimals: the products have seven.
  // clang-format off
  struct Case { const char* kod; const char* arfolyam; const char* szamlft; const char* afa;
                const char* wantSzamlft; const char* wantAfa; };
  const Case cases[] = {
      {"R1", "0.00005", "0.01",  "-0.01", "0.000001",  "-0.000001"},  // exactly half
      {"R2", "1.00001", "1.25",  "-1.25", "1.250013",  "-1.250013"},  // 1.2500125
      {"R3", "1.00001", "0.03",  "0.07",  "0.03",      "0.070001"},   // 0.0300003, 0.0700007
      {"R4", "0.00004", "0.01",  "-0.03", "0",         "-0.000001"},  // 0.0000004, -0.0000012
      {"R5", "-0.00005","0.03",  "-0.03", "-0.000002", "0.000002"},   // -0.0000015, 0.0000015
  };
  // clang-format on
  std::vector<Invoice> main;
  for (const Case& c : cases) {
    Invoice inv{c.kod, "2016.03.10"};
    inv.deviza = "EUR";
    inv.arfolyam = c.arfolyam;
    inv.szamlft = c.szamlft;
    inv.afa = c.afa;
    main.push_back(inv);
  }
  writeSource(dir / "mszkifej.dbf", main, 5);
  writeSource(dir / "mszkifej_valuta.dbf", {});
  const std::vector<WorkRow> rows = collect(kMarch);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.kod);
    EXPECT_EQ(rows[i].szamlft, dec(c.wantSzamlft)) << rows[i].szamlft.toString();
    EXPECT_EQ(rows[i].afa, dec(c.wantAfa)) << rows[i].afa.toString();
    EXPECT_EQ(rows[i].arfolyam, dec(c.arfolyam));
  }
}

TEST_F(CollectionTest, customer_look_up) {
  // clang-format off
  struct Case { const char* avkod; const char* avnev; const char* avcim; const char* avirszam; const char* rVaros; };
  const Case cases[] = {
      // An exact match wins over K0011, which begins with K001 and stands earlier.
      // The name is cut to 30 characters (not bytes).
      {"K001", "Árvíztűrő Tükörfúrógép Szerviz", "Rövid u. 2.",               "9021", "Győr"},
      {"k001", "Árvíztűrő Tükörfúrógép Szerviz", "Rövid u. 2.",               "9021", "Győr"},  // case ignored
      {"K002", "Kis Ödön",                       "Baross Gábor út 123. II.",  "9400", "Sopron"},  // CIM cut to 25
      {"á1",   "Ékezetes Kódú Ügyfél",           "Király utca 9.",            "7621", "Pécs"},    // accented case
      {"K05",  "Második előtag",                 "Kárász u. 5.",              "6720", "Szeged"},  // first of two prefixes
      {"K00",  "Előbb álló előtag Kft.",         "Első utca 1.",              "1111", "Budapest"},
      {"ZZZ",  "",                               "",                          "",     ""},        // no such customer
      {"",     "",                               "",                          "",     ""},        // empty code finds nothing
      {"K001", "Árvíztűrő Tükörfúrógép Szerviz", "Rövid u. 2.",               "9021", "Győr"},    // again, after misses
      {"K0501","Harmadik előtag",                "Fő tér 1.",                 "8000", "Székesfehérvár"},
  };
  // clang-format on
  std::vector<Invoice> main;
  int n = 0;
  for (const Case& c : cases) {
    Invoice inv{"L" + std::to_string(10 + n++), "2016.03.10"};
    inv.avkod = c.avkod;
    main.push_back(inv);
  }
  sources(main, {});
  const std::vector<WorkRow> rows = collect(kMarch);
  ASSERT_EQ(rows.size(), std::size(cases)) << "a customer that is not found still leaves its invoice collected";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string("AVKOD \"") + c.avkod + "\"");
    EXPECT_EQ(rows[i].avkod, c.avkod);
    EXPECT_EQ(rows[i].avnev, c.avnev);
    EXPECT_EQ(rows[i].avcim, c.avcim);
    EXPECT_EQ(rows[i].avirszam, c.avirszam);
    EXPECT_EQ(rows[i].rVaros, c.rVaros);
  }
}

// Codes that differ only in letter case, and a deleted customer before a
// live one of the same code: each invoice gets the first live customer in
// stored order whose code equals its own with case ignored, whichever of
// the spellings comes first and whichever the invoice uses.
TEST_F(CollectionTest, customers_of_codes_that_differ_only_in_case) {
  fs::remove(dir / "Ugyfelek.DBF");
  writeCustomers(dir.path(), {{"K003", "Első nagy", "1111", "Budapest", "A u. 1."},
                              {"k003", "Második kicsi", "2222", "Vác", "B u. 2."},
                              {"m7", "Első kicsi", "3333", "Eger", "C u. 3."},
                              {"M7", "Második nagy", "4444", "Pécs", "D u. 4."},
                              {"D9", "Törölt", "5555", "Győr", "E u. 5."},
                              {"D9", "Élő", "6666", "Szeged", "F u. 6."}});
  {
    DbfTable t;
    t.open(dir / "Ugyfelek.DBF");
    t.moveTo(5);
    t.deleteRecord();
  }
  struct Case {
    const char* avkod;
    const char* avnev;
  };
  const Case cases[] = {{"K003", "Első nagy"}, {"k003", "Első nagy"}, {"m7", "Első kicsi"},
                        {"M7", "Első kicsi"},  {"D9", "Élő"},         {"d9", "Élő"}};
  std::vector<Invoice> main;
  int n = 0;
  for (const Case& c : cases) {
    Invoice inv{"C" + std::to_string(10 + n++), "2016.03.10"};
    inv.avkod = c.avkod;
    main.push_back(inv);
  }
  sources(main, {});
  const std::vector<WorkRow> rows = collect(kMarch);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].avkod);
    EXPECT_EQ(rows[i].avnev, cases[i].avnev);
  }
}

// ---------------------------------------------------------------- the busy window

TEST_F(CollectionTest, observer_sees_each_table_and_each_record_before_it_is_stored) {
  // Upper-case file names, as tables copied from Windows come.
  writeSource(dir / "MSZKIFEJ.DBF", {{"12345", "2016.03.05"},
                                     {"00001", "2016.02.01"},  // outside the period: not announced
                                     {"00002", "2016.03.05", "Készpénz", "", "", "", "1", "1", "", "", true},
                                     {"11111", "2016.03.31"}});
  writeSource(dir / "MSZKIFEJ_VALUTA.DBF", {{"V9", "2016.03.01", "Átutalás"}});
  DbfTable ugyfelek;
  ugyfelek.open(dir / "Ugyfelek.DBF");
  DbfTable work = openWorkTable(dir.path());
  // A leftover of an earlier run, emptied before anything is announced.
  work.append();
  work.setString("KOD", "OLD");
  work.post();
  RecordingObserver observer(&work);
  InvoiceCollection collection(dir.path(), ugyfelek, work, &observer);
  collection.beolvasas(kMarch);
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "shown",
                                 "progress mszkifej.dbf 11111",
                                 "events",
                                 "progress mszkifej.dbf 12345",
                                 "events",
                                 "hidden",
                                 "shown",
                                 "progress mszkifej_valuta.dbf V9",
                                 "events",
                                 "hidden",
                             }));
  // Announced before the append: 0, 1 and 2 records stored at those moments.
  EXPECT_EQ(observer.storedBefore, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(work.liveCount(), 3u);
}

// Codes that are not ASCII reach the observer as UTF-8, whole, and in the
// work table in code page 852.
TEST_F(CollectionTest, observer_hears_codes_that_are_not_ascii_as_utf8) {
  sources({{"ÁRVÍZ-01Ő", "2016.03.05"}, {"A-0002", "2016.03.05"}}, {{"Ű/ŐÉ", "2016.03.06", "Átutalás"}});
  RecordingObserver observer;
  const std::vector<WorkRow> rows = collect(kMarch, &observer);
  EXPECT_EQ(observer.events, (std::vector<std::string>{"shown", "progress mszkifej.dbf A-0002", "events",
                                                       "progress mszkifej.dbf ÁRVÍZ-01Ő", "events", "hidden", "shown",
                                                       "progress mszkifej_valuta.dbf Ű/ŐÉ", "events", "hidden"}));
  EXPECT_EQ(kods(rows), (std::vector<std::string>{"A-0002", "ÁRVÍZ-01Ő", "Ű/ŐÉ"}));
}

// The copy goes in batches of records: an invoice that cannot be read deep
// in a later batch still ends the copy right there, with every invoice
// before it stored in code order and announced before it was stored, and
// the failing one announced.
TEST_F(CollectionTest, an_unreadable_invoice_after_many_keeps_every_invoice_before_it) {
  constexpr int kInvoices = 2500, kBad = 2100;
  std::vector<Invoice> main;
  for (int i = 1; i <= kInvoices; ++i) {
    char kod[8];
    std::snprintf(kod, sizeof kod, "N%04d", i);
    main.push_back({kod, "2016.03.05"});
  }
  sources(main, {{"V1", "2016.03.07", "Átutalás"}});
  // dBase's overflow filler in the amount of invoice kBad.
  {
    DbfTable t;
    t.open(dir / "mszkifej.dbf");
    const FieldDef& f = t.fields()[static_cast<size_t>(t.requireField("SZAMLFT"))];
    std::string bytes = test::readFile(dir / "mszkifej.dbf");
    const size_t header = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
    const size_t at = header + static_cast<size_t>(kBad - 1) * t.recordLength() + static_cast<size_t>(f.offset);
    t.close();
    bytes.replace(at, static_cast<size_t>(f.length), static_cast<size_t>(f.length), '*');
    test::writeFile(dir / "mszkifej.dbf", bytes);
  }
  DbfTable ugyfelek;
  ugyfelek.open(dir / "Ugyfelek.DBF");
  {
    DbfTable work = openWorkTable(dir.path());
    RecordingObserver observer(&work);
    InvoiceCollection collection(dir.path(), ugyfelek, work, &observer);
    try {
      collection.beolvasas(kMarch);
      ADD_FAILURE() << "the filler was read as a number";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("KOD is 'N2100'"), std::string::npos) << e.what();
    }
    ASSERT_EQ(observer.storedBefore.size(), static_cast<size_t>(kBad));
    for (size_t i = 0; i < observer.storedBefore.size(); ++i) ASSERT_EQ(observer.storedBefore[i], i);
    EXPECT_EQ(observer.events.back(), "events") << "the failing invoice was announced";
    EXPECT_EQ(observer.events[observer.events.size() - 2], "progress mszkifej.dbf N2100");
  }
  const std::vector<std::string> stored = kods(storedWork());
  ASSERT_EQ(stored.size(), static_cast<size_t>(kBad - 1));
  for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], main[i].kod);
}

// The customers are looked up batch by batch too: a customer that cannot be
// looked up ends the copy at its invoice, wherever that stands in a batch,
// with every invoice before it stored whole (its customer's columns
// included) and announced before it was stored, and its own invoice
// announced.
TEST_F(CollectionTest, a_customer_that_cannot_be_looked_up_ends_the_copy_at_its_invoice) {
  fs::remove(dir / "Ugyfelek.DBF");
  std::vector<Customer> customers = kCustomers;
  customers.push_back({"HIBÁ", "Olvashatatlan", "1000", "Budapest", "Sehol 1."});
  writeCustomers(dir.path(), customers);
  // The customer codes the invoices take in turn, and the names they find.
  const std::vector<std::pair<std::string, std::string>> codes = {{"K001", "Árvíztűrő Tükörfúrógép Szerviz"},
                                                                  {"K002", "Kis Ödön"},
                                                                  {"ZZZ", ""},
                                                                  {"K05", "Második előtag"},
                                                                  {"á1", "Ékezetes Kódú Ügyfél"}};
  constexpr size_t kInvoices = 2500;
  // The first invoice, the first and the last of a later batch, and one deep in a batch.
  for (const size_t bad : {size_t{1}, size_t{1024}, size_t{1025}, size_t{2100}}) {
    SCOPED_TRACE("invoice " + std::to_string(bad));
    std::error_code ec;
    fs::remove(dir / "mszkifej.dbf", ec);
    fs::remove(dir / "mszkifej_valuta.dbf", ec);
    std::vector<Invoice> main;
    std::vector<std::string> names;
    for (size_t i = 1; i <= kInvoices; ++i) {
      char kod[8];
      std::snprintf(kod, sizeof kod, "N%04zu", i);
      Invoice inv{kod, "2016.03.05"};
      inv.avkod = i == bad ? "HIBÁ" : codes[i % codes.size()].first;
      names.push_back(i == bad ? "" : codes[i % codes.size()].second);
      main.push_back(inv);
    }
    sources(main, {{"V1", "2016.03.07", "Átutalás"}});
    {
      const Refill r = refillWithUnreadableCustomer("HIBÁ");
      EXPECT_EQ(r.error, "The customer HIBÁ cannot be read.") << "the customer that cannot be read is reported";
      ASSERT_EQ(r.storedBefore.size(), bad);
      for (size_t i = 0; i < r.storedBefore.size(); ++i) ASSERT_EQ(r.storedBefore[i], i);
      ASSERT_GE(r.events.size(), 2u);
      EXPECT_EQ(r.events.back(), "events") << "the failing invoice was announced";
      EXPECT_EQ(r.events[r.events.size() - 2], "progress mszkifej.dbf " + main[bad - 1].kod);
    }
    const std::vector<WorkRow> stored = storedWork();
    ASSERT_EQ(stored.size(), bad - 1);
    for (size_t i = 0; i < stored.size(); ++i) {
      ASSERT_EQ(stored[i].kod, main[i].kod);
      ASSERT_EQ(stored[i].avnev, names[i]) << main[i].kod;
    }
  }
}

// An invoice that fails: its values are read first, then its customer is
// looked up, then its values are stored. So a value that cannot be read is
// reported before a customer that cannot be looked up, and that before an
// amount the work table cannot hold; the invoices before it are stored and
// it is announced in each case.
TEST_F(CollectionTest, a_failing_invoice_reports_the_first_of_its_errors) {
  fs::remove(dir / "Ugyfelek.DBF");
  std::vector<Customer> customers = kCustomers;
  customers.push_back({"HIBÁ", "Olvashatatlan", "1000", "Budapest", "Sehol 1."});
  writeCustomers(dir.path(), customers);
  struct Case {
    const char* avkod;
    bool unreadable;   // the amount is dBase's overflow filler
    const char* want;  // in the error text
  };
  const Case cases[] = {
      {"K001", false, "the invoice with KOD 'A2' (record 2)"},  // too large for the work table
      {"HIBÁ", false, "The customer HIBÁ cannot be read."},
      {"HIBÁ", true, "The invoice's KOD is 'A2'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.avkod) + (c.unreadable ? " unreadable" : ""));
    std::error_code ec;
    fs::remove(dir / "mszkifej.dbf", ec);
    fs::remove(dir / "mszkifej_valuta.dbf", ec);
    Invoice tooLarge{"A2", "2016.03.06"};
    tooLarge.avkod = c.avkod;
    tooLarge.deviza = "EUR";
    tooLarge.arfolyam = "9999999.9999";
    tooLarge.szamlft = "999999999999.99";
    Invoice first{"A1", "2016.03.05"};
    first.avkod = "K002";
    sources({first, tooLarge, {"A3", "2016.03.07"}}, {});
    if (c.unreadable) fillWithAsterisks(dir / "mszkifej.dbf", 2, "SZAMLFT");
    {
      const Refill r = refillWithUnreadableCustomer("HIBÁ");
      ASSERT_FALSE(r.error.empty()) << "no error";
      EXPECT_NE(r.error.find(c.want), std::string::npos) << r.error;
      EXPECT_EQ(r.events, (std::vector<std::string>{"shown", "progress mszkifej.dbf A1", "events",
                                                    "progress mszkifej.dbf A2", "events"}));
    }
    const std::vector<WorkRow> stored = storedWork();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].kod, "A1");
    EXPECT_EQ(stored[0].avnev, "Kis Ödön");
  }
}

// Source columns wider than the work table's: the work record holds them cut
// to its columns, while the customer is looked up by the whole code, the
// observer hears the whole invoice code, and the findings name and compare
// whole invoice numbers.
TEST_F(CollectionTest, source_columns_wider_than_the_work_columns_count_whole) {
  std::vector<FieldDef> layout = sourceLayout();
  for (FieldDef& f : layout) {
    if (f.name == "KOD") f.length = 12;
    if (f.name == "AVKOD") f.length = 6;
    if (f.name == "KOD_HOSSZU") f.length = 30;
  }
  const std::string base(25, 'X');  // the first 25 characters of the numbers
  std::vector<Invoice> main = {
      {"C000000000ŐŰ", "2016.03.05"},  // its customer code only begins with K0011's
      {"B00000000002", "2016.03.05"},
      {"B00000000003", "2016.03.06"},
      {"B00000000004", "2016.03.06"},
      {"B00000000005", "2016.03.07"},
  };
  main[0].avkod = "K00119";
  main[0].kodHosszu = base + "Ő0001";
  main[1].avkod = "K0011";
  main[1].kodHosszu = base + "00002";
  main[2].avkod = "K0011";
  main[2].kodHosszu = base + "00003";  // differs from the one before beyond the work column
  main[3].avkod = "K001";
  main[3].kodHosszu = base + "00004";
  main[4].avkod = "K001";
  main[4].kodHosszu = base + "00004";  // the same number again
  writeSource(dir / "mszkifej.dbf", main, layout);
  writeSource(dir / "mszkifej_valuta.dbf", {});

  DbfTable ugyfelek;
  ugyfelek.open(dir / "Ugyfelek.DBF");
  RecordingObserver observer;
  CollectionFindings findings;
  {
    DbfTable work = openWorkTable(dir.path());
    InvoiceCollection collection(dir.path(), ugyfelek, work, &observer);
    collection.beolvasas(kMarch);
    findings = collection.takeFindings();
  }
  std::vector<std::string> told;
  for (const std::string& e : observer.events)
    if (e.rfind("progress ", 0) == 0) told.push_back(e);
  EXPECT_EQ(told, (std::vector<std::string>{"progress mszkifej.dbf B00000000002", "progress mszkifej.dbf B00000000003",
                                            "progress mszkifej.dbf B00000000004", "progress mszkifej.dbf B00000000005",
                                            "progress mszkifej.dbf C000000000ŐŰ"}));
  const std::vector<WorkRow> rows = storedWork();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[4].kod, "C000000000");
  EXPECT_EQ(rows[4].avkod, "K0011");
  EXPECT_EQ(rows[4].avnev, "") << "looked up by the whole code, K00119 finds no customer";
  EXPECT_EQ(rows[4].kodHosszu, base);
  EXPECT_EQ(rows[0].avnev, "Előbb álló előtag Kft.");
  EXPECT_EQ(rows[2].avnev, "Árvíztűrő Tükörfúrógép Szerviz");

  EXPECT_EQ(findings.customerNotFound.count, 1u);
  ASSERT_EQ(findings.customerNotFound.examples.size(), 1u);
  EXPECT_EQ(findings.customerNotFound.examples[0].szamla, base + "Ő0001");
  EXPECT_EQ(findings.customerNotFound.examples[0].datum, "2016.03.05");
  EXPECT_EQ(findings.repeatedNumbers.size(), 1u);
  EXPECT_TRUE(findings.repeatedNumbers.contains(invoiceNumberHash(base + "00004")));
}

// The record filter reads the whole source table before the first record is
// copied; the observer hears how far it has come (by record number, deleted
// records counted) every few thousand live records, and events run then, so
// the busy window does not stand still over thousands of records that do not
// match.
TEST_F(CollectionTest, observer_hears_how_far_the_filter_has_read_while_records_are_skipped) {
  class ReadingObserver : public RecordingObserver {
   public:
    void reading(std::string_view table, uint64_t recno, uint64_t total) override {
      events.push_back("reading " + std::string(table) + " " + std::to_string(recno) + "/" + std::to_string(total));
    }
  };
  constexpr int kRecords = 10000;
  std::vector<Invoice> main;
  main.reserve(kRecords);
  for (int i = 1; i <= kRecords; ++i) {
    char kod[16];
    std::snprintf(kod, sizeof kod, "A%05d", i);
    Invoice inv{kod, "2016.02.10"};  // outside the period: skipped
    if (i == kRecords) inv.datum = "2016.03.10";
    inv.deleted = i >= 100 && i < 104;  // four deleted records among the first 4096
    main.push_back(inv);
  }
  sources(main, {});
  ReadingObserver observer;
  ASSERT_EQ(collect(kMarch, &observer).size(), 1u);
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "shown",
                                 "reading mszkifej.dbf 0/10000",
                                 "reading mszkifej.dbf 4100/10000",  // the 4096th live record
                                 "events",
                                 "reading mszkifej.dbf 8196/10000",
                                 "events",
                                 "reading mszkifej.dbf 10000/10000",
                                 "progress mszkifej.dbf A10000",
                                 "events",
                                 "hidden",
                                 "shown",
                                 "reading mszkifej_valuta.dbf 0/0",
                                 "reading mszkifej_valuta.dbf 0/0",
                                 "hidden",
                             }));
}

TEST_F(CollectionTest, empty_sources_leave_an_empty_work_table) {
  sources({{"A1", "2016.03.05"}}, {});
  ASSERT_EQ(collect(kMarch).size(), 1u);
  fs::remove(dir / "mszkifej.dbf");
  fs::remove(dir / "mszkifej_valuta.dbf");
  sources({}, {});
  RecordingObserver observer;
  EXPECT_TRUE(collect(kMarch, &observer).empty());
  EXPECT_EQ(observer.events, (std::vector<std::string>{"shown", "hidden", "shown", "hidden"}));
}

TEST_F(CollectionTest, refill_replaces_the_previous_run) {
  sources({{"A1", "2016.03.01"}, {"A2", "2016.03.10"}, {"A3", "2016.03.11"}, {"A4", "2016.03.12"},
           {"A5", "2016.03.31"}},
          {{"A2", "2016.03.10", "Átutalás"}, {"V1", "2016.03.20", "Átutalás"}});
  DbfTable ugyfelek;
  ugyfelek.open(dir / "Ugyfelek.DBF");
  {
    DbfTable work = openWorkTable(dir.path());
    InvoiceCollection collection(dir.path(), ugyfelek, work, nullptr);
    collection.beolvasas(kMarch);
    EXPECT_EQ(work.liveCount(), 7u);
    // The same objects, a narrower period: only its records remain.
    collection.beolvasas({"2016.03.10", "2016.03.11", "Nem érdekes"});
    EXPECT_EQ(work.liveCount(), 3u);
  }
  EXPECT_EQ(kods(storedWork()), (std::vector<std::string>{"A2", "A3", "A2"}));
  // A new work-table object on the file a run left behind.
  {
    DbfTable work = openWorkTable(dir.path());
    InvoiceCollection collection(dir.path(), ugyfelek, work, nullptr);
    collection.beolvasas({"2016.03.31", "2016.03.31", "Készpénz"});
  }
  EXPECT_EQ(kods(storedWork()), (std::vector<std::string>{"A5"}));
}

TEST_F(CollectionTest, missing_source_table_ends_the_collection_with_the_busy_window_shown) {
  struct Case {
    const char* missing;
    std::vector<std::string> events;
    size_t kept;  // work records stored before the error
  };
  const Case cases[] = {
      {"mszkifej.dbf", {"shown"}, 0},
      {"mszkifej_valuta.dbf",
       {"shown", "progress mszkifej.dbf A1", "events", "progress mszkifej.dbf A2", "events", "hidden", "shown"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("missing ") + c.missing);
    std::error_code ec;
    fs::remove(dir / "mszkifej.dbf", ec);
    fs::remove(dir / "mszkifej_valuta.dbf", ec);
    sources({{"A1", "2016.03.05"}, {"A2", "2016.03.06"}}, {{"V1", "2016.03.07", "Átutalás"}});
    fs::remove(dir / c.missing);

    DbfTable ugyfelek;
    ugyfelek.open(dir / "Ugyfelek.DBF");
    DbfTable work = openWorkTable(dir.path());
    work.append();
    work.setString("KOD", "OLD");
    work.post();
    RecordingObserver observer;
    InvoiceCollection collection(dir.path(), ugyfelek, work, &observer);
    try {
      collection.beolvasas(kMarch);
      ADD_FAILURE() << "no error for a missing source table";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
    }
    EXPECT_EQ(observer.events, c.events);
    EXPECT_EQ(work.liveCount(), c.kept);
  }
}

}  // namespace
}  // namespace ptg
