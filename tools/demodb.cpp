/*
 * Writes a complete demo database into a folder: three settings tables with their memo files, a
 * customer table, a forint and a currency invoice table, and an empty work table. generate()
 * checks the options, removes the old table files and writes the settings tables. It then fills
 * the customers and the invoices from one seeded splitmix64 generator, so the same options always
 * give the same files. Customers draw from the generator first and the invoices continue its
 * sequence. Both invoice tables share one series of codes and one numbering per year in date
 * order. An InvoiceTable remembers up to 256 earlier invoices so that later ones can cancel them.
 */
#include "demodb.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "data/clock.h"
#include "data/cp852.h"
#include "data/date.h"
#include "data/dbf.h"
#include "data/decimal.h"
#include "data/tables.h"

namespace ptg::demo {

namespace {

namespace fs = std::filesystem;

// splitmix64: small, fast, and the same sequence on every platform and library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // The state advances by a fixed increment and a copy of it is mixed into the result, so the
    // state alone decides the sequence and equal seeds give equal sequences.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (n > 0).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
  // lo .. hi inclusive.
  int64_t between(int64_t lo, int64_t hi) {
    // The width of the range is hi - lo + 1 and the value is the remainder of next() by it; for
    // example between(1, 180) gives 1 + next() % 180.
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // below(100) gives 0..99, so percent(35) is true for 35 of the 100 values; percent(0) is never
  // true and percent(100) always is.
  bool percent(uint32_t p) { return below(100) < p; }
  // Every element is equally likely, chosen by below(N) over the array's fixed size.
  template <class T, size_t N>
  const T& pick(const std::array<T, N>& a) { return a[below(static_cast<uint32_t>(N))]; }

 private:
  // The generator's only state; each call to next() changes it.
  uint64_t state_;
};

// Writes v as `width` decimal digits, zero-padded, at out; returns the end.
char* putDigits(char* out, uint64_t v, int width) {
  // Digits are collected least significant first in tmp, padded with zeros up to width and then
  // copied out reversed. putDigits(out, 42, 5) writes "00042", a zero writes "0", and a number
  // longer than width is written whole.
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n < width) tmp[n++] = '0';
  while (n) *out++ = tmp[--n];
  return out;
}

// Copies the bytes without a terminator and returns the end, so that calls can be chained into one
// buffer.
char* putText(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

// --- invented data ---------------------------------------------------------

struct Town {
  std::string_view name;
  std::string_view postcode;
  std::string_view adjective;  // "Győri": the town as a company name's first word
};

// A customer takes both the postal code and the town name from the same entry, so the two always
// agree.
constexpr std::array<Town, 20> kTowns{{
    {"Győr", "9021", "Győri"},
    {"Székesfehérvár", "8000", "Székesfehérvári"},
    {"Budapest", "1117", "Budapesti"},
    {"Debrecen", "4025", "Debreceni"},
    {"Pécs", "7621", "Pécsi"},
    {"Szeged", "6720", "Szegedi"},
    {"Miskolc", "3525", "Miskolci"},
    {"Kecskemét", "6000", "Kecskeméti"},
    {"Nyíregyháza", "4400", "Nyíregyházi"},
    {"Sopron", "9400", "Soproni"},
    {"Veszprém", "8200", "Veszprémi"},
    {"Tatabánya", "2800", "Tatabányai"},
    {"Érd", "2030", "Érdi"},
    {"Hódmezővásárhely", "6800", "Hódmezővásárhelyi"},
    {"Kőszeg", "9730", "Kőszegi"},
    {"Balatonfűzfő", "8184", "Balatonfűzfői"},
    {"Őriszentpéter", "9941", "Őriszentpéteri"},
    {"Mosonmagyaróvár", "9200", "Mosonmagyaróvári"},
    {"Törökszentmiklós", "5200", "Törökszentmiklósi"},
    {"Szombathely", "9700", "Szombathelyi"},
}};

// Used for persons (surname, a space, a given name) and for company names (one or two surnames
// joined by a hyphen, then a company form).
constexpr std::array<std::string_view, 26> kSurnames{
    "Kovács", "Nagy",  "Tóth",    "Szabó",   "Horváth", "Varga",   "Kiss",
    "Molnár", "Németh", "Farkas", "Balogh",  "Papp",    "Takács",  "Juhász",
    "Mészáros", "Oláh", "Simon",  "Rácz",    "Fekete",  "Szűcs",   "Győri",
    "Bőke",   "Fűzfa", "Ötvös",   "Hegedűs", "Lőrincz"};

constexpr std::array<std::string_view, 24> kGivenNames{
    "László", "István", "József",  "János",    "Zoltán",  "Sándor", "Gábor",   "Ferenc",
    "Attila", "Péter",  "Győző",   "Ödön",     "Éva",     "Katalin", "Erzsébet", "Ildikó",
    "Zsuzsanna", "Anikó", "Mária", "Tünde",    "Írisz",   "Ágnes",  "Ünige",    "Csilla"};

constexpr std::array<std::string_view, 16> kStreets{
    "Fő utca",           "Kossuth Lajos utca", "Petőfi Sándor utca",   "Széchenyi tér",
    "Rákóczi út",        "Ady Endre út",       "Dózsa György út",      "Bajcsy-Zsilinszky Endre út",
    "Szent István körút", "Árpád fejedelem útja", "Jókai Mór utca",   "Kölcsey Ferenc utca",
    "Öveges József sétány", "Bem József utca", "Hűvösvölgyi út",       "Tűzoltó utca"};

// Each form begins with a space because it is appended directly after the surname.
constexpr std::array<std::string_view, 6> kCompanyForms{
    " & Társa Kft.", " és Fia Bt.", " Kft.", " Bt.", " Fuvarozó Kft.", " Építőipari Zrt."};

// Appended directly after a town adjective, for example "Győri" with " Taxi Szövetkezet".
constexpr std::array<std::string_view, 5> kTownCompanies{
    " Autóház Zrt.", " Taxi Szövetkezet", " Közüzemi Nonprofit Kft.",
    " Mezőgazdasági Termelő és Szolgáltató Szövetkezet", " Gépjárműkereskedelmi Kft."};

// --- settings tables -------------------------------------------------------

std::vector<FieldDef> settingsLayout() {
  // 20 columns: SORSZAM numbers the records, the 17 text columns come from SettingsRow::text,
  // MEGJEGYZ is the memo pointer and MODOSITVA the date of change.
  return {
      fieldDef("SORSZAM", 'N', 4),      fieldDef("TULAJDONOS", 'C', 80), fieldDef("TULAJDON1", 'C', 50),
      fieldDef("ADOSZAM", 'C', 13),     fieldDef("IRSZAM", 'C', 4),      fieldDef("VAROS", 'C', 20),
      fieldDef("R_KERULET", 'C', 8),    fieldDef("R_CIMNEV", 'C', 45),   fieldDef("R_JELLEG", 'C', 20),
      fieldDef("R_HAZSZAM", 'C', 20),   fieldDef("R_EPULET", 'C', 5),    fieldDef("R_LEPCSOHA", 'C', 5),
      fieldDef("R_SZINT", 'C', 5),      fieldDef("R_AJTO", 'C', 5),      fieldDef("UGYINTEZO", 'C', 40),
      fieldDef("TELEFON", 'C', 20),     fieldDef("TELEFONSZA", 'C', 20), fieldDef("EMAIL", 'C', 40),
      fieldDef("MEGJEGYZ", 'M', 10),    fieldDef("MODOSITVA", 'D', 8),
  };
}

// One settings record: the settings columns in the order of settingsLayout(),
// TULAJDONOS to TELEFON, then TELEFONSZA and EMAIL.
struct SettingsRow {
  // An entry that the initializer leaves out is an empty view, so a default SettingsRow writes a
  // record with every text column blank.
  std::array<std::string_view, 17> text;
  bool memo = false;  // MEGJEGYZ points at the memo block 1
};

// The memo text of System.DBF's first record.
constexpr std::string_view kMemoText =
    "Demó adatbázis. A cég adatai kitaláltak: Kovács & Társa, Győr.\r\n"
    "Ügyintéző: Szűcs Ödönné, hétköznap 8-16 óráig.";

// Creates the table and appends one record per row in the given order, numbering SORSZAM from 1.
void writeSettings(const fs::path& file, const std::vector<SettingsRow>& rows, Date modified) {
  createTable(file, settingsLayout());
  DbfTable t;
  t.open(file, TableOptions{OpenMode::Exclusive, {}, {}, false});
  // Must stay in the order of SettingsRow::text; changing one without the other shifts the values
  // into other columns.
  static constexpr std::array<const char*, 17> kColumns{
      "TULAJDONOS", "TULAJDON1", "ADOSZAM",   "IRSZAM",    "VAROS",    "R_KERULET",
      "R_CIMNEV",   "R_JELLEG",  "R_HAZSZAM", "R_EPULET",  "R_LEPCSOHA", "R_SZINT",
      "R_AJTO",     "UGYINTEZO", "TELEFON",   "TELEFONSZA", "EMAIL"};
  // Pre-incremented below, so the first record gets 1.
  int number = 0;
  for (const SettingsRow& row : rows) {
    t.append();
    t.setNumber("SORSZAM", Decimal::fromInt(++number));
    for (size_t i = 0; i < kColumns.size(); ++i) t.setString(kColumns[i], row.text[i]);
    // A memo column holds the number of its first block, right-aligned.
    if (row.memo) t.setString("MEGJEGYZ", "         1");
    // Every record gets the same date.
    t.setDate("MODOSITVA", modified);
    t.post();
  }
  t.close();
}

// A dBase III memo file beside the table, holding `utf8` in block 1 when it
// is not empty; and the table's version byte set to "dBase III with memo", so
// that other programs look for the memo file.
void writeMemo(const fs::path& table, std::string_view utf8) {
  std::string memo;
  if (!utf8.empty()) {
    // The text is converted to code page 852, closed with two 0x1A bytes and padded with zeros to
    // whole 512-byte blocks; 100 bytes of text plus the two markers make one block of 512.
    memo = cp852::fromUtf8(utf8);
    memo += "\x1A\x1A";
    memo.resize((memo.size() + 511) / 512 * 512, '\0');
  }
  std::string block0(512, '\0');
  // Block 0 is the header, so the next free block is 1 plus the data blocks: 1 for an empty memo,
  // 2 for one block of text.
  const uint32_t nextFree = 1 + static_cast<uint32_t>(memo.size() / 512);
  // The number is stored little-endian in the first four bytes of block 0.
  for (int i = 0; i < 4; ++i) block0[i] = static_cast<char>((nextFree >> (8 * i)) & 0xFF);
  fs::path dbt = table;
  // The memo file has the table's name with the .DBT extension.
  dbt.replace_extension(".DBT");
  std::ofstream out(dbt, std::ios::binary | std::ios::trunc);
  out << block0 << memo;
  out.close();
  // Checked after close() so that a failed write of buffered data is also reported.
  if (!out) throw std::runtime_error("cannot write " + dbt.string());

  std::fstream dbf(table, std::ios::binary | std::ios::in | std::ios::out);
  char version = 0;
  dbf.read(&version, 1);
  // Only a plain dBase III version byte is changed to the memo variant; any other byte, or a
  // failed read, leaves the table as it was.
  if (dbf && static_cast<unsigned char>(version) == 0x03) {
    dbf.seekp(0);
    dbf.put(static_cast<char>(0x83));
  }
  dbf.close();
  if (!dbf) throw std::runtime_error("cannot write " + table.string());
}

// The rows, after a blank first record when the demo shows the warnings
// (the record that the export takes unless another is chosen).
std::vector<SettingsRow> blankFirst(bool blank, std::vector<SettingsRow> rows) {
  // The inserted SettingsRow is all blank; generate() adds this one record to the counts it
  // returns.
  if (blank) rows.insert(rows.begin(), SettingsRow{});
  return rows;
}

// All three tables get a memo file, but only System's first record points at a text in it; the
// other two memo files hold only block 0.
void writeSettingsTables(const fs::path& folder, Date modified, bool warnings) {
  // A valid tax number (check digit 6 for 1234567, VAT code 2, county 08 Győr-Moson-Sopron);
  // the demo of the warnings has the same number with a wrong check digit.
  const std::string_view adoszam = warnings ? "12345678-2-08" : "12345676-2-08";
  const fs::path system = folder / std::string(tablefile::kSystem);
  writeSettings(system,
                {
                    {{"Kovács & Társa Autószerviz Kft.", "Győri Gépjárműjavító Üzletág",
                      adoszam, "9024", "Győr", "", "Szent István", "út", "112", "B",
                      "II.", "3", "12", "Kovács Ödön", "+36 96 512 340", "+36 30 123 4567",
                      "iroda@kovacsestarsa.hu"},
                     true},
                    // An outdated record of the host product that the system never shows.
                    {{"RÉGI ADATOK - NE HASZNÁLJA", "Megszűnt székesfehérvári telephely",
                      "99999999-9-99", "8000", "Székesfehérvár", "", "Budai", "út", "1", "",
                      "", "", "", "Régi Ügyintéző", "+36 22 000 000", "", "", },
                     false},
                },
                modified);
  // Must follow writeSettings(), which creates the table whose version byte this patches.
  writeMemo(system, kMemoText);

  const fs::path ptgszla = folder / std::string(tablefile::kSystemPtgszla);
  writeSettings(ptgszla, blankFirst(warnings,
                {
                    {{"", "", "", "9002", "Győr", "", "Postafiók", "", "123", "", "", "", "",
                      "Szűcs Ödönné", "+36 96 512 341", "+36 30 765 4321", "szucs.odonne@kovacsestarsa.hu"},
                     false},
                    {{"", "", "", "1117", "Budapest", "XI.", "Fehérvári", "út", "50-52", "C",
                      "1", "4", "17", "Bőke Tünde", "+36 1 234 5678", "", "boke.tunde@kovacsestarsa.hu"},
                     false},
                    {{"", "", "", "8000", "Székesfehérvár", "", "Árpád", "utca", "7/A", "", "",
                      "fszt.", "2", "Hegedűs Győző", "+36 22 315 110", "", ""},
                     false},
                }),
                modified);

  // An empty memo: only block 0, with 1 as the next free block.
  writeMemo(ptgszla, {});

  const fs::path penzatv = folder / std::string(tablefile::kSystemPenzatv);
  writeSettings(penzatv, blankFirst(warnings,
                {
                    {{"Horváth Éva (főpénztár)", "", "", "9024", "Győr", "", "Szent István",
                      "út", "112", "B", "", "", "", "", "+36 96 512 342", "", ""},
                     false},
                    {{"Nagy Győző", "", "", "9400", "Sopron", "", "Ógabona", "tér", "15", "",
                      "", "1", "3", "", "+36 99 312 456", "", ""},
                     false},
                    {{"Fűzfa Ildikó", "", "", "8000", "Székesfehérvár", "", "Árpád", "utca",
                      "7/A", "", "", "fszt.", "2", "", "+36 22 315 111", "", ""},
                     false},
                    {{"Őri Ferencné", "", "", "1117", "Budapest", "XI.", "Fehérvári", "út",
                      "50-52", "C", "1", "4", "17", "", "+36 1 234 5679", "", ""},
                     false},
                    {{"Ötvös Ürmös Írisz pénztáros", "", "", "9730", "Kőszeg", "", "Várkör",
                      "", "29", "", "", "", "", "", "+36 94 360 001", "", ""},
                     false},
                }),
                modified);
  writeMemo(penzatv, {});
}

// --- customers -------------------------------------------------------------

std::vector<FieldDef> customerLayout() {
  // KOD holds the customer's number as five digits, which is why generate() allows at most 99999
  // customers.
  return {fieldDef("KOD", 'C', 5),      fieldDef("NEV1", 'C', 80),    fieldDef("NEV2", 'C', 80),
          fieldDef("IRSZAM", 'C', 4),   fieldDef("VAROS", 'C', 20),   fieldDef("CIM", 'C', 80),
          fieldDef("ADOSZAM", 'C', 13), fieldDef("TELEFON", 'C', 20), fieldDef("FELVETEL", 'D', 8)};
}

// The generator draws in a fixed order for each customer; any change in that order changes every
// later customer and every invoice for the same seed.
void writeCustomers(const fs::path& file, int count, Rng& rng, Date firstDay) {
  createTable(file, customerLayout());
  DbfTable t;
  t.open(file, TableOptions{OpenMode::Exclusive, {}, {}, false});
  // The column indexes are looked up once and used in the loop, instead of a name lookup per
  // value.
  const int kod = t.requireField("KOD"), nev1 = t.requireField("NEV1"),
            nev2 = t.requireField("NEV2"), irszam = t.requireField("IRSZAM"),
            varos = t.requireField("VAROS"), cim = t.requireField("CIM"),
            adoszam = t.requireField("ADOSZAM"), telefon = t.requireField("TELEFON"),
            felvetel = t.requireField("FELVETEL");
  std::string name, second, address;
  char buf[64];
  for (int i = 1; i <= count; ++i) {
    const Town& town = rng.pick(kTowns);
    // 35 % of customers are companies. Of these, a quarter are named after their town and the rest
    // after surnames, and 30 % get a second line naming a site. Persons get "dr. " in 4 % of cases
    // and "né" after the given name in 15 %, as in "Kovács Lászlóné".
    const bool company = rng.percent(35);
    name.clear();
    second.clear();
    if (company) {
      if (rng.percent(25)) {
        name.append(town.adjective).append(rng.pick(kTownCompanies));
      } else {
        name.append(rng.pick(kSurnames));
        if (rng.percent(30)) name.append("-").append(rng.pick(kSurnames));
        name.append(rng.pick(kCompanyForms));
      }
      if (rng.percent(30)) second.append("Telephely: ").append(rng.pick(kTowns).name);
    } else {
      if (rng.percent(4)) name.append("dr. ");
      name.append(rng.pick(kSurnames)).append(" ").append(rng.pick(kGivenNames));
      if (rng.percent(15)) name.append("né");
    }
    address.assign(rng.pick(kStreets));
    // The house number 1..180 is written with width 1, so without zero padding, followed by a full
    // stop, as in "Fő utca 17.".
    char* e = buf;
    *e++ = ' ';
    e = putDigits(e, static_cast<uint64_t>(rng.between(1, 180)), 1);
    *e++ = '.';
    address.append(buf, e);
    // One address in five gets a floor, door or building suffix.
    if (rng.percent(20)) {
      static constexpr std::array<std::string_view, 4> kFlats{" II. em. 4.", " fszt. 1.",
                                                              " 3. lph. X. em. 52.", "/B"};
      address.append(rng.pick(kFlats));
    }

    t.append();
    // The customer's number padded to five digits, for example 42 as "00042"; invoices write their
    // AVKOD in the same form, so the two match.
    e = putDigits(buf, static_cast<uint64_t>(i), 5);
    t.setString(kod, std::string_view(buf, static_cast<size_t>(e - buf)));
    t.setString(nev1, name);
    t.setString(nev2, second);
    t.setString(irszam, town.postcode);
    t.setString(varos, town.name);
    t.setString(cim, address);
    // Only companies get a tax number; a person's ADOSZAM stays blank. Its form is 8 digits, a VAT
    // code of 1 to 3 and a county code of 02 to 20, as in "12345678-2-14".
    if (company) {
      // Tax number: 8 digits, VAT code, county code.
      e = putDigits(buf, static_cast<uint64_t>(rng.between(10000000, 32999999)), 8);
      *e++ = '-';
      e = putDigits(e, static_cast<uint64_t>(rng.between(1, 3)), 1);
      *e++ = '-';
      e = putDigits(e, static_cast<uint64_t>(rng.between(2, 20)), 2);
      t.setString(adoszam, std::string_view(buf, static_cast<size_t>(e - buf)));
    }
    // A mobile or landline prefix with equal chance, then 3 digits and 4 zero-padded digits, as in
    // "+36 30 123 0042".
    e = putText(buf, "+36 ");
    e = putDigits(e, rng.percent(50) ? 30 : 20, 2);
    *e++ = ' ';
    e = putDigits(e, static_cast<uint64_t>(rng.between(100, 999)), 3);
    *e++ = ' ';
    e = putDigits(e, static_cast<uint64_t>(rng.between(0, 9999)), 4);
    t.setString(telefon, std::string_view(buf, static_cast<size_t>(e - buf)));
    // FELVETEL lies 0 to 2999 days before the first day of the invoice period.
    t.setDate(felvetel, firstDay.addDays(-static_cast<int32_t>(rng.below(3000))));
    t.post();
  }
  t.close();
}

// --- invoices --------------------------------------------------------------

std::vector<FieldDef> invoiceLayout() {
  // ARFOLYAM has 4 decimals to match rates kept in ten-thousandths, and the amounts have 2
  // decimals to match values kept in hundredths.
  return {fieldDef("KOD", 'C', 10),        fieldDef("AVKOD", 'C', 5),        fieldDef("DATUM", 'D', 8),
          fieldDef("DEVIZAKOD", 'C', 5),   fieldDef("ARFOLYAM", 'N', 12, 4), fieldDef("KOD_HOSSZU", 'C', 25),
          fieldDef("STORNO", 'C', 25),     fieldDef("AFA_ERTEK", 'N', 15, 2), fieldDef("SZAMLFT", 'N', 15, 2),
          fieldDef("FIZMOD", 'C', 25),     fieldDef("RENDSZAM", 'C', 10),    fieldDef("BRUTTO", 'N', 15, 2)};
}

// An invoice that a later one may cancel.
struct Issued {
  int year = 0;
  uint32_t number = 0;  // within the year
  int customer = 0;
  int64_t net = 0;  // hundredths
  int64_t vat = 0;
  // Index into kPayments.
  uint8_t payment = 0;
  // Index into kCurrencies; 0 means a forint invoice with a blank DEVIZAKOD.
  uint8_t currency = 0;
  int64_t rate = 0;  // ten-thousandths; -1: blank
};

// Index 0 is also the payment method of every fixed invoice.
constexpr std::array<std::string_view, 3> kPayments{"Készpénz", "Átutalás", "Kártya"};
// Index 3 ("HUF") is written in the forint table for about 2 % of invoices.
constexpr std::array<std::string_view, 4> kCurrencies{"", "EUR", "USD", "HUF"};

// Writes one invoice table: write() is called once per invented record, deleted ones included,
// then writeFixed() for the demo of the warnings, then close().
class InvoiceTable {
 public:
  InvoiceTable(const fs::path& file, int live, bool valuta)
      : live_(live), deleted_(deletedCount(live)), valuta_(valuta) {
    createTable(file, invoiceLayout());
    t_.open(file, TableOptions{OpenMode::Exclusive, {}, {}, false});
    // Settle the cursor before the first append: write() deletes a record
    // by making the record just posted the current one.
    t_.first();
    kod_ = t_.requireField("KOD");
    avkod_ = t_.requireField("AVKOD");
    datum_ = t_.requireField("DATUM");
    deviza_ = t_.requireField("DEVIZAKOD");
    arfolyam_ = t_.requireField("ARFOLYAM");
    hosszu_ = t_.requireField("KOD_HOSSZU");
    storno_ = t_.requireField("STORNO");
    afa_ = t_.requireField("AFA_ERTEK");
    szamlft_ = t_.requireField("SZAMLFT");
    fizmod_ = t_.requireField("FIZMOD");
    rendszam_ = t_.requireField("RENDSZAM");
    brutto_ = t_.requireField("BRUTTO");
  }

  // The number of write() calls that generate() makes for this table.
  int total() const { return live_ + deleted_; }
  int written() const { return written_; }

  void write(Rng& rng, uint64_t kod, Date date, int year, uint32_t yearNumber, int customers) {
    // j is the record's place among the invented records, deleted ones included.
    const int j = written_++;
    // Deleted records spread evenly over the table.
    const int64_t half = total() / 2;
    // Record j is deleted when (j·D + half) / T steps up between j and j+1, which happens D times
    // over T records. With 1000 live invoices, D = 2 and T = 1002, so half = 501 and records 250
    // and 751 are the deleted ones.
    const bool deleted = deleted_ > 0 && (static_cast<int64_t>(j) * deleted_ + half) / total() !=
                                             (static_cast<int64_t>(j + 1) * deleted_ + half) / total();

    // The cases the export must meet are placed among the live invoices, by
    // their number n in the table, so that every table of a dozen or more
    // invoices has them.
    const int n = deleted ? -1 : live_written_++;

    Issued inv;
    inv.year = year;
    inv.number = yearNumber;
    // A number 1..customers, the same range as the customers' KOD.
    inv.customer = 1 + static_cast<int>(rng.below(static_cast<uint32_t>(customers)));
    // Live invoices 11, 108, 205, … plus about 3 in 1000 at random get a customer code that
    // matches no customer.
    bool unknownCustomer = n % 97 == 11 || rng.below(1000) < 3;
    // The very first invoice cannot cancel. Because of the short circuit, percent(1) is drawn only
    // when the history is not empty and n % 53 is not 40.
    bool cancels = !history_.empty() && (n % 53 == 40 || rng.percent(1));
    const Issued* cancelled = nullptr;

    if (valuta_) {
      // 80 % Átutalás, the rest split evenly between Készpénz and Kártya; 88 % euro, the rest
      // dollar. The rate is 380.0000..409.9999 for the euro and 340.0000..379.9999 for the dollar.
      inv.payment = rng.percent(80) ? 1 : (rng.percent(50) ? 0 : 2);
      inv.currency = rng.percent(88) ? 1 : 2;
      inv.rate = inv.currency == 1 ? rng.between(3800000, 4099999) : rng.between(3400000, 3799999);
      // The rate is drawn before these cases replace it, so they do not shift the generator's
      // sequence; the first matching case wins.
      if (n % 31 == 3) {  // a forint invoice in the currency table
        inv.currency = 0;
        inv.rate = -1;
      } else if (n % 37 == 5) {
        inv.rate = 0;
      } else if (n % 41 == 7) {
        inv.rate = 10000;
      } else if (n % 43 == 9) {
        inv.rate = -1;
      }
      // 20.00 to 3000.99 in the currency, as hundredths; a forint invoice instead gets whole
      // forints, with one draw more.
      inv.net = rng.between(20, 3000) * 100 + rng.below(100);
      if (inv.currency == 0) inv.net = rng.between(1000, 900000) * 100;
    } else {
      // 50 % Készpénz, 42 % Átutalás, 8 % Kártya; the rate is blank for 60 %, 1.0000 for 30 % and
      // 0 for 10 %.
      const uint32_t p = rng.below(100);
      inv.payment = p < 50 ? 0 : (p < 92 ? 1 : 2);
      inv.currency = rng.percent(2) ? 3 : 0;
      const uint32_t r = rng.below(10);
      inv.rate = r < 6 ? -1 : (r < 9 ? 10000 : 0);
      inv.net = rng.between(1000, 900000) * 100;
    }
    // 27 % VAT, a few invoices free of VAT; forints rounded to whole forints.
    if (rng.percent(4)) {
      inv.vat = 0;
    } else if (inv.currency == 1 || inv.currency == 2) {
      // Rounded to hundredths, half up: a net of 123.45 (12345) gives (333315 + 50) / 100 = 3333,
      // that is 33.33.
      inv.vat = (inv.net * 27 + 50) / 100;
    } else {
      // The fillér are dropped, then the VAT is rounded to whole forints: a net of 1234 Ft gives
      // (33318 + 50) / 100 = 333, stored as 33300 (333.00).
      inv.vat = (inv.net / 100 * 27 + 50) / 100 * 100;
    }

    if (cancels) {
      // The pointer stays valid because history_ is changed only for invoices that do not cancel,
      // after the pointer's last use.
      cancelled = &history_[rng.below(static_cast<uint32_t>(history_.size()))];
      // The cancelling invoice copies the stored customer number, payment, currency and rate and
      // negates both amounts.
      const Issued c = *cancelled;
      inv.customer = c.customer;
      inv.payment = c.payment;
      inv.currency = c.currency;
      inv.rate = c.rate;
      inv.net = -c.net;
      inv.vat = -c.vat;
      unknownCustomer = false;
    }

    char buf[64];
    t_.append();
    // The code is padded to ten digits, for example 12001 as "0000012001".
    char* e = putDigits(buf, kod, 10);
    t_.setString(kod_, std::string_view(buf, 10));
    if (unknownCustomer) {
      // A customer code that no customer has: the letter Z and four digits.
      buf[0] = 'Z';
      // 9000 plus j % 1000, so the codes run from Z9000 to Z9999; j = 11 gives "Z9011".
      e = putDigits(buf + 1, 9000 + static_cast<uint64_t>(j) % 1000, 4);
    } else {
      e = putDigits(buf, static_cast<uint64_t>(inv.customer), 5);
    }
    t_.setString(avkod_, std::string_view(buf, static_cast<size_t>(e - buf)));
    t_.setDate(datum_, date);
    // DEVIZAKOD stays blank for forint invoices.
    if (inv.currency != 0) t_.setString(deviza_, kCurrencies[inv.currency]);
    // A rate of -1 leaves the column blank, while 0 is written as 0.0000.
    if (inv.rate >= 0) t_.setNumber(arfolyam_, Decimal::fromUnits(inv.rate, 4));
    // "SZ-", the four-digit year, "/" and the number within the year padded to six digits, as in
    // "SZ-YYYY/000017".
    e = putText(buf, "SZ-");
    e = putDigits(e, static_cast<uint64_t>(year), 4);
    *e++ = '/';
    e = putDigits(e, yearNumber, 6);
    t_.setString(hosszu_, std::string_view(buf, static_cast<size_t>(e - buf)));
    // STORNO names the cancelled invoice in the same form as KOD_HOSSZU.
    if (cancelled) {
      e = putText(buf, "SZ-");
      e = putDigits(e, static_cast<uint64_t>(cancelled->year), 4);
      *e++ = '/';
      e = putDigits(e, cancelled->number, 6);
      t_.setString(storno_, std::string_view(buf, static_cast<size_t>(e - buf)));
    }
    t_.setNumber(afa_, Decimal::fromUnits(inv.vat, 2));
    t_.setNumber(szamlft_, Decimal::fromUnits(inv.net, 2));
    t_.setString(fizmod_, kPayments[inv.payment]);
    e = buf;
    // Three random capitals, a hyphen and three digits, as in "KQZ-007"; always 7 characters.
    for (int i = 0; i < 3; ++i) *e++ = static_cast<char>('A' + rng.below(26));
    *e++ = '-';
    e = putDigits(e, rng.below(1000), 3);
    t_.setString(rendszam_, std::string_view(buf, 7));
    t_.setNumber(brutto_, Decimal::fromUnits(inv.net + inv.vat, 2));
    t_.post();
    // A deleted record is written in full and then marked; it has used its share of the generator
    // but never enters the history, so cancellations only name live invoices.
    if (deleted) {
      t_.deleteRecord();
      return;
    }
    // Cancelling invoices are not remembered, so none cancels a cancellation; after 256 entries a
    // random slot is overwritten.
    if (!cancels) {
      if (history_.size() < 256) {
        history_.push_back(inv);
      } else {
        history_[rng.below(256)] = inv;
      }
    }
  }

  // An invoice as given, after the invented ones (the demo of the warnings).
  struct Fixed {
    uint64_t kod = 0;
    std::string_view avkod;
    Date date;
    std::string_view deviza;
    int64_t rate = -1;  // ten-thousandths; -1: blank
    // The whole invoice number as written, unlike write(), which builds it from year and number.
    std::string kodHosszu;
    std::string storno;
    int64_t net = 0;  // hundredths
    int64_t vat = 0;
  };
  // Uses no generator. Payment is always Készpénz and the plate always "ABC-123", and DEVIZAKOD
  // and STORNO are written even when empty. These records are counted in fixed_, not in written_.
  void writeFixed(const Fixed& f) {
    char buf[16];
    putDigits(buf, f.kod, 10);
    t_.append();
    t_.setString(kod_, std::string_view(buf, 10));
    t_.setString(avkod_, f.avkod);
    t_.setDate(datum_, f.date);
    t_.setString(deviza_, f.deviza);
    if (f.rate >= 0) t_.setNumber(arfolyam_, Decimal::fromUnits(f.rate, 4));
    t_.setString(hosszu_, f.kodHosszu);
    t_.setString(storno_, f.storno);
    t_.setNumber(afa_, Decimal::fromUnits(f.vat, 2));
    t_.setNumber(szamlft_, Decimal::fromUnits(f.net, 2));
    t_.setString(fizmod_, kPayments[0]);
    t_.setString(rendszam_, "ABC-123");
    t_.setNumber(brutto_, Decimal::fromUnits(f.net + f.vat, 2));
    t_.post();
    ++fixed_;
  }
  // generate() adds this to total() in the record count it returns.
  int fixed() const { return fixed_; }

  void close() { t_.close(); }

 private:
  DbfTable t_;
  int live_;
  int deleted_;
  bool valuta_;
  // Every write() call, deleted records included; generate() compares it with total() to share
  // records between the tables.
  int written_ = 0;
  // Live records only; it gives n, the number the planned cases go by.
  int live_written_ = 0;
  int fixed_ = 0;
  std::vector<Issued> history_;
  int kod_, avkod_, datum_, deviza_, arfolyam_, hosszu_, storno_, afa_, szamlft_, fizmod_,
      rendszam_, brutto_;
};

// The customer of the demo of the warnings whose settlement and postal code are empty.
constexpr std::string_view kIncompleteCustomer = "H0001";

// Reopens the customer table after writeCustomers() closed it; IRSZAM and VAROS stay blank, and
// its code cannot clash with the five-digit numeric codes.
void appendIncompleteCustomer(const fs::path& file) {
  DbfTable t;
  t.open(file, TableOptions{OpenMode::Exclusive, {}, {}, false});
  t.append();
  t.setString("KOD", kIncompleteCustomer);
  t.setString("NEV1", "Hiányos Címadat Bt.");
  t.setString("CIM", "Fő utca 1.");
  t.post();
  t.close();
}

// One invoice for each warning that data can cause, all of them in June of
// the last year, with codes after the invented series.
void writeWarningInvoices(InvoiceTable& huf, InvoiceTable& cur, int year) {
  const Date date = Date::fromYmd(year, 6, 15);
  const std::string prefix = "SZ-" + std::to_string(year) + "/";
  // Pre-incremented, so the first fixed code is 9000000001, above the invented series and still
  // ten digits.
  uint64_t kod = 9000000000;
  using F = InvoiceTable::Fixed;
  // A customer code that finds no customer.
  huf.writeFixed(F{++kod, "X0000", date, "", -1, prefix + "900001", "", 1500000, 405000});
  // A customer without settlement and postal code.
  huf.writeFixed(F{++kod, kIncompleteCustomer, date, "", -1, prefix + "900002", "", 2000000, 540000});
  // An amount of 0.
  huf.writeFixed(F{++kod, "00001", date, "", -1, prefix + "900003", "", 0, 0});
  // One invoice number in both source tables.
  huf.writeFixed(F{++kod, "00002", date, "", -1, prefix + "900004", "", 1000000, 270000});
  // The same invoice number as the forint record just before, under another KOD.
  cur.writeFixed(F{++kod, "00002", date, "EUR", 3950000, prefix + "900004", "", 10000, 2700});
  // A cancelling invoice whose cancelled number is in neither table.
  huf.writeFixed(F{++kod, "00003", date, "", -1, prefix + "900005", prefix + "999999", -800000, -216000});
  // A euro invoice without a rate.
  cur.writeFixed(F{++kod, "00004", date, "EUR", -1, prefix + "900006", "", 25000, 6750});
}

// Removes the table and its .DBT and .MDX files, each looked up in the folder by findTableFile();
// "NAME.DBF" gives "NAME.DBT" and "NAME.MDX".
void removeExisting(const fs::path& folder, std::string_view name) {
  // Failures of exists() go to ec, but a failing remove() throws.
  std::error_code ec;
  fs::path file = findTableFile(folder, name);
  if (fs::exists(file, ec)) fs::remove(file);
  // Files that belong to the table: its memo file and index.
  for (const char* ext : {".DBT", ".MDX"}) {
    std::string base = std::string(name.substr(0, name.rfind('.'))) + ext;
    fs::path other = findTableFile(folder, base);
    if (fs::exists(other, ec)) fs::remove(other);
  }
}

}  // namespace

int currentYear() { return Clock::currentYear(); }

// A negative option means the default: a tenth of the invoices but at least 20, so 100 invoices
// give 20 and 1000000 give 100000; 0 asks for none.
int valutaCount(const Options& options) {
  if (options.valutaInvoices >= 0) return options.valutaInvoices;
  return std::max(20, options.invoices / 10);
}

// One per 500 live invoices, at least 2, none for an empty table: 1000 give 2, 1000000 give 2000.
int deletedCount(int live) { return live > 0 ? std::max(2, live / 500) : 0; }

// Built once; generate() removes every table of this list before writing.
const std::vector<std::string>& tableNames() {
  static const std::vector<std::string> names{
      std::string(tablefile::kSystem),   std::string(tablefile::kSystemPtgszla),
      std::string(tablefile::kSystemPenzatv), std::string(tablefile::kUgyfelek),
      std::string(tablefile::kMszkifej), std::string(tablefile::kMszkifejValuta),
      std::string(tablefile::kBizfejWork)};
  return names;
}

std::vector<WrittenTable> generate(const fs::path& folder, const Options& options) {
  const int valuta = valutaCount(options);
  if (options.invoices < 0 || valuta < 0)
    throw std::invalid_argument("the number of invoices cannot be negative");
  // The upper bound comes from the five-digit KOD of the customers.
  if (options.customers < 1 || options.customers > 99999)
    throw std::invalid_argument("the number of customers must be between 1 and 99999");
  // The period runs from years - 1 years before options.year to options.year itself.
  if (options.years < 1 || options.year - options.years + 1 < 1901 || options.year > 9999)
    throw std::invalid_argument("the years must lie between 1901 and 9999");

  fs::create_directories(folder);
  // Without this, a memo or index file of an earlier database could stay beside a new table.
  for (const std::string& name : tableNames()) removeExisting(folder, name);

  const Date firstDay = Date::fromYmd(options.year - options.years + 1, 1, 1);
  const Date lastDay = Date::fromYmd(options.year, 12, 31);
  // Days of the whole period, both ends included; three years with one leap year give 1096.
  const int64_t days = lastDay.serial() - firstDay.serial() + 1;

  Rng rng(0x5EED000000000000ULL ^ options.seed);
  // Settings draw nothing from the generator; customers draw first, so the invoices depend on the
  // number of customers too.
  writeSettingsTables(folder, firstDay, options.warnings);
  writeCustomers(folder / std::string(tablefile::kUgyfelek), options.customers, rng, firstDay);
  if (options.warnings) appendIncompleteCustomer(folder / std::string(tablefile::kUgyfelek));

  // One series of invoice codes over both source tables, in date order; the
  // currency invoices are spread evenly among the forint ones.
  InvoiceTable huf(folder / std::string(tablefile::kMszkifej), options.invoices, false);
  InvoiceTable cur(folder / std::string(tablefile::kMszkifejValuta), valuta, true);
  // Deleted records are included, so they also take dates and codes from the series.
  const int64_t total = static_cast<int64_t>(huf.total()) + cur.total();
  int seriesYear = 0;
  uint32_t yearNumber = 0;
  // Record k gets day k·(days-1)/(total-1) and code 12000 + k + 1; with 11 records over 1096 days,
  // k = 5 falls on day 547.
  for (int64_t k = 0; k < total; ++k) {
    // The first invoice on 1 January, the last on 31 December.
    const Date date = firstDay.addDays(static_cast<int32_t>(total > 1 ? k * (days - 1) / (total - 1) : 0));
    int y = 0, m = 0, d = 0;
    date.toYmd(y, m, d);
    // The number within the year restarts with each calendar year and is shared by both tables, so
    // no two invoices of a year share a number.
    if (y != seriesYear) {
      seriesYear = y;
      yearNumber = 0;
    }
    // In the choice below, the currency table is ahead by half a record's share. With 1002 forint
    // and 22 currency records, total is 1024 and the first currency record is k = 23, where 24 ·
    // 22 > 512; after that one follows about every 46 records.
    ++yearNumber;
    // Record k goes to the currency table when that table is behind its share.
    const bool toCur = cur.written() < cur.total() &&
                       (huf.written() >= huf.total() ||
                        static_cast<int64_t>(cur.written()) * total < (k + 1) * cur.total() - total / 2);
    (toCur ? cur : huf).write(rng, 12000 + static_cast<uint64_t>(k) + 1, date, y, yearNumber,
                              options.customers);
  }
  // After the series, so the fixed invoices follow it in code; their counts stay out of written().
  if (options.warnings) writeWarningInvoices(huf, cur, options.year);
  huf.close();
  cur.close();

  // The work table is created empty, with the layout that workTableLayout() gives.
  createTable(folder / std::string(tablefile::kBizfejWork), workTableLayout());

  // The blank first records of the two settings tables and the incomplete customer each add one
  // record in the demo of the warnings.
  const int blank = options.warnings ? 1 : 0;
  // The invoice tables count deleted and fixed records; their deleted counts equal the deleted
  // records each InvoiceTable wrote.
  return {
      {std::string(tablefile::kSystem), 2, 0},
      {std::string(tablefile::kSystemPtgszla), 3 + blank, 0},
      {std::string(tablefile::kSystemPenzatv), 5 + blank, 0},
      {std::string(tablefile::kUgyfelek), options.customers + blank, 0},
      {std::string(tablefile::kMszkifej), huf.total() + huf.fixed(), deletedCount(options.invoices)},
      {std::string(tablefile::kMszkifejValuta), cur.total() + cur.fixed(), deletedCount(valuta)},
      {std::string(tablefile::kBizfejWork), 0, 0},
  };
}

}  // namespace ptg::demo
