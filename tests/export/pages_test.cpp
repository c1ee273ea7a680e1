// The whole document from the work table: page count, cover page, page
// headers and invoice rows, written through a sink.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/dbf.h"
#include "data/decimal.h"
#include "data/tables.h"
#include "export/alap.h"
#include "export/nav_export.h"
#include "export/output.h"
#include "export/export_fixtures.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One customer table row as literals; the members follow the column order passed to
// writeCustomerTable. Some names carry padding, tabs, "&" or "<" so that the trimming and escaping
// of customer names can be checked.
struct Customer {
  const char* kod;
  const char* nev1;
  const char* irszam;
  const char* varos;
  const char* cim;
};

// clang-format off
const Customer kCustomers[] = {
    {"K001",  "Nagy Péter",            "1011", "Budapest", "Fő utca 1."},
    {"K002",  "  Kiss & Fia & Tsa\t",  "9021", "Győr",     "Baross út 5."},
    {"K003",  " Szabó <Bt>\t",         "",     "",         ""},
    {"K0040", "Tóth Anna",             "6720", "Szeged",   "Kárász u. 2."},
};
// clang-format on

void createCustomers(const fs::path& folder) {
  // The customer table is rebuilt from kCustomers for each fixture. It is written with the NEV2
  // column, which these rows never fill.
  std::vector<test::CustomerRow> rows;
  for (const Customer& c : kCustomers) rows.push_back({c.kod, c.nev1, c.irszam, c.varos, c.cim});
  test::writeCustomerTable(folder, rows, /*withNev2=*/true);
}

using test::record;

// Three settings records feed the document. The system record holds the taxpayer, whose values
// appear in cover fields C001 and C004–C015. The ptgszla record holds the second address block and
// contact, in C018–C028. The penzatv record holds the page-header fields B005 and B007–B015. The
// two period dates become the tol/ig elements and cover fields D001/D002 with their dots removed,
// so "2016.01.01" becomes 20160101.
ExportInputs sampleInputs() {
  ExportInputs in;
  in.kezdoDatum = "2016.01.01";
  in.zaroDatum = "2016.01.31";
  in.system = record({{"TULAJDONOS", "Kovács & Társa Kft."},
                      {"TULAJDON1", ""},
                      {"ADOSZAM", "12345678-2-08"},
                      {"IRSZAM", "9021"},
                      {"VAROS", "Győr"},
                      {"R_KERULET", "II."},
                      {"R_CIMNEV", "Lépcsőház"},
                      {"R_JELLEG", "utca"},
                      {"R_HAZSZAM", "3"},
                      {"R_EPULET", "B"},
                      {"R_LEPCSOHA", "2"},
                      {"R_SZINT", "1"},
                      {"R_AJTO", "4"}});
  in.ptgszla = record({{"IRSZAM", "1117"},
                       {"VAROS", "Budapest"},
                       {"R_KERULET", "XI."},
                       {"R_CIMNEV", "Október huszonharmadika"},
                       {"R_JELLEG", "utca"},
                       {"R_HAZSZAM", "8-10"},
                       {"R_SZINT", "3"},
                       {"R_AJTO", "12"},
                       {"UGYINTEZO", "Szőke Éva"},
                       {"TELEFON", "+36 1 234 5678"}});
  in.penzatv = record({{"TULAJDONOS", "Pénztár <1>"},
                       {"IRSZAM", "9024"},
                       {"VAROS", "Győr"},
                       {"R_KERULET", "X"},
                       {"R_CIMNEV", "Szent István"},
                       {"R_JELLEG", "út"},
                       {"R_HAZSZAM", "10/A"},
                       {"R_SZINT", "fsz"},
                       {"R_AJTO", "2"}});
  return in;
}

// Only datum must be given. The defaults make a normal invoice for customer K001 whose gross
// amount is 1000 + 270 = 1270, the GA value the paging tests expect.
struct Row {
  Date datum;
  std::string avkod = "K001";
  std::string kodHosszu = "";
  std::string storno = "";
  std::string szamlft = "1000";
  std::string afa = "270";
};

class PagesTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder, customer table and export object. The sample inputs
  // are set before any rows are added.
  void SetUp() override {
    createCustomers(dir.path());
    exp = std::make_unique<NavPtgszlahExport>(dir.path());
    exp->setInputs(sampleInputs());
  }

  // Appends one posted row to the export's work table. KOD is "A" plus the running counter padded
  // to seven digits, so the third call gives A0000003. KOD_HOSSZU falls back to "SZ-" plus that
  // code.
  void add(const Row& r) {
    DbfTable& t = exp->tbizfej();
    const std::string kod = "A" + vezeto_nullak(++kodCounter, 7);
    t.append();
    t.setString("KOD", kod);
    t.setString("AVKOD", r.avkod);
    t.setDate("DATUM", r.datum);
    t.setString("DEVIZAKOD", "HUF");
    t.setString("KOD_HOSSZU", r.kodHosszu.empty() ? "SZ-" + kod : r.kodHosszu);
    t.setString("STORNO", r.storno);
    t.setNumber("SZAMLFT", Decimal::parse(r.szamlft).value());
    t.setNumber("AFA_ERTEK", Decimal::parse(r.afa).value());
    // DATUMKOD joins the date text and KOD. Rows appended out of date order still come out sorted
    // by date, as the paging cases expect.
    t.setString("DATUMKOD", r.datum.text() + kod);
    t.post();
  }
  // Adds n default rows, all with the same date.
  void addMany(Date d, int n) {
    for (int i = 0; i < n; ++i) add({d});
  }

  // Writes the whole document to an in-memory sink. Each call writes it again from the current
  // table contents.
  std::string document() {
    StringSink sink;
    exp->writeDocument(sink);
    return sink.text;
  }

  TempDir dir;
  std::unique_ptr<NavPtgszlahExport> exp;
  // kodCounter is never reset, so codes stay unique even after a test empties the table.
  int kodCounter = 0;
};

const Date kJan5 = Date::fromYmd(2016, 1, 5);
const Date kJan6 = Date::fromYmd(2016, 1, 6);
const Date kJan7 = Date::fromYmd(2016, 1, 7);

// The document's lines, each of which must end with CR LF.
std::vector<std::string> linesOf(const std::string& doc) {
  // Splits on CR LF. A bare LF stays inside a line, and bytes after the last CR LF fail the test,
  // so any other line ending is caught.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < doc.size()) {
    size_t end = doc.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << doc.substr(start);
      break;
    }
    lines.push_back(doc.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct Field {
  std::string id;
  std::string value;
};

// The form fields of a document, in order.
std::vector<Field> fieldsOf(const std::string& doc) {
  // Only lines that start with the mezo opening are kept, which skips the XML header, the info
  // block and the closing tags. The value is what lies between `">` and the 7-character `</mezo>`.
  std::vector<Field> fields;
  const std::string open = "<mezo eazon=\"";
  for (const std::string& line : linesOf(doc)) {
    if (!line.starts_with(open)) continue;
    size_t q = line.find("\">", open.size());
    EXPECT_TRUE(q != std::string::npos && line.ends_with("</mezo>")) << line;
    if (q == std::string::npos) continue;
    fields.push_back({line.substr(open.size(), q - open.size()),
                      line.substr(q + 2, line.size() - (q + 2) - 7)});
  }
  return fields;
}

// A repeated field id keeps its last value.
std::map<std::string, std::string> fieldMap(const std::string& doc) {
  std::map<std::string, std::string> m;
  for (Field& f : fieldsOf(doc)) m[f.id] = f.value;
  return m;
}

// The cover is 44 lines. Together with the page-count field D005 it makes 45 lines and 29 mezo
// fields: C001, C004–C028, D001, D002 and D005. The nev element joins TULAJDONOS and TULAJDON1
// with a space. With an empty TULAJDON1 it ends in a space, while C004 carries TULAJDONOS alone.
// Both escape "&" as &amp;.
const char* const kCoverLines =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<nyomtatvanyok xmlns=\"http://www.apeh.hu/abev/nyomtatvanyok/2005/01\">\r\n"
    "<nyomtatvany>\r\n"
    "<nyomtatvanyinformacio>\r\n"
    "<nyomtatvanyazonosito>PTGSZLAH</nyomtatvanyazonosito>\r\n"
    "<nyomtatvanyverzio>2.0</nyomtatvanyverzio>\r\n"
    "<adozo>\r\n"
    "<nev>Kovács &amp; Társa Kft. </nev>\r\n"
    "<adoszam>12345678-2-08</adoszam>\r\n"
    "</adozo>\r\n"
    "<idoszak>\r\n"
    "<tol>20160101</tol>\r\n"
    "<ig>20160131</ig>\r\n"
    "</idoszak>\r\n"
    "</nyomtatvanyinformacio>\r\n"
    "<mezok>\r\n"
    "<mezo eazon=\"0A0001C001A\">12345678-2-08</mezo>\r\n"
    "<mezo eazon=\"0A0001C004A\">Kovács &amp; Társa Kft.</mezo>\r\n"
    "<mezo eazon=\"0A0001C005A\"></mezo>\r\n"
    "<mezo eazon=\"0A0001C006A\"></mezo>\r\n"
    "<mezo eazon=\"0A0001C007A\">9021</mezo>\r\n"
    "<mezo eazon=\"0A0001C008A\">Győr</mezo>\r\n"
    "<mezo eazon=\"0A0001C009A\">Lépcsőház</mezo>\r\n"
    "<mezo eazon=\"0A0001C010A\">utca</mezo>\r\n"
    "<mezo eazon=\"0A0001C011A\">3</mezo>\r\n"
    "<mezo eazon=\"0A0001C012A\">B</mezo>\r\n"
    "<mezo eazon=\"0A0001C013A\">2</mezo>\r\n"
    "<mezo eazon=\"0A0001C014A\">1</mezo>\r\n"
    "<mezo eazon=\"0A0001C015A\">4</mezo>\r\n"
    "<mezo eazon=\"0A0001C016A\"></mezo>\r\n"
    "<mezo eazon=\"0A0001C017A\"></mezo>\r\n"
    "<mezo eazon=\"0A0001C018A\">1117</mezo>\r\n"
    "<mezo eazon=\"0A0001C019A\">Budapest</mezo>\r\n"
    "<mezo eazon=\"0A0001C020A\">Október huszonharmadika</mezo>\r\n"
    "<mezo eazon=\"0A0001C021A\">utca</mezo>\r\n"
    "<mezo eazon=\"0A0001C022A\">8-10</mezo>\r\n"
    "<mezo eazon=\"0A0001C023A\"></mezo>\r\n"
    "<mezo eazon=\"0A0001C024A\"></mezo>\r\n"
    "<mezo eazon=\"0A0001C025A\">3</mezo>\r\n"
    "<mezo eazon=\"0A0001C026A\">12</mezo>\r\n"
    "<mezo eazon=\"0A0001C027A\">Szőke Éva</mezo>\r\n"
    "<mezo eazon=\"0A0001C028A\">+36 1 234 5678</mezo>\r\n"
    "<mezo eazon=\"0A0001D001A\">20160101</mezo>\r\n"
    "<mezo eazon=\"0A0001D002A\">20160131</mezo>\r\n";

const char* const kClosingLines =
    "</mezok>\r\n"
    "</nyomtatvany>\r\n"
    "</nyomtatvanyok>\r\n";

// ---------------------------------------------------------------- cover

TEST_F(PagesTest, cover_empty_work_table_gives_cover_and_closing_lines_only) {
  // With no rows, no page header is written and D005 is 0. The cover is followed directly by the
  // closing lines.
  EXPECT_EQ(document(), std::string(kCoverLines) +
                            "<mezo eazon=\"0A0001D005A\">0</mezo>\r\n" +
                            kClosingLines);
  // The export keeps the page count, the taxpayer name and the period dates as members. The dates
  // keep their dotted form and the name keeps its trailing space.
  EXPECT_EQ(exp->lapok_szama, "0");
  EXPECT_EQ(exp->adozo_nev, "Kovács & Társa Kft. ");
  EXPECT_EQ(exp->tol_datum, "2016.01.01");
  EXPECT_EQ(exp->ig_datum, "2016.01.31");
}

// Thirty-one rows of one date overflow the 30-row page, so the count is 2. The first page-header
// field comes straight after the cover.
TEST_F(PagesTest, cover_accented_settlement_and_page_count) {
  addMany(kJan5, 31);
  const std::string doc = document();
  const std::string cover = std::string(kCoverLines) + "<mezo eazon=\"0A0001D005A\">2</mezo>\r\n";
  ASSERT_TRUE(doc.starts_with(cover)) << doc.substr(0, cover.size() + 200);
  const std::string firstHeaderField = "<mezo eazon=\"0B0001B001A\">20160105</mezo>\r\n";
  EXPECT_EQ(doc.substr(cover.size(), firstHeaderField.size()), firstHeaderField)
      << "the first page header follows line 45";
  EXPECT_TRUE(doc.ends_with(kClosingLines));
  // "Győr": the two bytes of ő are written as UTF-8, the postal code as it stands.
  EXPECT_NE(doc.find("<mezo eazon=\"0A0001C008A\">Gy\xC5\x91r</mezo>\r\n"), std::string::npos);
}

// Each name part is trimmed and the parts are joined with one space. "  Kovács & Társa\t" and "
// Kft.  " therefore give the nev text without outer blanks. C004 still shows the raw TULAJDONOS,
// tab included.
TEST_F(PagesTest, cover_taxpayer_name_is_trimmed_fields_are_not) {
  ExportInputs in = sampleInputs();
  in.system.set("TULAJDONOS", "  Kovács & Társa\t");
  in.system.set("TULAJDON1", " Kft.  ");
  in.zaroDatum = "2016.01.31.";  // a date text may end with one more "."
  exp->setInputs(in);
  const std::vector<std::string> lines = linesOf(document());
  ASSERT_GE(lines.size(), 45u);
  EXPECT_EQ(lines[7], "<nev>Kovács &amp; Társa Kft.</nev>");
  EXPECT_EQ(lines[12], "<ig>20160131</ig>");
  EXPECT_EQ(lines[17], "<mezo eazon=\"0A0001C004A\">  Kovács &amp; Társa\t</mezo>");
  // D002 and the ig element both come from zaroDatum, so the trailing dot is dropped in both
  // places.
  EXPECT_EQ(lines[43], "<mezo eazon=\"0A0001D002A\">20160131</mezo>");
  EXPECT_EQ(exp->adozo_nev, "Kovács & Társa Kft.");
  EXPECT_EQ(exp->ig_datum, "2016.01.31");
}

// Default ExportInputs have empty records. The nev element then holds a single space, which is the
// separator between two empty parts.
TEST_F(PagesTest, cover_empty_settings_records_give_empty_elements) {
  ExportInputs in;
  in.kezdoDatum = "2016.02.01";
  in.zaroDatum = "2016.02.29";
  exp->setInputs(in);
  add({Date::fromYmd(2016, 2, 10)});
  const std::vector<std::string> lines = linesOf(document());
  ASSERT_GE(lines.size(), 45u);
  EXPECT_EQ(lines[7], "<nev> </nev>");
  EXPECT_EQ(lines[8], "<adoszam></adoszam>");
  EXPECT_EQ(lines[11], "<tol>20160201</tol>");
  EXPECT_EQ(lines[12], "<ig>20160229</ig>");
  // Indexes 16 to 41 are the 26 C fields of the cover. Each must be present but empty.
  for (int i = 16; i < 42; ++i) {
    const std::string& l = lines[static_cast<size_t>(i)];
    EXPECT_TRUE(l.starts_with("<mezo eazon=\"0A0001C") && l.ends_with("A\"></mezo>")) << l;
  }
  EXPECT_EQ(lines[42], "<mezo eazon=\"0A0001D001A\">20160201</mezo>");
  // One row gives one page.
  EXPECT_EQ(lines[44], "<mezo eazon=\"0A0001D005A\">1</mezo>");
  // The page header's settings fields are empty as well.
  const auto f = fieldMap(document());
  EXPECT_EQ(f.at("0B0001B003A"), "");
  EXPECT_EQ(f.at("0B0001B006A"), "");
  EXPECT_EQ(f.at("0B0001B005A"), "");
  EXPECT_EQ(f.at("0B0001B015A"), "");
}

// ---------------------------------------------------------------- page header and row

TEST_F(PagesTest, page_header_and_row_exact_text) {
  // Explicit row values: customer K001, invoice number SZ-2016/0001, no cancellation text, and
  // 1000 + 270.
  add({kJan5, "K001", "SZ-2016/0001", "", "1000", "270"});
  const std::string doc = document();
  const std::string cover = std::string(kCoverLines) + "<mezo eazon=\"0A0001D005A\">1</mezo>\r\n";
  ASSERT_TRUE(doc.starts_with(cover));
  // The page header writes B006 before B005. Values are XML-escaped, so "<" and ">" become &lt;
  // and &gt;. Row fields in order are: AA the long invoice code, BA NOR, CA the STORNO text, DA
  // the customer name, EA postal code, settlement and street joined by spaces, FA the currency, GA
  // the gross amount.
  EXPECT_EQ(doc.substr(cover.size()),
            "<mezo eazon=\"0B0001B001A\">20160105</mezo>\r\n"
            "<mezo eazon=\"0B0001B002A\">1</mezo>\r\n"
            "<mezo eazon=\"0B0001B003A\">12345678-2-08</mezo>\r\n"
            "<mezo eazon=\"0B0001B006A\">Kovács &amp; Társa Kft.</mezo>\r\n"
            "<mezo eazon=\"0B0001B005A\">Pénztár &lt;1&gt;</mezo>\r\n"
            "<mezo eazon=\"0B0001B007A\">9024</mezo>\r\n"
            "<mezo eazon=\"0B0001B008A\">Győr</mezo>\r\n"
            "<mezo eazon=\"0B0001B009A\">Szent István</mezo>\r\n"
            "<mezo eazon=\"0B0001B010A\">út</mezo>\r\n"
            "<mezo eazon=\"0B0001B011A\">10/A</mezo>\r\n"
            "<mezo eazon=\"0B0001B012A\"></mezo>\r\n"
            "<mezo eazon=\"0B0001B013A\"></mezo>\r\n"
            "<mezo eazon=\"0B0001B014A\">fsz</mezo>\r\n"
            "<mezo eazon=\"0B0001B015A\">2</mezo>\r\n"
            "<mezo eazon=\"0B0001C0001AA\">SZ-2016/0001</mezo>\r\n"
            "<mezo eazon=\"0B0001C0001BA\">NOR</mezo>\r\n"
            "<mezo eazon=\"0B0001C0001CA\"></mezo>\r\n"
            "<mezo eazon=\"0B0001C0001DA\">Nagy Péter</mezo>\r\n"
            "<mezo eazon=\"0B0001C0001EA\">1011 Budapest Fő utca 1.</mezo>\r\n"
            "<mezo eazon=\"0B0001C0001FA\">HUF</mezo>\r\n"
            "<mezo eazon=\"0B0001C0001GA\">1270</mezo>\r\n"
            "</mezok>\r\n"
            "</nyomtatvany>\r\n"
            "</nyomtatvanyok>\r\n");
}

TEST_F(PagesTest, row_customer_and_cancellation_fields) {
  // clang-format off
  struct Case { const char* avkod; const char* storno; const char* ba; const char* da; const char* ea; };
  // A non-empty STORNO turns BA into MN and is copied to CA. A missing customer gives an empty
  // name and an address of two spaces, which is three empty parts joined by spaces. K003 has empty
  // address columns, so it gets the same two spaces.
  const Case cases[] = {
      {"K001",  "",             "NOR", "Nagy Péter",                 "1011 Budapest Fő utca 1."},
      {"K002",  "SZ-2016/0001", "MN",  "Kiss &amp; Fia &amp; Tsa",   "9021 Győr Baross út 5."},  // "&": trimmed
      {"K003",  "",             "NOR", " Szabó &lt;Bt&gt;\t",        "  "},   // no "&": untrimmed
      {"ZZZ",   "",             "NOR", "",                           "  "},   // no such customer
      {"",      "",             "NOR", "",                           "  "},   // no customer code
      {"k001",  "",             "NOR", "Nagy Péter",                 "1011 Budapest Fő utca 1."},  // case ignored
      {"K004",  "",             "NOR", "Tóth Anna",                  "6720 Szeged Kárász u. 2."},  // beginning of KOD
      {"K001",  "",             "NOR", "Nagy Péter",                 "1011 Budapest Fő utca 1."},  // again, after misses
      {"ZZZ",   "X",            "MN",  "",                           "  "},
  };
  // clang-format on
  for (const Case& c : cases) add({kJan5, c.avkod, "", c.storno});
  const auto f = fieldMap(document());
  int row = 0;
  for (const Case& c : cases) {
    // All nine rows share one date and fit on page 1, so row n has the id 0B0001C followed by n
    // padded to four digits.
    const std::string id = "0B0001C" + vezeto_nullak(++row, 4);
    SCOPED_TRACE("row " + std::to_string(row) + ", AVKOD \"" + c.avkod + "\"");
    EXPECT_EQ(f.at(id + "BA"), c.ba);
    EXPECT_EQ(f.at(id + "CA"), c.storno);
    EXPECT_EQ(f.at(id + "DA"), c.da);
    EXPECT_EQ(f.at(id + "EA"), c.ea);
    EXPECT_EQ(f.at(id + "FA"), "HUF");
  }
}

TEST_F(PagesTest, row_amount_is_exact_sum_truncated) {
  // clang-format off
  struct Case { const char* szamlft; const char* afa; const char* ga; };
  // GA is SZAMLFT + AFA_ERTEK added exactly and then truncated toward zero. For example, -10.5
  // gives -10, and 100 + -100.5 = -0.5 gives 0. 1234567890123.5 + 0.5 is exactly 1234567890124,
  // with no binary rounding.
  const Case cases[] = {
      {"1000",            "270",       "1270"},
      {"1000.3",          "269.7",     "1270"},   // exact decimals: no sum just below 1270
      {"1234.99",         "0",         "1234"},
      {"0.999999",        "0",         "0"},
      {"-10.5",           "0",         "-10"},
      {"-0.5",            "0",         "0"},      // no "-0"
      {"-1000",           "-270.4",    "-1270"},
      {"100",             "-100.5",    "0"},
      {"1234567890123.5", "0.5",       "1234567890124"},
      {"0",               "0",         "0"},
  };
  // clang-format on
  for (const Case& c : cases) add({kJan5, "K001", "", "", c.szamlft, c.afa});
  const auto f = fieldMap(document());
  int row = 0;
  for (const Case& c : cases) {
    const std::string id = "0B0001C" + vezeto_nullak(++row, 4) + "GA";
    EXPECT_EQ(f.at(id), c.ga) << c.szamlft << " + " << c.afa;
  }
}

TEST_F(PagesTest, row_blank_amounts_count_as_zero) {
  // The row is filled by hand so that KOD_HOSSZU, SZAMLFT and AFA_ERTEK stay unset. add would
  // always fill them.
  DbfTable& t = exp->tbizfej();
  t.append();
  t.setString("KOD", "B1");
  t.setString("AVKOD", "K001");
  t.setDate("DATUM", kJan5);
  t.setString("DATUMKOD", kJan5.text() + "B1");
  t.post();
  const auto f = fieldMap(document());
  // An unset long code gives an empty AA rather than the "SZ-" fallback, which exists only in the
  // add helper.
  EXPECT_EQ(f.at("0B0001C0001AA"), "");
  EXPECT_EQ(f.at("0B0001C0001BA"), "NOR");
  EXPECT_EQ(f.at("0B0001C0001GA"), "0");
}

// ---------------------------------------------------------------- paging

struct Page {
  // number is the four-or-more digit page part of the ids, such as 0001 or 10000.
  std::string number;  // as in the identifiers
  std::string date;    // B001A
  int rows = 0;
};

// The pages of a document, checking on the way that every page header has
// its 14 fields in order, that B002A is the page number, and that the rows
// of a page are numbered from 1 with their 7 fields in order.
std::vector<Page> pagesOf(const std::string& doc) {
  // The expected header order, with B006 before B005 as the writer emits them.
  static const char* const kHeader[] = {"B001A", "B002A", "B003A", "B006A", "B005A",
                                        "B007A", "B008A", "B009A", "B010A", "B011A",
                                        "B012A", "B013A", "B014A", "B015A"};
  std::vector<Page> pages;
  const std::vector<Field> fields = fieldsOf(doc);
  // Field 29 is the first one after the cover's 29 fields, D005 included.
  size_t i = 29;  // after the cover
  while (i < fields.size()) {
    Page p;
    // Pages are expected to be numbered 1, 2, … in document order. The id prefix is built from
    // that count, not read from the document.
    p.number = vezeto_nullak(static_cast<int32_t>(pages.size() + 1), 4);
    const std::string head = "0B" + p.number;
    for (const char* code : kHeader) {
      if (i >= fields.size() || fields[i].id != head + code) {
        ADD_FAILURE() << "expected " << head << code << " at field " << i;
        return pages;
      }
      if (std::string(code) == "B001A") p.date = fields[i].value;
      if (std::string(code) == "B002A") {
        EXPECT_EQ(fields[i].value, std::to_string(pages.size() + 1));
      }
      ++i;
    }
    // Row fields follow while ids carry this page's prefix and C. Each row must have exactly
    // columns A to G, with i moving one field per column.
    while (i < fields.size() && fields[i].id.starts_with(head + "C")) {
      ++p.rows;
      const std::string row = head + "C" + vezeto_nullak(p.rows, 4);
      for (char col = 'A'; col <= 'G'; ++col, ++i) {
        if (i >= fields.size() || fields[i].id != row + col + "A") {
          ADD_FAILURE() << "expected " << row << col << "A at field " << i;
          return pages;
        }
      }
    }
    pages.push_back(p);
  }
  return pages;
}

TEST_F(PagesTest, paging_by_date_and_thirty_rows) {
  // clang-format off
  struct Case {
    const char* name;
    std::vector<std::pair<Date, int>> groups;        // in the order appended
    std::vector<std::pair<const char*, int>> pages;  // B001A and rows
  };
  // A page ends at 30 rows or when the date changes, whichever comes first. For "5 then 40" this
  // gives Jan 5 with 5 rows, then Jan 6 with 30 and with 10. Out-of-order appends are sorted by
  // date: Jan 5 with 1, Jan 6 with 30+1, Jan 7 with 2.
  const std::vector<Case> cases = {
      {"30 of one date",      {{kJan5, 30}},              {{"20160105", 30}}},
      {"31 of one date",      {{kJan5, 31}},              {{"20160105", 30}, {"20160105", 1}}},
      {"60 of one date",      {{kJan5, 60}},              {{"20160105", 30}, {"20160105", 30}}},
      {"5 then 40",           {{kJan5, 5}, {kJan6, 40}},  {{"20160105", 5}, {"20160106", 30}, {"20160106", 10}}},
      {"30 then 1",           {{kJan5, 30}, {kJan6, 1}},  {{"20160105", 30}, {"20160106", 1}}},
      {"one each of 3 dates", {{kJan5, 1}, {kJan6, 1}, {kJan7, 1}},
                                                          {{"20160105", 1}, {"20160106", 1}, {"20160107", 1}}},
      {"appended out of date order", {{kJan7, 2}, {kJan5, 1}, {kJan6, 31}},
                                                          {{"20160105", 1}, {"20160106", 30}, {"20160106", 1},
                                                           {"20160107", 2}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows are cleared between cases on the same export object. kodCounter keeps rising, so the
    // codes stay distinct.
    exp->tbizfej().empty();
    for (const auto& [date, n] : c.groups) addMany(date, n);
    const std::string doc = document();
    const std::vector<Page> pages = pagesOf(doc);
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].date, c.pages[i].first) << "page " << i + 1;
      EXPECT_EQ(pages[i].rows, c.pages[i].second) << "page " << i + 1;
    }
    // The count on the cover is the number of page headers written.
    EXPECT_EQ(exp->lapok_szama, std::to_string(pages.size()));
    EXPECT_EQ(fieldMap(doc).at("0A0001D005A"), std::to_string(pages.size()));
    EXPECT_TRUE(doc.ends_with(kClosingLines));
  }
}

TEST_F(PagesTest, paging_page_10000_has_five_digits) {
  // A new date opens a page: 10000 dates of one invoice each give 10000 pages.
  const Date start = Date::fromYmd(2000, 1, 1);
  // Each row gets its own date, so each opens its own page.
  for (int i = 0; i < 10000; ++i) add({start.addDays(i)});
  const std::string doc = document();
  EXPECT_EQ(exp->lapok_szama, "10000");
  const Date last = start.addDays(9999);
  // The number padding only widens, so page 9999 keeps four digits and page 10000 has five. No
  // page 0000 appears.
  EXPECT_NE(doc.find("<mezo eazon=\"0B9999B002A\">9999</mezo>\r\n"), std::string::npos);
  // datumvagas is expected to give the same compact date form that B001A holds.
  EXPECT_NE(doc.find("<mezo eazon=\"0B10000B001A\">" + datumvagas(last.text()) + "</mezo>\r\n"
                     "<mezo eazon=\"0B10000B002A\">10000</mezo>\r\n"),
            std::string::npos);
  EXPECT_NE(doc.find("<mezo eazon=\"0B10000C0001GA\">1270</mezo>\r\n" + std::string(kClosingLines)),
            std::string::npos);
  EXPECT_EQ(doc.find("0B0000"), std::string::npos);
}

TEST_F(PagesTest, szamoldmeg_leaves_the_work_table_on_its_first_row) {
  // The rows are appended with Jan 6 first, so the check below shows the table ends up on the
  // earliest date, not on the first row appended.
  addMany(kJan6, 3);
  addMany(kJan5, 2);
  // szamoldmeg works out the page count and the last date in date order without a sink. Five rows
  // over two dates make 2 pages.
  exp->szamoldmeg();
  EXPECT_EQ(exp->lapok_szama, "2");
  EXPECT_EQ(exp->utolso_datum, "2016.01.06");
  ASSERT_FALSE(exp->tbizfej().eof());
  EXPECT_EQ(exp->tbizfej().getDate("DATUM"), kJan5);
}

// ---------------------------------------------------------------- the whole document

TEST_F(PagesTest, document_is_well_formed_for_xmllint) {
  // The test needs xmllint from the system, so it is skipped on Windows.
  PTG_SKIP_ON_WINDOWS(test::kNoLinuxPeers);
  // One row per customer on Jan 5 fills page 1 with four rows. The Jan 6 row opens page 2, and its
  // long code and STORNO contain "<" and "&" to test escaping.
  for (const Customer& c : kCustomers) add({kJan5, c.kod});
  add({kJan6, "ZZZ", "SZ <1> & 2", "SZ-1"});
  // The document goes through the file output this time and is read back from disk after commit.
  OutputFile out;
  const fs::path file = dir / "ptgszlah.xml";
  out.open(file);
  exp->writeDocument(out);
  out.commit();
  const std::string doc = test::readFile(file);
  EXPECT_TRUE(doc.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n")) << "no byte-order mark";
  std::string output;
  // xmllint exits with 0 only if it can parse the file.
  ASSERT_EQ(test::run("xmllint --noout '" + file.string() + "' 2>&1", &output), 0) << output;
  // An independent parser reads the escaped values back as they were.
  auto xpath = [&](const std::string& expr) {
    std::string text;
    test::run("xmllint --xpath '" + expr + "' '" + file.string() + "' 2>&1", &text);
    if (text.ends_with('\n')) text.pop_back();  // xmllint ends its answer with a line feed
    return text;
  };
  // The parsed nev text keeps its trailing space, and the entities decode back to "&".
  EXPECT_EQ(xpath("string(//*[local-name()=\"nev\"])"), "Kovács & Társa Kft. ");
  // K002's name contains "&", so it is trimmed before it is escaped.
  EXPECT_EQ(xpath("string(//*[@eazon=\"0B0001C0002DA\"])"), "Kiss & Fia & Tsa");
  EXPECT_EQ(xpath("string(//*[@eazon=\"0B0002C0001AA\"])"), "SZ <1> & 2");
  EXPECT_EQ(xpath("count(//*[local-name()=\"mezo\"])"), "92");  // 29 + 2 * 14 + 5 * 7
}

TEST_F(PagesTest, document_failing_sink_propagates_and_the_next_run_is_whole) {
  // There are 700 rows on Jan 5 and 800 on Jan 6, with customers cycling through K001 to K004.
  // That makes 51 pages and well over 300000 bytes.
  for (int i = 0; i < 1500; ++i) add({i < 700 ? kJan5 : kJan6, "K00" + std::to_string(1 + i % 4)});
  const std::string whole = document();
  ASSERT_GT(whole.size(), 300000u) << "the document must outgrow the writer's buffer";

  // A sink that takes `limit` bytes and then fails like a full disk.
  class FailingSink : public ByteSink {
   public:
    explicit FailingSink(size_t limit) : limit_(limit) {}
    void write(const char* data, size_t size) override {
      if (text.size() + size > limit_) {
        text.append(data, limit_ - text.size());
        throw IoError(112);
      }
      text.append(data, size);
    }
    std::string text;

   private:
    size_t limit_;
  };

  // Limit 0 fails on the very first write. whole.size() - 1 fails only on the last byte. The other
  // two limits fall inside the cover and inside the page rows.
  for (size_t limit : {size_t{0}, size_t{1000}, size_t{300000}, whole.size() - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    FailingSink sink(limit);
    try {
      exp->writeDocument(sink);
      ADD_FAILURE() << "the sink's error was swallowed";
    } catch (const IoError& e) {
      // The writer rethrows the sink's IoError as it is, with its code and message, rather than
      // wrapping or swallowing it.
      EXPECT_EQ(e.code(), 112);
      EXPECT_STREQ(e.what(), "I/O error 112");
    }
    // The bytes written before the failure match the successful document exactly, so the output
    // does not depend on where the failure came.
    EXPECT_EQ(sink.text, whole.substr(0, limit));
    // No writer is left behind for the steps to write to.
    EXPECT_THROW(exp->borito(), std::logic_error);
  }
  // After four failed runs, a normal run reproduces the document byte for byte.
  EXPECT_EQ(document(), whole);
}

TEST_F(PagesTest, document_customer_names_are_read_afresh_for_each_document) {
  add({kJan5, "K001"});
  EXPECT_EQ(fieldMap(document()).at("0B0001C0001DA"), "Nagy Péter");
  {
    // A separate handle edits the customer file on disk. The block ends the handle's scope before
    // the export's own customer table is refreshed.
    DbfTable t;
    t.open(dir / "Ugyfelek.DBF");
    ASSERT_TRUE(t.locate("KOD", "K001"));
    t.edit();
    t.setString("NEV1", "Nagy Pál");
    t.post();
  }
  // The second document shows the edited name once the export's customer table has been refreshed.
  exp->tugyfelek().refresh();
  EXPECT_EQ(fieldMap(document()).at("0B0001C0001DA"), "Nagy Pál");
}

}  // namespace
}  // namespace ptg
