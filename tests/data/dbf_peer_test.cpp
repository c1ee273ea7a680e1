// The table layer against dBase programs we did not write: tables written by
// python3-dbf, Perl's XBase and Free Pascal's TDbf are read right, and tables
// that the layer writes are read right by python3-dbfread, python3-dbf and
// dbf_dump.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/cp852.h"
#include "data/dbf.h"
#include "data/errors.h"
#include "data/tables.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Runs the system Python with a one-line import of `module` and discards its output; a zero exit
// status means the module loads, which the tests use to decide whether to skip.
bool pythonHas(const char* module) {
  return test::run(test::systemPython() + " -c 'import " + module + "' >/dev/null 2>&1") == 0;
}
// Asks the shell's `command -v` whether `name` resolves to a program; only the exit status is
// used.
bool haveCommand(const char* name) {
  return test::run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// Runs a Python script with Debian's interpreter; returns its exit status and
// puts standard output and error into *out.
int runPython(const TempDir& dir, const std::string& script, const std::string& args, std::string* out) {
  // Every call writes to the same script.py in `dir`, so a second script run in one test replaces
  // the first; `args` is appended as it stands and the shell splits it on whitespace.
  const fs::path file = dir / "script.py";
  writeFile(file, script);
  return test::run(test::systemPython() + " " + file.string() + " " + args + " 2>&1", out);
}

// Splits on '\n' with no empty entry for a final newline: "a\nb\n" gives {"a","b"}, "a\n\nb" gives
// {"a","","b"}, and empty text gives no lines; a '\r' stays in its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A text that does not parse yields a default Decimal rather than stopping the test, so the
// expected values are written as plain literals.
Decimal dec(const char* text) { return Decimal::parse(text).value_or(Decimal()); }

// Reads a little-endian 16-bit value; each byte goes through unsigned char first, so a byte of
// 0x80 or above is not sign-extended (bytes 0x41 0x01 give 0x0141 = 321). The tests read the
// header length at offset 8 and the record length at offset 10 with it.
uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// ------------------------------------------------ tables written by peers

// Every peer writes the same four records (the third deleted) into
// NEV C(24), OSSZEG N(12,2), DATUM D, KOD C(8).
constexpr const char* kPythonDbfWriter = R"PY(
import sys, datetime, dbf
t = dbf.Table(sys.argv[1], 'NEV C(24); OSSZEG N(12,2); DATUM D; KOD C(8)', dbf_type='db3', codepage=0x22)
t.open(dbf.READ_WRITE)
t.append(('őŐűŰáé', 1234.56, datetime.date(2016, 3, 3), '12345'))
t.append(('Árvíztűrő tükörfúrógép', -7.5, None, '7'))
t.append(('torolt sor', 0, datetime.date(2016, 3, 4), '99'))
t.append(('ures szam', None, datetime.date(2016, 12, 31), 'K-1'))
dbf.delete(t[2])
t.close()
)PY";

// The same four records as the Python writer, with the text given as code points and encoded to
// cp852 by Encode before it is stored; record index 2 (record number 3) is the deleted one.
constexpr const char* kPerlXBaseWriter = R"PL(
use XBase; use Encode;
my $t = XBase->create(name => $ARGV[0], version => 3, codepage => 0x22,
  field_names => ["NEV", "OSSZEG", "DATUM", "KOD"], field_types => ["C", "N", "D", "C"],
  field_lengths => [24, 12, 8, 8], field_decimals => [0, 2, 0, 0]) or die XBase->errstr;
$t->set_record(0, encode("cp852", "\x{151}\x{150}\x{171}\x{170}\x{e1}\x{e9}"), 1234.56, "20160303", "12345");
$t->set_record(1, encode("cp852", "\x{c1}rv\x{ed}zt\x{171}r\x{151} t\x{fc}k\x{f6}rf\x{fa}r\x{f3}g\x{e9}p"),
  -7.5, undef, "7");
$t->set_record(2, "torolt sor", 0, "20160304", "99");
$t->delete_record(2);
$t->set_record(3, "ures szam", undef, "20161231", "K-1");
$t->close or die;
)PL";

// Saves the Perl script beside the table and runs it with the table path as its argument, merging
// standard error into *out.
int runPerlXBaseWriter(const TempDir& dir, const fs::path& file, std::string* out) {
  const fs::path script = dir / "writer.pl";
  writeFile(script, kPerlXBaseWriter);
  return test::run("perl " + script.string() + " " + file.string() + " 2>&1", out);
}

// True when Perl can load the XBase module.
bool havePerlXBase() { return test::run("perl -MXBase -e 1 >/dev/null 2>&1") == 0; }

// PythonDbf and PerlXBase run an installed program and are skipped without it; TDbfLevel7 reads a
// prebuilt fixture, so it always runs.
enum class Peer { PythonDbf, PerlXBase, TDbfLevel7 };

class PeerTable : public ::testing::TestWithParam<Peer> {};

TEST_P(PeerTable, EveryColumnReadsRightAndTheDeletedRecordIsSkipped) {
  TempDir dir;
  // Reassigned for the TDbf case to the fixture's own path; the open below is read-only, so the
  // fixture is not changed.
  fs::path file = dir / "peer.dbf";
  std::string out;
  switch (GetParam()) {
    case Peer::PythonDbf:
      if (!pythonHas("dbf")) GTEST_SKIP() << test::peerMissing("python3-dbf is not installed (apt-get install python3-dbf)");
      ASSERT_EQ(runPython(dir, kPythonDbfWriter, file.string(), &out), 0) << out;
      break;
    case Peer::PerlXBase:
      if (!havePerlXBase()) GTEST_SKIP() << test::peerMissing("Perl XBase is not installed (apt-get install libdbd-xbase-perl)");
      ASSERT_EQ(runPerlXBaseWriter(dir, file, &out), 0) << out;
      break;
    case Peer::TDbfLevel7:
      // Written by tests/fixtures/make_tdbf_fixtures.pas: 48-byte column
      // descriptors, no language driver byte but the driver name DB852HDC.
      file = test::fixture("tdbf_level7.dbf");
      break;
  }
  const std::string bytes = readFile(file);
  // At least a full 32-byte header must exist before the layer is asked to parse the file.
  ASSERT_GT(bytes.size(), 32u);

  DbfTable t;
  TableOptions o;
  o.readOnly = true;
  o.requiredColumns = {"NEV", "OSSZEG", "DATUM", "KOD"};
  t.open(file, o);
  ASSERT_EQ(t.fields().size(), 4u);
  EXPECT_EQ(t.fields()[0].length, 24);
  EXPECT_EQ(t.fields()[1].type, 'N');
  EXPECT_EQ(t.fields()[1].decimals, 2);
  // KOD starts after the deletion flag byte and the widths of NEV, OSSZEG and DATUM: 1 + 24 + 12 +
  // 8 = 45.
  EXPECT_EQ(t.fields()[3].offset, 1 + 24 + 12 + 8);
  // Four records written, one of them deleted.
  EXPECT_EQ(t.liveCount(), 3u);

  struct Row {
    uint32_t recno;
    const char* nev;
    const char* osszeg;
    Date datum;
    const char* kod;
  };
  // Record 3 is deleted, so first()/next() go 1, 2, 4; a missing date reads as Date() and the
  // blank amount of record 4 reads as zero.
  const Row expected[] = {
      {1, "őŐűŰáé", "1234.56", Date::fromYmd(2016, 3, 3), "12345"},
      {2, "Árvíztűrő tükörfúrógép", "-7.5", Date(), "7"},
      {4, "ures szam", "0", Date::fromYmd(2016, 12, 31), "K-1"},
  };
  t.first();
  for (const Row& r : expected) {
    SCOPED_TRACE(r.nev);
    ASSERT_FALSE(t.eof());
    EXPECT_EQ(t.recno(), r.recno);
    EXPECT_EQ(t.getString("NEV"), r.nev);
    EXPECT_EQ(t.getNumber("OSSZEG"), dec(r.osszeg));
    EXPECT_EQ(t.getDate("DATUM"), r.datum);
    EXPECT_EQ(t.getString("KOD"), r.kod);
    t.next();
  }
  EXPECT_TRUE(t.eof());
  // The only record starting with "torolt" is deleted, so it is not found; the second search gives
  // only the start of the value and a small first letter where the record has a capital, so the
  // test relies on locate matching a leading part regardless of case.
  EXPECT_FALSE(t.locate("NEV", "torolt"));
  EXPECT_TRUE(t.locate("NEV", "árvíztűrő"));
  EXPECT_EQ(t.recno(), 2u);
}

// The name generator turns each peer into a test name suffix; the final empty return is reached by
// no listed value.
INSTANTIATE_TEST_SUITE_P(Writers, PeerTable,
                         ::testing::Values(Peer::PythonDbf, Peer::PerlXBase, Peer::TDbfLevel7),
                         [](const auto& info) {
                           switch (info.param) {
                             case Peer::PythonDbf: return std::string("python3_dbf");
                             case Peer::PerlXBase: return std::string("perl_xbase");
                             case Peer::TDbfLevel7: return std::string("tdbf_level7");
                           }
                           return std::string();
                         });

TEST(PeerTableEdit, EditingAPerlTableChangesOnlyTheColumnAndTheDate) {
  if (!havePerlXBase()) GTEST_SKIP() << test::peerMissing("Perl XBase is not installed (apt-get install libdbd-xbase-perl)");
  TempDir dir;
  const fs::path file = dir / "perl.dbf";
  std::string out;
  ASSERT_EQ(runPerlXBaseWriter(dir, file, &out), 0) << out;
  // Kept whole so that every byte outside the edited column can be compared after the edit.
  const std::string before = readFile(file);
  EXPECT_EQ(before[1], 26) << "Perl stores the year modulo 100";
  {
    DbfTable t;
    t.open(file);
    t.moveTo(4);
    t.edit();
    t.setString("KOD", "Ő-2");
    t.post();
  }
  const std::string after = readFile(file);
  ASSERT_EQ(after.size(), before.size());
  // Start of KOD in record 4: the header length, three whole records before it, the deletion flag,
  // then 24 + 12 + 8 bytes of NEV, OSSZEG and DATUM.
  const size_t kodAt = le16(before, 8) + 3 * le16(before, 10) + 1 + 24 + 12 + 8;
  for (size_t i = 0; i < after.size(); ++i) {
    // Bytes 1–3 (the last-update date, restamped by the post) and the eight KOD bytes may change;
    // everything else, the record count and the other records included, must be identical.
    if ((i >= 1 && i <= 3) || (i >= kodAt && i < kodAt + 8)) continue;
    EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
  // The new value is stored in cp852 and padded with spaces to the column's width of 8.
  EXPECT_EQ(after.substr(kodAt, 8), "\x8A-2     ");
  std::string dump;
  // dbf_dump prints the stored cp852 bytes, so iconv turns them into UTF-8 before the comparison;
  // the deleted record does not appear in its output.
  ASSERT_EQ(test::run("dbf_dump --fs '|' " + file.string() + " | iconv -f CP852 -t UTF-8", &dump), 0);
  EXPECT_EQ(lines(dump), (std::vector<std::string>{"őŐűŰáé|1234.56|20160303|12345",
                                                    "Árvíztűrő tükörfúrógép|-7.5||7",
                                                    "ures szam||20161231|Ő-2"}));
}

// --------------------------------------------------------- memo columns

constexpr const char* kPythonMemoWriter = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], 'NEV C(20); JEGYZET M; OSSZEG N(8,0)', dbf_type='db3', codepage=0x22)
t.open(dbf.READ_WRITE)
t.append(('Győr', 'Első megjegyzés\r\nmásodik sor', 42))
t.append(('nincs jegyzet', '', -3))
t.append(('Pécs', 'Második', 7))
t.close()
)PY";

constexpr const char* kDbfreadMemos = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True)
for r in t.records:
    print(repr(r['NEV']), repr(r['JEGYZET']), r['OSSZEG'])
)PY";

enum class MemoPeer { PythonDbf, TDbfLevel4 };

class PeerMemoTable : public ::testing::TestWithParam<MemoPeer> {};

// The layer does not read memos; it carries the memo column's block number
// untouched, and leaves the memo file alone when it edits a record.
TEST_P(PeerMemoTable, OtherColumnsReadAndTheMemoColumnIsCarriedUntouched) {
  TempDir dir;
  const fs::path file = dir / "memo.dbf";
  fs::path memo = dir / "memo.dbt";
  std::string out;
  if (GetParam() == MemoPeer::PythonDbf) {
    if (!pythonHas("dbf")) GTEST_SKIP() << test::peerMissing("python3-dbf is not installed (apt-get install python3-dbf)");
    ASSERT_EQ(runPython(dir, kPythonMemoWriter, file.string(), &out), 0) << out;
  } else {
    // tests/fixtures/make_tdbf_fixtures.pas: dBase IV table, version byte 0x8B.
    fs::copy_file(test::fixture("tdbf_memo4.dbf"), file);
    fs::copy_file(test::fixture("tdbf_memo4.dbt"), memo);
  }
  const std::string before = readFile(file);
  const std::string memoBefore = readFile(memo);
  // The two version bytes the two writers produce; any other value means the layout this test
  // assumes does not hold.
  const unsigned char version = static_cast<unsigned char>(before[0]);
  EXPECT_TRUE(version == 0x83 || version == 0x8B) << std::hex << int(version);
  const size_t hdrLen = le16(before, 8), recLen = le16(before, 10);

  {
    DbfTable t;
    t.open(file, {OpenMode::Shared, "tsystem", {"NEV", "OSSZEG"}, false});
    ASSERT_EQ(t.fields().size(), 3u);
    EXPECT_EQ(t.fields()[1].type, 'M');
    // The memo column holds a block number in 10 bytes, not the memo text.
    EXPECT_EQ(t.fields()[1].length, 10);
    const char* names[] = {"Győr", "nincs jegyzet", "Pécs"};
    const char* amounts[] = {"42", "-3", "7"};
    uint32_t i = 0;
    for (t.first(); !t.eof(); t.next(), ++i) {
      SCOPED_TRACE(i);
      ASSERT_LT(i, 3u);
      EXPECT_EQ(t.getString("NEV"), names[i]);
      EXPECT_EQ(t.getNumber("OSSZEG"), dec(amounts[i]));
      // The memo column lies after the deletion flag and NEV's 20 bytes, at offset 21 in each
      // record; what the layer hands back must be those ten bytes as they are on disk.
      EXPECT_EQ(std::string(t.raw(1)), before.substr(hdrLen + i * recLen + 21, 10));
    }
    EXPECT_EQ(i, 3u);
    // The edit touches NEV and OSSZEG only, so the memo column and the .dbt file must come out
    // unchanged.
    t.moveTo(1);
    t.edit();
    t.setString("NEV", "Győr-Ménfőcsanak");
    t.setNumber("OSSZEG", Decimal::fromInt(43));
    t.post();
  }
  EXPECT_EQ(readFile(memo), memoBefore) << "the memo file is not touched";
  const std::string after = readFile(file);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 1), before.substr(0, 1)) << "the version byte (memo present) stays";
  // Bytes 1–3 are the update date and byte 0 is checked on its own, so the header is compared from
  // byte 4 on.
  EXPECT_EQ(after.substr(4, hdrLen - 4), before.substr(4, hdrLen - 4));
  EXPECT_EQ(after.substr(hdrLen + 21, 10), before.substr(hdrLen + 21, 10)) << "the memo column";
  EXPECT_EQ(after.substr(hdrLen + recLen), before.substr(hdrLen + recLen)) << "the other records";
  // The deletion flag ' ' plus NEV padded to 20: the 16 characters of the new name take one cp852
  // byte each, leaving 4 spaces, 21 bytes in all.
  EXPECT_EQ(after.substr(hdrLen, 21), " " + cp852::fromUtf8("Győr-Ménfőcsanak") + "    ");
  // OSSZEG N(8,0) starts at 1 + 20 + 10 = 31 and holds 43 right-aligned: six spaces, then "43".
  EXPECT_EQ(after.substr(hdrLen + 31, 8), "      43");

  // Only the Python-written table is read back here, and only when dbfread is installed; otherwise
  // this check is passed over without a skip.
  if (GetParam() == MemoPeer::PythonDbf && pythonHas("dbfread")) {
    ASSERT_EQ(runPython(dir, kDbfreadMemos, file.string(), &out), 0) << out;
    EXPECT_EQ(lines(out), (std::vector<std::string>{
                              "'Győr-Ménfőcsanak' 'Első megjegyzés\\r\\nmásodik sor' 43",
                              "'nincs jegyzet' '' -3",
                              "'Pécs' 'Második' 7"}))
        << "another program still finds the memos after our edit";
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, PeerMemoTable, ::testing::Values(MemoPeer::PythonDbf, MemoPeer::TDbfLevel4),
                         [](const auto& info) {
                           return std::string(info.param == MemoPeer::PythonDbf ? "python3_dbf" : "tdbf_level4");
                         });

// ------------------------------------------------ tables that we write

constexpr const char* kDbfreadDump = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True)
print(t.encoding, hex(t.header.dbversion), hex(t.header.language_driver), t.header.year, t.header.numrecords)
for r in t.records:
    print('R', '|'.join(str(v) for v in r.values()))
for r in t.deleted:
    print('D', '|'.join(str(v) for v in r.values()))
)PY";

// Walks the records in their file order and marks deleted ones inline with 'D', where the dbfread
// dump lists all live records first and the deleted ones after them.
constexpr const char* kPythonDbfDump = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print(len(t), t.field_names)
for r in t:
    print('D' if dbf.is_deleted(r) else 'R', '|'.join(str(r[f]).rstrip() for f in t.field_names))
t.close()
)PY";

// Writes, through the layer, a table of every column type we write: three
// records appended, one of them then deleted, one edited.
fs::path writeOurTable(const TempDir& dir) {
  // Four records result: 1 with every column set, 2 deleted, 3 with no date, and 4 with no amount
  // or logical and its KOD changed from K-1 to K-2 by the final edit.
  const fs::path file = dir / "ours.dbf";
  createTable(file, {{"NEV", 'C', 24, 0, 0},
                     {"OSSZEG", 'N', 12, 2, 0},
                     {"DATUM", 'D', 8, 0, 0},
                     {"KOD", 'C', 8, 0, 0},
                     {"JO", 'L', 1, 0, 0}});
  DbfTable t;
  t.open(file);
  t.append();
  t.setString("NEV", "őŐűŰáé");
  t.setNumber("OSSZEG", dec("1234.56"));
  t.setDate("DATUM", Date::fromYmd(2016, 3, 3));
  t.setString("KOD", "12345");
  t.setBool("JO", true);
  t.post();
  t.append();
  t.setString("NEV", "torolt sor");
  t.setNumber("OSSZEG", Decimal());
  t.setDate("DATUM", Date::fromYmd(2016, 3, 4));
  t.setString("KOD", "99");
  t.post();
  // The cursor is on the record just posted, so it is moved back to record 2 before deleting.
  t.moveTo(2);
  t.deleteRecord();
  t.append();
  t.setString("NEV", "Árvíztűrő tükörfúrógép");
  t.setNumber("OSSZEG", dec("-7.5"));
  t.setString("KOD", "7");
  t.setBool("JO", false);
  t.post();
  t.append();
  t.setString("NEV", "ures szam");
  t.setDate("DATUM", Date::fromYmd(2016, 12, 31));
  t.setString("KOD", "K-1");
  t.post();
  t.moveTo(4);
  t.edit();
  t.setString("KOD", "K-2");
  t.post();
  t.close();
  return file;
}

// The expected header year is today's year less 1900 (the year byte dbfread reports), because each
// write stamps the current date.
int thisYear() {
  int y = 0, m = 0, d = 0;
  Date::today().toYmd(y, m, d);
  return y;
}

TEST(OurTable, ReadRightByDbfread) {
  if (!pythonHas("dbfread")) GTEST_SKIP() << test::peerMissing("python3-dbfread is not installed (apt-get install python3-dbfread)");
  TempDir dir;
  const fs::path file = writeOurTable(dir);
  std::string out;
  ASSERT_EQ(runPython(dir, kDbfreadDump, file.string(), &out), 0) << out;
  // dbfread prints live records before deleted ones, so "torolt sor" comes last; a blank number or
  // logical reads as None, and the record count of 4 includes the deleted record.
  EXPECT_EQ(lines(out), (std::vector<std::string>{
                            "cp852 0x3 0x22 " + std::to_string(thisYear() - 1900) + " 4",
                            "R őŐűŰáé|1234.56|2016-03-03|12345|True",
                            "R Árvíztűrő tükörfúrógép|-7.5|None|7|False",
                            "R ures szam|None|2016-12-31|K-2|None",
                            "D torolt sor|0.0|2016-03-04|99|None",
                        }));
}

TEST(OurTable, ReadRightByPythonDbf) {
  if (!pythonHas("dbf")) GTEST_SKIP() << test::peerMissing("python3-dbf is not installed (apt-get install python3-dbf)");
  TempDir dir;
  const fs::path file = writeOurTable(dir);
  std::string out;
  ASSERT_EQ(runPython(dir, kPythonDbfDump, file.string(), &out), 0) << out;
  // python3-dbf lists the column names in lower case and gives the deleted record in its place as
  // the second.
  EXPECT_EQ(lines(out), (std::vector<std::string>{
                            "4 ['nev', 'osszeg', 'datum', 'kod', 'jo']",
                            "R őŐűŰáé|1234.56|2016-03-03|12345|True",
                            "D torolt sor|0.0|2016-03-04|99|None",
                            "R Árvíztűrő tükörfúrógép|-7.5|None|7|False",
                            "R ures szam|None|2016-12-31|K-2|None",
                        }));
}

TEST(OurTable, PassesDbfDump) {
  if (!haveCommand("dbf_dump")) GTEST_SKIP() << test::peerMissing("dbf_dump is not installed (apt-get install libdbd-xbase-perl)");
  TempDir dir;
  const fs::path file = writeOurTable(dir);
  std::string out;
  // The deleted record is left out; the logical column prints as 1, 0 or nothing when it was never
  // set.
  ASSERT_EQ(test::run("dbf_dump --fs '|' " + file.string() + " 2>&1 | iconv -f CP852 -t UTF-8", &out), 0) << out;
  EXPECT_EQ(lines(out), (std::vector<std::string>{"őŐűŰáé|1234.56|20160303|12345|1",
                                                   "Árvíztűrő tükörfúrógép|-7.5||7|0",
                                                   "ures szam||20161231|K-2|"}));
  // The header's record count of 4 includes the deleted record, and the version byte is dBase
  // III's 0x03 with no memo.
  ASSERT_EQ(test::run("dbf_dump --info " + file.string() + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("Num of records:\t4"), std::string::npos) << out;
  EXPECT_NE(out.find("Version:\t0x03"), std::string::npos) << out;
}

TEST(OurTable, WorkTableRefilledIsReadRightByDbfread) {
  if (!pythonHas("dbfread")) GTEST_SKIP() << test::peerMissing("python3-dbfread is not installed (apt-get install python3-dbfread)");
  TempDir dir;
  {
    // Two rounds of empty() and one append: the header's count of 1 and the absence of any 'D'
    // line show that empty() leaves no deleted records behind for another reader.
    DbfTable t = openWorkTable(dir.path());
    for (int round = 0; round < 2; ++round) {
      t.empty();
      t.append();
      t.setString("KOD", round ? "12345" : "old");
      t.setString("DATUMKOD", "2016.03.0512345");
      t.setDate("DATUM", Date::fromYmd(2016, 3, 5));
      t.setString("DEVIZAKOD", "EUR");
      t.setNumber("ARFOLYAM", dec("310.5"));
      t.setNumber("SZAMLFT", dec("31050"));
      t.setNumber("AFA_ERTEK", dec("8383.5"));
      t.setString("KOD_HOSSZU", "SZ-2016/000123");
      // Longer than the AVNEV column, so the stored value is cut to the column's width, as
      // dbfread's "Győr-Ménfő" shows.
      t.setString("AVNEV", "Kovács & Társa Kft. Győr-Ménfőcsanak");
      t.setString("R_VAROS", "Székesfehérvár");
      t.post();
    }
  }
  std::string out;
  ASSERT_EQ(runPython(dir, kDbfreadDump, (dir / "bizfej_work.DBF").string(), &out), 0) << out;
  // dbfread prints the columns in the work table's own order; those never set print as empty
  // fields.
  EXPECT_EQ(lines(out), (std::vector<std::string>{
                            "cp852 0x3 0x22 " + std::to_string(thisYear() - 1900) + " 1",
                            "R 12345|||8383.5|31050.0|2016-03-05|EUR|310.5|SZ-2016/000123||"
                            "Kovács & Társa Kft. Győr-Ménfő|||Székesfehérvár|2016.03.0512345",
                        }));
}

}  // namespace
}  // namespace ptg
