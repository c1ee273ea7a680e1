// The demo database as ptgszlah-demodb writes it: every table opens with our
// layer and with python3-dbfread, holds what was asked for, and the same seed
// gives the same tables.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/dbf.h"
#include "data/errors.h"
#include "demodb.h"
#include "data/tables.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

// The demo database tool of this build.
fs::path demodbTool() {
#ifdef PTGSZLAH_DEMODB_TOOL
  // When the build defines PTGSZLAH_DEMODB_TOOL, its path is used as given and /proc/self/exe is
  // never read.
  return PTGSZLAH_DEMODB_TOOL;
#else
  // <build>/tests/data_tests -> <build>/tools/ptgszlah-demodb
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "ptgszlah-demodb";
#endif
}

// Runs the demo tool with the given arguments, with stderr merged into stdout so that out captures
// both. If the tool was not built, it records a non-fatal failure and returns -1 instead of
// running anything. Callers therefore see a nonzero status and keep going without crashing.
// Otherwise it returns whatever test::run returns.
int demodb(const std::string& args, std::string* out = nullptr) {
  const fs::path tool = demodbTool();
  if (!fs::exists(tool)) {
    ADD_FAILURE() << tool << " is missing: build the target ptgszlah-demodb";
    return -1;
  }
  return test::run(tool.string() + " " + args + " 2>&1", out);
}

// Builds options that open a table read-only under the given component name. The required columns
// default to none, so the open only demands the columns the caller lists.
TableOptions readOnly(const char* component, const std::vector<std::string>& required = {}) {
  TableOptions o;
  o.component = component;
  o.requiredColumns = required;
  o.readOnly = true;
  return o;
}

// Reads bytes 4 to 7 of the DBF header as a little-endian 32-bit record count. For example, the
// bytes 2C 01 00 00 give 300. Unlike liveCount this count includes deleted records. b.at throws if
// the file is shorter than eight bytes.
uint32_t headerCount(const fs::path& file) {
  const std::string b = readFile(file);
  return static_cast<uint32_t>(static_cast<unsigned char>(b.at(4))) |
         static_cast<uint32_t>(static_cast<unsigned char>(b.at(5))) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b.at(6))) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b.at(7))) << 24;
}

// With --year 2016 --years 2, the invoice tests below expect every date to fall within 2015 and
// 2016.
constexpr const char* kSmall = "--invoices 300 --valuta 35 --customers 40 --year 2016 --years 2 --seed 7";

// Generates one demo database per suite and shares it among all TEST_F cases. Each test stops at
// SetUp if the generation failed.
class DemoDb : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The directory and output live on the heap because
  // they must outlast each test object.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::string out;
    status_ = demodb("--out " + (dir_->path() / "db").string() + " " + kSmall, &out);
    output_ = new std::string(out);
  }
  // Resets the pointers after deleting, so nothing reads freed objects if the suite runs again.
  static void TearDownTestSuite() {
    delete dir_;
    delete output_;
    dir_ = nullptr;
    output_ = nullptr;
  }
  // A failed generation aborts every fixture test here and prints the tool's own output, instead
  // of producing a string of unrelated failures.
  void SetUp() override { ASSERT_EQ(status_, 0) << *output_; }
  static fs::path db() { return dir_->path() / "db"; }
  // Looks the table up within the generated db folder by the name given in tablefile.
  static fs::path table(std::string_view name) { return findTableFile(db(), name); }

  static TempDir* dir_;
  static std::string* output_;
  static int status_;
};
TempDir* DemoDb::dir_ = nullptr;
std::string* DemoDb::output_ = nullptr;
// Starts at -1 so that, should SetUpTestSuite never set it, SetUp fails.
int DemoDb::status_ = -1;

TEST_F(DemoDb, WritesTheSevenTablesAndSaysSo) {
  for (std::string_view name : {tablefile::kSystem, tablefile::kSystemPtgszla, tablefile::kSystemPenzatv,
                                tablefile::kUgyfelek, tablefile::kMszkifej, tablefile::kMszkifejValuta,
                                tablefile::kBizfejWork}) {
    SCOPED_TRACE(name);
    // Checks the exact spelling, which matters on a case-sensitive filesystem.
    EXPECT_TRUE(fs::exists(db() / std::string(name))) << "written under the name the system spells";
    // Each table name must also appear in the tool's report.
    EXPECT_NE(output_->find(std::string(name)), std::string::npos) << *output_;
  }
}

TEST_F(DemoDb, SettingsTablesHoldTheSettingsColumnsAndRecords) {
  struct Case {
    std::string_view file;
    const char* component;
    uint32_t minRecords, maxRecords;
  };
  // Each settings table gets its own component name and an allowed range of live records.
  const Case cases[] = {{tablefile::kSystem, "tsystem", 2, 2},
                        {tablefile::kSystemPtgszla, "Tsystem_ptgszla", 2, 3},
                        {tablefile::kSystemPenzatv, "Tsystem_penzatv", 4, 5}};
  // The 15 settings columns and their expected widths, all of which must be character fields.
  const std::map<std::string, int> widths{
      {"TULAJDONOS", 80}, {"TULAJDON1", 50}, {"ADOSZAM", 13},   {"IRSZAM", 4},     {"VAROS", 20},
      {"R_KERULET", 8},   {"R_CIMNEV", 45},  {"R_JELLEG", 20},  {"R_HAZSZAM", 20}, {"R_EPULET", 5},
      {"R_LEPCSOHA", 5},  {"R_SZINT", 5},    {"R_AJTO", 5},     {"UGYINTEZO", 40}, {"TELEFON", 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DbfTable t;
    t.open(table(c.file), readOnly(c.component, settingsColumns()));
    for (const auto& [name, width] : widths) {
      // requireField returns a signed index, which is cast before it indexes fields().
      EXPECT_EQ(t.fields()[static_cast<size_t>(t.requireField(name))].length, width) << name;
      EXPECT_EQ(t.fields()[static_cast<size_t>(t.requireField(name))].type, 'C') << name;
    }
    // The table must carry more columns than these 15.
    EXPECT_GT(t.fields().size(), widths.size()) << "the host product's further columns";
    EXPECT_GE(t.liveCount(), c.minRecords);
    EXPECT_LE(t.liveCount(), c.maxRecords);
    // Reads VAROS from the record the table stands on right after open.
    EXPECT_FALSE(t.getString("VAROS").empty());
  }
  const FieldValues owner = readRecord(db(), tablefile::kSystem, "tsystem", 1);
  EXPECT_NE(owner.get("TULAJDONOS"), "");
  // The owner's tax number has the form eight digits, one digit, two digits.
  EXPECT_TRUE(std::regex_match(owner.get("ADOSZAM"), std::regex(R"(\d{8}-\d-\d{2})"))) << owner.get("ADOSZAM");
  // The second tsystem record names a different owner than the first.
  EXPECT_NE(readRecord(db(), tablefile::kSystem, "tsystem", 2).get("TULAJDONOS"), owner.get("TULAJDONOS"));
  const FieldValues contact = readRecord(db(), tablefile::kSystemPtgszla, "Tsystem_ptgszla", 1);
  EXPECT_NE(contact.get("UGYINTEZO"), "");
  EXPECT_NE(contact.get("TELEFON"), "");
}

TEST_F(DemoDb, CustomersHaveCodesAndHungarianNames) {
  DbfTable t;
  t.open(table(tablefile::kUgyfelek), readOnly("tugyfelek", customerColumns()));
  EXPECT_GE(t.fieldIndex("NEV2"), 0);
  // 40 matches --customers 40 in kSmall.
  EXPECT_EQ(t.liveCount(), 40u);
  std::set<std::string> codes;
  bool accented = false;
  for (t.first(); !t.eof(); t.next()) {
    codes.insert(t.getString("KOD"));
    const std::string name = t.getString("NEV1") + t.getString("VAROS") + t.getString("CIM");
    // The literals are compared byte by byte, so this needs getString to return text in the same
    // encoding as this source file.
    if (name.find("ő") != std::string::npos || name.find("ű") != std::string::npos) accented = true;
    EXPECT_EQ(t.getString("IRSZAM").size(), 4u);
  }
  EXPECT_EQ(codes.size(), 40u) << "codes are unique";
  // Codes are five digits and zero-padded, running from 00001 to 00040.
  EXPECT_TRUE(codes.count("00001") && codes.count("00040"));
  EXPECT_TRUE(accented);
}

// Holds the invoice columns the tests check. rateBlank comes from the raw field text, so a blank
// ARFOLYAM can be told apart from a written 0.
struct Invoice {
  std::string kod, avkod, deviza, hosszu, storno, fizmod;
  Date datum;
  Decimal rate, net, vat;
  bool rateBlank = false;
};

// Reads every live record of a source invoice table, in stored order.
std::vector<Invoice> readInvoices(const fs::path& file) {
  DbfTable t;
  t.open(file, readOnly("forrasfej", sourceInvoiceColumns()));
  std::vector<Invoice> out;
  // The index is looked up once and then serves both getNumber and raw.
  const int rate = t.requireField("ARFOLYAM");
  for (t.first(); !t.eof(); t.next()) {
    Invoice i;
    i.kod = t.getString("KOD");
    i.avkod = t.getString("AVKOD");
    i.deviza = t.getString("DEVIZAKOD");
    i.hosszu = t.getString("KOD_HOSSZU");
    i.storno = t.getString("STORNO");
    i.fizmod = t.getString("FIZMOD");
    i.datum = t.getDate("DATUM");
    i.rate = t.getNumber(rate);
    // True when the raw field is empty or holds only spaces.
    i.rateBlank = t.raw(rate).find_first_not_of(' ') == std::string_view::npos;
    i.net = t.getNumber("SZAMLFT");
    i.vat = t.getNumber("AFA_ERTEK");
    out.push_back(i);
  }
  return out;
}

TEST_F(DemoDb, InvoicesAreOneSeriesInDateOrder) {
  const auto huf = readInvoices(table(tablefile::kMszkifej));
  const auto cur = readInvoices(table(tablefile::kMszkifejValuta));
  ASSERT_EQ(huf.size(), 300u);
  ASSERT_EQ(cur.size(), 35u);
  // The header count exceeds the live count, so the file also holds deleted records.
  EXPECT_GT(headerCount(table(tablefile::kMszkifej)), 300u) << "deleted records beside the live ones";
  EXPECT_GT(headerCount(table(tablefile::kMszkifejValuta)), 35u);

  std::set<std::string> allCodes;
  std::set<int> years;
  // Long invoice numbers look like SZ-2016/000123. The first group captures the year, which must
  // equal the invoice date's year.
  const std::regex number(R"(SZ-(\d{4})/\d{6})");
  // earlier is reset for each table, so a cancellation must refer to an invoice of its own table.
  for (const auto* list : {&huf, &cur}) {
    std::set<std::string> earlier;
    for (size_t k = 0; k < list->size(); ++k) {
      const Invoice& i = (*list)[k];
      SCOPED_TRACE(i.kod);
      EXPECT_EQ(i.kod.size(), 10u);
      // allCodes spans both tables, so no code may repeat between the HUF and the currency table.
      EXPECT_TRUE(allCodes.insert(i.kod).second) << "one series of codes over both tables";
      if (k > 0) {
        // Codes are always 10 characters, so string order equals sequence order here, and dates
        // must never go backward along it.
        EXPECT_LT((*list)[k - 1].kod, i.kod) << "stored in code order";
        EXPECT_LE((*list)[k - 1].datum, i.datum) << "code order is date order";
      }
      EXPECT_GE(i.datum, Date::fromYmd(2015, 1, 1));
      EXPECT_LE(i.datum, Date::fromYmd(2016, 12, 31));
      int y = 0, m = 0, d = 0;
      i.datum.toYmd(y, m, d);
      years.insert(y);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(i.hosszu, match, number)) << i.hosszu;
      EXPECT_EQ(std::stoi(match[1]), y);
      // A cancelling invoice names the long number of an invoice stored before it and carries a
      // negative net amount.
      if (!i.storno.empty()) {
        EXPECT_TRUE(earlier.count(i.storno)) << "cancels an earlier invoice of the table: " << i.storno;
        EXPECT_TRUE(i.net.isNegative());
      }
      earlier.insert(i.hosszu);
    }
  }
  EXPECT_EQ(years, (std::set<int>{2015, 2016}));
  // The series starts on the first day of the first requested year.
  EXPECT_EQ(huf.front().datum, Date::fromYmd(2015, 1, 1));
}

TEST_F(DemoDb, InvoicesCoverTheCasesTheExportMeets) {
  const auto huf = readInvoices(table(tablefile::kMszkifej));
  const auto cur = readInvoices(table(tablefile::kMszkifejValuta));
  DbfTable customers;
  // Opened without required columns, because it is used only to look up customer codes.
  customers.open(table(tablefile::kUgyfelek), readOnly("tugyfelek"));

  std::map<std::string, int> payments;
  int cancelling = 0, unknownCustomer = 0;
  for (const auto* list : {&huf, &cur})
    for (const Invoice& i : *list) {
      ++payments[i.fizmod];
      if (!i.storno.empty()) ++cancelling;
      // Counts invoices whose AVKOD matches no customer's KOD.
      if (!customers.locate("KOD", i.avkod)) ++unknownCustomer;
    }
  EXPECT_GT(payments["Készpénz"], 0);
  EXPECT_GT(payments["Átutalás"], 0);
  // Only the three payment methods may appear. For example, if cash and transfer are present, the
  // size is 2 and the right side is 1+1+0. Any other key makes the size exceed the sum.
  EXPECT_EQ(payments.size(), payments.count("Készpénz") + payments.count("Átutalás") + payments.count("Kártya"));
  EXPECT_GT(cancelling, 0);
  EXPECT_GT(unknownCustomer, 0) << "some invoices name a customer the table does not have";

  int euro = 0, rateZero = 0, rateOne = 0, rateBlank = 0, noCurrency = 0;
  for (const Invoice& i : cur) {
    // A euro invoice counts only when its rate is above 300.
    if (i.deviza == "EUR" && i.rate > Decimal::fromInt(300)) ++euro;
    // Blank is tested first, so a blank rate counts only as blank, never also as zero or one.
    if (i.rateBlank) {
      ++rateBlank;
    } else if (i.rate == Decimal()) {
      ++rateZero;
    } else if (i.rate == Decimal::fromInt(1)) {
      ++rateOne;
    }
    if (i.deviza.empty()) ++noCurrency;
  }
  EXPECT_GT(euro, 0);
  EXPECT_GT(rateZero, 0);
  EXPECT_GT(rateOne, 0);
  EXPECT_GT(rateBlank, 0);
  EXPECT_GT(noCurrency, 0);
  // HUF invoices carry either no currency code or HUF.
  for (const Invoice& i : huf) EXPECT_TRUE(i.deviza.empty() || i.deviza == "HUF") << i.kod;
}

TEST_F(DemoDb, TheWorkTableIsEmptyWithItsLayout) {
  DbfTable t;
  t.open(table(tablefile::kBizfejWork), readOnly("tbizfej", workColumns()));
  EXPECT_EQ(t.liveCount(), 0u);
  // Fields must match workTableLayout one for one, in the same order, by name and length.
  ASSERT_EQ(t.fields().size(), workTableLayout().size());
  for (size_t i = 0; i < t.fields().size(); ++i) {
    EXPECT_EQ(t.fields()[i].name, workTableLayout()[i].name);
    EXPECT_EQ(t.fields()[i].length, workTableLayout()[i].length);
  }
}

// For each .dbf file in sorted name order, prints the name, encoding, language driver, live and
// deleted counts, and whether any value contains ő, ű, Ő or Ű. For System.DBF it also prints the
// start of MEGJEGYZ in the first record. Python sorts uppercase before lowercase, which gives the
// order of the expected lines below.
constexpr const char* kDbfreadSummary = R"PY(
import sys, os, dbfread
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    if not name.lower().endswith('.dbf'):
        continue
    t = dbfread.DBF(os.path.join(folder, name), load=True)
    text = ' '.join(str(v) for r in t.records for v in r.values())
    print(name, t.encoding, hex(t.header.language_driver), len(t.records), len(t.deleted),
          'ő' in text or 'ű' in text or 'Ő' in text or 'Ű' in text)
    if name == 'System.DBF':
        print(repr(t.records[0]['MEGJEGYZ'][:15]))
)PY";

// Skipped instead of failed when the Python module is absent.
TEST_F(DemoDb, EveryTableReadsWithDbfread) {
  if (test::run(test::systemPython() + " -c 'import dbfread' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-dbfread is not installed (apt-get install python3-dbfread)";
  TempDir dir;
  test::writeFile(dir / "summary.py", kDbfreadSummary);
  std::string out;
  ASSERT_EQ(test::run(test::systemPython() + " " + (dir / "summary.py").string() + " " + db().string() + " 2>&1",
                      &out),
            0)
      << out;
  // The exact text holds only for the kSmall options with seed 7. Both invoice tables hold two
  // deleted records beside their 300 and 35 live ones.
  EXPECT_EQ(out,
            "System.DBF cp852 0x22 2 0 True\n"
            "'Demó adatbázis.'\n"
            "System_penzatv.DBF cp852 0x22 5 0 True\n"
            "System_ptgszla.DBF cp852 0x22 3 0 True\n"
            "Ugyfelek.DBF cp852 0x22 40 0 True\n"
            "bizfej_work.DBF cp852 0x22 0 0 False\n"
            "mszkifej.dbf cp852 0x22 300 2 False\n"
            "mszkifej_valuta.dbf cp852 0x22 35 2 False\n");
}

// Runs dbf_dump on every table. Redirecting 2>&1 before >/dev/null sends stderr into the captured
// output and discards stdout, so out holds only complaints.
TEST_F(DemoDb, EveryTablePassesDbfDump) {
  if (test::run("command -v dbf_dump >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "dbf_dump is not installed (apt-get install libdbd-xbase-perl)";
  for (const auto& e : fs::directory_iterator(db())) {
    // The memo files are skipped, since dbf_dump reads tables only. The comparison is
    // case-sensitive.
    if (e.path().extension() == ".DBT") continue;
    SCOPED_TRACE(e.path().filename().string());
    std::string out;
    EXPECT_EQ(test::run("dbf_dump " + e.path().string() + " 2>&1 >/dev/null", &out), 0);
    EXPECT_EQ(out, "") << "dbf_dump complains";
  }
}

// Every file of the folder, the tables' last-update dates blanked.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string bytes = readFile(e.path());
    const std::string ext = e.path().extension().string();
    // Bytes 1 to 3 of a DBF header hold the last-update date. Zeroing them lets runs on different
    // days compare equal, and both extension spellings are covered because the tables use both.
    if ((ext == ".DBF" || ext == ".dbf") && bytes.size() > 4) bytes.replace(1, 3, "\0\0\0", 3);
    files[e.path().filename().string()] = bytes;
  }
  return files;
}

// Two runs with seed 42 must match byte for byte, apart from the blanked dates. Seed 43 must
// change both the invoices and the customers.
TEST(DemoDbRuns, TheSameSeedGivesTheSameTables) {
  TempDir dir;
  const std::string options = " --invoices 500 --valuta 60 --customers 30 --year 2020 --seed ";
  ASSERT_EQ(demodb("--out " + (dir / "a").string() + options + "42"), 0);
  ASSERT_EQ(demodb("--out " + (dir / "b").string() + options + "42"), 0);
  ASSERT_EQ(demodb("--out " + (dir / "c").string() + options + "43"), 0);
  const auto a = snapshot(dir / "a");
  EXPECT_EQ(a.size(), 10u) << "seven tables and three memo files";
  // Map equality compares the file names and their full contents.
  EXPECT_TRUE(a == snapshot(dir / "b"));
  const auto c = snapshot(dir / "c");
  EXPECT_NE(a.at("mszkifej.dbf"), c.at("mszkifej.dbf")) << "another seed, other invoices";
  EXPECT_NE(a.at("Ugyfelek.DBF"), c.at("Ugyfelek.DBF"));
}

// A second run into a folder that already holds tables fails and names --force in its message.
// With --force, the tables are replaced.
TEST(DemoDbRuns, ExistingTablesAreReplacedOnlyWithForce) {
  TempDir dir;
  const std::string out = (dir / "db").string();
  ASSERT_EQ(demodb("--out " + out + " --invoices 30 --customers 5"), 0);
  const auto before = snapshot(dir / "db");
  std::string text;
  // The invoice count differs from the first run, so an overwrite would show up in the snapshot.
  EXPECT_NE(demodb("--out " + out + " --invoices 40 --customers 5", &text), 0);
  EXPECT_NE(text.find("--force"), std::string::npos) << text;
  EXPECT_TRUE(snapshot(dir / "db") == before) << "nothing was overwritten";

  ASSERT_EQ(demodb("--out " + out + " --invoices 40 --customers 5 --force", &text), 0) << text;
  DbfTable t;
  t.open(findTableFile(dir / "db", tablefile::kMszkifej), readOnly("forrasfej"));
  EXPECT_EQ(t.liveCount(), 40u);
}

// Without --valuta, the currency table gets a tenth of the invoices but at least 20. For example,
// 0 gives 20, 100 gives 10 raised to 20, and 450 gives 45.
TEST(DemoDbRuns, TheCurrencyTableDefaultsToATenthAtLeastTwenty) {
  const struct {
    int invoices;
    uint32_t valuta;
  } cases[] = {{0, 20}, {100, 20}, {450, 45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invoices);
    TempDir dir;
    ASSERT_EQ(demodb("--out " + dir.path().string() + " --invoices " + std::to_string(c.invoices)), 0);
    DbfTable huf, cur;
    huf.open(findTableFile(dir.path(), tablefile::kMszkifej), readOnly("forrasfej"));
    cur.open(findTableFile(dir.path(), tablefile::kMszkifejValuta), readOnly("forrasfej"));
    EXPECT_EQ(huf.liveCount(), static_cast<uint32_t>(c.invoices));
    EXPECT_EQ(cur.liveCount(), c.valuta);
  }
}

// Zero invoices in both tables gives files whose header count is 0 and that stand at eof right
// after open.
TEST(DemoDbRuns, EmptySourceTables) {
  TempDir dir;
  ASSERT_EQ(demodb("--out " + dir.path().string() + " --invoices 0 --valuta 0"), 0);
  for (std::string_view name : {tablefile::kMszkifej, tablefile::kMszkifejValuta}) {
    DbfTable t;
    t.open(findTableFile(dir.path(), name), readOnly("forrasfej", sourceInvoiceColumns()));
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(headerCount(t.file()), 0u);
  }
}

TEST(DemoDbRuns, WithoutAYearTheInvoicesFallInTheClocksYear) {
  // The library's default, in this process.
  Clock::setToday(Date::fromYmd(2013, 7, 4));
  EXPECT_EQ(demo::Options{}.year, 2013);
  Clock::setToday(std::nullopt);
  // The tool, on a day fixed for its process.
  TempDir dir;
  const fs::path tool = demodbTool();
  std::string out;
  // The tool takes its day from PTGSZLAH_TODAY in year.month.day form. With --years 2, the
  // invoices must fall in 2012 and 2013.
  ASSERT_EQ(test::run("PTGSZLAH_TODAY=2013.07.04 " + tool.string() + " --out " + dir.path().string() +
                          " --invoices 50 --years 2 2>&1",
                      &out),
            0)
      << out;
  std::set<int> years;
  for (std::string_view name : {tablefile::kMszkifej, tablefile::kMszkifejValuta}) {
    for (const Invoice& i : readInvoices(findTableFile(dir.path(), name))) {
      int y = 0, m = 0, d = 0;
      i.datum.toYmd(y, m, d);
      years.insert(y);
    }
  }
  EXPECT_EQ(years, (std::set<int>{2012, 2013}));
  // A day that does not exist is an error, not the system's date.
  EXPECT_NE(test::run("PTGSZLAH_TODAY=2013.02.30 " + tool.string() + " --out " + (dir.path() / "x").string() +
                          " 2>&1",
                      &out),
            0);
  EXPECT_NE(out.find("PTGSZLAH_TODAY ('2013.02.30') names no day"), std::string::npos) << out;
}

// The generated owner tax number must match the structure of the pattern, and python-stdnum must
// accept its eight-digit base, which carries the check digit.
TEST(DemoDbRuns, TheTaxNumberIsValidForPythonStdnum) {
  TempDir dir;
  ASSERT_EQ(demodb("--out " + dir.path().string() + " --invoices 10"), 0);
  const std::string adoszam = readRecord(dir.path(), tablefile::kSystem, "tsystem", 1).get("ADOSZAM");
  // Eight digits with their check digit, a VAT code from 1 to 5, a county code.
  EXPECT_TRUE(std::regex_match(adoszam, std::regex(R"(\d{8}-[1-5]-(0[2-9]|1\d|20|2[2-9]|3\d|4[0-4]|51))"))) << adoszam;
  std::string out;
  ASSERT_EQ(test::run(test::systemPython() + " -c 'import sys; from stdnum.hu import anum; print(anum.is_valid(sys.argv[1]))' " +
                          adoszam.substr(0, 8) + " 2>&1",
                      &out),
            0)
      << "python3-stdnum is needed (apt-get install python3-stdnum): " << out;
  EXPECT_EQ(out, "True\n") << adoszam;
}

// Every live record of a table in stored order, its text columns joined.
std::vector<std::string> recordsOf(const fs::path& file) {
  // Opened under a generic component with no required columns, so any table can be read.
  DbfTable t;
  t.open(file, readOnly("t"));
  std::vector<std::string> rows;
  for (t.first(); !t.eof(); t.next()) {
    std::string row;
    // Every field is followed by a bar, including the last, so an empty column shows as two bars
    // in a row.
    for (size_t i = 0; i < t.fields().size(); ++i) row += t.getString(static_cast<int>(i)) + "|";
    rows.push_back(row);
  }
  return rows;
}

// With --warnings, the tool keeps the plain demo's records for the same options and seed, and adds
// its extra records after them.
TEST(DemoDbRuns, TheWarningsDemoAddsToTheSameInventedData) {
  TempDir dir;
  const std::string options = " --invoices 200 --valuta 30 --customers 20 --year 2019 --seed 5";
  ASSERT_EQ(demodb("--out " + (dir / "plain").string() + options), 0);
  std::string out;
  ASSERT_EQ(demodb("--out " + (dir / "warn").string() + options + " --warnings", &out), 0) << out;
  EXPECT_NE(out.find("mszkifej.dbf: 207 records (2 deleted)"), std::string::npos) << out;
  EXPECT_NE(out.find("mszkifej_valuta.dbf: 34 records (2 deleted)"), std::string::npos) << out;

  // The invented invoices and customers are those of the plain demo; what the warnings need comes after them.
  for (std::string_view name : {tablefile::kMszkifej, tablefile::kMszkifejValuta, tablefile::kUgyfelek}) {
    SCOPED_TRACE(name);
    const auto plain = recordsOf(findTableFile(dir / "plain", name));
    const auto warn = recordsOf(findTableFile(dir / "warn", name));
    ASSERT_GT(warn.size(), plain.size());
    // The plain records must form an unchanged prefix of the warnings run's records.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), warn.begin()));
  }
  const auto customers = recordsOf(findTableFile(dir / "warn", tablefile::kUgyfelek));
  // The 20 requested customers plus one added customer, whose four columns after the name are
  // empty.
  EXPECT_EQ(customers.size(), 21u);
  EXPECT_TRUE(customers.back().starts_with("H0001|Hiányos Címadat Bt.||||")) << customers.back();

  const auto invoices = recordsOf(findTableFile(dir / "warn", tablefile::kMszkifej));
  // The last five invoices are the added ones, and all of them carry the raw date 20190615.
  const std::vector<std::string> added(invoices.end() - 5, invoices.end());
  for (const std::string& row : added) EXPECT_NE(row.find("|20190615|"), std::string::npos) << row;
  // The first added invoice uses customer code X0000.
  EXPECT_NE(added[0].find("|X0000|"), std::string::npos) << "a customer code that finds no customer";
  // The third added invoice holds two adjacent zero amounts in their padded numeric form.
  EXPECT_NE(added[2].find("|           0.00|           0.00|"), std::string::npos) << "an amount of 0: " << added[2];
  // The fifth added invoice pairs the long number SZ-2019/900005 with SZ-2019/999999 in the next
  // column.
  EXPECT_NE(added[4].find("|SZ-2019/900005|SZ-2019/999999|"), std::string::npos) << added[4];

  // The settings: a wrong check digit and blank first records before the plain demo's.
  EXPECT_EQ(readRecord(dir / "warn", tablefile::kSystem, "tsystem", 1).get("ADOSZAM"), "12345678-2-08");
  // In both tables the first record is blank in every settings column. The second record equals
  // the plain demo's first, which shows the blank record was put in front.
  for (auto [name, component] : {std::pair{tablefile::kSystemPtgszla, "Tsystem_ptgszla"},
                                 std::pair{tablefile::kSystemPenzatv, "Tsystem_penzatv"}}) {
    SCOPED_TRACE(name);
    const FieldValues first = readRecord(dir / "warn", name, component, 1);
    for (const std::string& column : settingsColumns()) EXPECT_EQ(first.get(column), "") << column;
    EXPECT_EQ(readRecord(dir / "warn", name, component, 2).get("VAROS"),
              readRecord(dir / "plain", name, component, 1).get("VAROS"));
  }
}

// Each argument list must fail: no arguments, no --out, a negative count, zero or too many
// customers, a non-number, an unknown option or zero years. None of them may write an invoice
// table.
TEST(DemoDbRuns, BadOptionsAreRefused) {
  TempDir dir;
  for (const char* args : {"", "--invoices 10", "--out X --invoices -1", "--out X --customers 0",
                           "--out X --customers 100000", "--out X --invoices ten", "--out X --bogus 1",
                           "--out X --years 0"}) {
    SCOPED_TRACE(args);
    std::string out;
    std::string a = args;
    // X stands for a path inside the temporary folder. Each case holds at most one X, so replacing
    // the first is enough.
    if (const auto p = a.find("X"); p != std::string::npos) a.replace(p, 1, (dir / "x").string());
    EXPECT_NE(demodb(a, &out), 0) << out;
    EXPECT_FALSE(fs::exists(dir / "x" / "mszkifej.dbf"));
  }
}

}  // namespace
}  // namespace ptg
