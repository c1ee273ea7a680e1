// The command-line export, run as a program on the demo database.

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/tables.h"
#include "demodb.h"
#include "test_support.h"
#include "work_table_checks.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::shellQuote;
using Result = test::ShellResult;


// Runs the export tool with the arguments (already quoted where needed),
// after the environment assignments in `env`.
Result runExport(const std::string& args, const std::string& env = "") {
  return test::runWithShell(PTGSZLAH_EXPORT_TOOL, args, env);
}

// Runs the export tool directly (no shell) with standard error on a
// terminal (a pseudo-terminal of the test's own) and standard output on a
// pipe; `err` gets what the terminal received.
Result runExportOnTerminal(const std::vector<std::string>& args) {
  // The result starts default-constructed; if the pseudo-terminal or the pipe cannot be made, the
  // test is marked failed and that untouched result is returned without starting the tool.
  Result r;
  int master = -1, slave = -1, out[2];
  // openpty gives both ends of a pseudo-terminal: the child writes its standard error into
  // `slave`, and the parent reads through `master` what the terminal received.
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe(out) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return r;
  }
  // In the child (pid 0) the descriptors are rewired before exec, and every end it does not use is
  // closed, so the parent sees the end of both streams once the tool exits.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(slave, STDERR_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(master);
    ::close(slave);
    ::close(out[0]);
    ::close(out[1]);
    // argv[0] is the tool's own path; the const_cast only fits execv's signature, and the strings
    // of `args` stay alive in the child until exec replaces it.
    std::vector<char*> argv{const_cast<char*>(PTGSZLAH_EXPORT_TOOL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs a list ending in a null pointer; if execv returns, the exec failed and the child
    // leaves with status 127.
    argv.push_back(nullptr);
    ::execv(PTGSZLAH_EXPORT_TOOL, argv.data());
    ::_exit(127);
  }
  ::close(slave);
  ::close(out[1]);
  // Both are read as they come: a full terminal would stop the program.
  pollfd fds[2] = {{master, POLLIN, 0}, {out[0], POLLIN, 0}};
  // into[i] pairs with fds[i]: what the terminal received goes to err, what the pipe carried goes
  // to out.
  std::string* into[2] = {&r.err, &r.out};
  // Counts the streams not yet at their end; the loop stops once both have ended.
  int open = 2;
  // Each poll waits at most 60000 ms; a timeout or a poll error ends the loop early, and the
  // descriptors still open are closed after it.
  while (open > 0 && ::poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // An ended stream is marked -1 and skipped here; poll itself ignores negative descriptors,
      // so it no longer wakes for them.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      // Reads at most 4096 bytes; when poll reported a hang-up, the read returns 0 or fails, and
      // both cases count as the end of that stream.
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else {  // the end (a terminal whose other side has closed says EIO)
        ::close(fds[i].fd);
        // Marking the slot -1 keeps the closed descriptor from being read or closed again below.
        fds[i].fd = -1;
        // One stream fewer to wait for; at zero the outer loop ends.
        --open;
      }
    }
  }
  // Only reached with a descriptor still open after a timeout or a poll error; closing it lets the
  // loop's leftovers go before the child is reaped.
  for (const pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gets -1, which no exit status (0 to 255) can equal, so a crash never
  // passes as success.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The demo database, written once per test program.
const fs::path& demoDb() {
  // The lambda runs once per test program, on the first call; the TempDir is kept in a static, so
  // the database lives until the program ends and every test reads the same one.
  static const std::unique_ptr<TempDir> dir = [] {
    auto d = std::make_unique<TempDir>();
    std::string out;
    // The demo tool's standard error is merged into `out`, so a failure shows the tool's own
    // explanation.
    const int status = test::run(shellQuote(PTGSZLAH_DEMODB_TOOL) + " --out " + shellQuote((d->path() / "db").string()) + " 2>&1", &out);
    // A failed build is reported in the test that first asked for the database; the path is still
    // returned and later checks fail on it.
    if (status != 0) ADD_FAILURE() << "the demo database could not be written: " << out;
    return d;
  }();
  // The folder inside the TempDir that the demo tool writes; it is not made here.
  static const fs::path db = dir->path() / "db";
  return db;
}

// Quoted because runExport's arguments pass through a shell.
std::string dbArg() { return "--db " + shellQuote(demoDb().string()); }

// One <mezo> element of a document: the text of its eazon attribute and the text between its tags.
struct Field {
  std::string id;
  std::string value;
};

// Scans for each opening `<mezo eazon="`, takes the id up to the next `">` and the value up to the
// next `</mezo>` followed by \r\n, in document order; e.g. `<mezo eazon="X">12</mezo>\r\n` yields
// {X, 12}.
std::vector<Field> fieldsOf(const std::string& doc) {
  std::vector<Field> fields;
  const std::string open = "<mezo eazon=\"";
  size_t pos = 0;
  while ((pos = doc.find(open, pos)) != std::string::npos) {
    const size_t idEnd = doc.find("\">", pos);
    const size_t end = doc.find("</mezo>\r\n", idEnd);
    fields.push_back({doc.substr(pos + open.size(), idEnd - pos - open.size()),
                      doc.substr(idEnd + 2, end - idEnd - 2)});
    // Resuming at the closing tag makes the next search start past the element just read.
    pos = end;
  }
  return fields;
}

// Values of every field whose id ends with `code`, in document order; e.g. "GA" matches any id
// whose last two characters are GA.
std::vector<std::string> valuesEndingWith(const std::vector<Field>& fields, const std::string& code) {
  std::vector<std::string> v;
  for (const Field& f : fields)
    if (f.id.ends_with(code)) v.push_back(f.value);
  return v;
}

// Ids are keys, so when an id appears twice the later value wins.
std::map<std::string, std::string> fieldMap(const std::vector<Field>& fields) {
  std::map<std::string, std::string> m;
  for (const Field& f : fields) m[f.id] = f.value;
  return m;
}

// Text between the first `open` and the next `close` after it; without `close` the rest of the
// document is returned, since substr stops at the end.
std::string between(const std::string& doc, const std::string& open, const std::string& close) {
  const size_t a = doc.find(open);
  // A readable marker instead of an empty string, so a failed EXPECT shows which tag was missing.
  if (a == std::string::npos) return "(no " + open + ")";
  const size_t b = doc.find(close, a);
  return doc.substr(a + open.size(), b - a - open.size());
}

// The first line of the output: the path of the file written (the summary follows it).
std::string firstLine(const std::string& out) { return out.substr(0, out.find('\n') + 1); }

// Counts the document's rows as the fields whose id ends with AA.
size_t rowsOf(const std::string& doc) { return valuesEndingWith(fieldsOf(doc), "AA").size(); }

// The expected text for a settings value: only &, < and > become entities; quotes pass through
// unchanged, so values are compared in that form.
std::string xmlEscaped(const std::string& s) {
  std::string e;
  for (char c : s) {
    if (c == '&')
      e += "&amp;";
    else if (c == '<')
      e += "&lt;";
    else if (c == '>')
      e += "&gt;";
    else
      e += c;
  }
  return e;
}

// The records of a settings table as another dBase reader (python3-dbfread) sees them.
std::vector<std::map<std::string, std::string>> settingsRecords(const std::string& table,
                                                                const std::vector<std::string>& columns) {
  // The script lives in a scratch folder that is removed when this function returns.
  const TempDir scratch;
  const fs::path script = scratch / "read.py";
  // The script opens the table as cp852, tolerates a missing memo file, and prints one line per
  // record with the asked columns joined by tabs; a None or empty value prints as an empty string.
  test::writeFile(script,
                  "import sys, dbfread\n"
                  "t = dbfread.DBF(sys.argv[1], encoding='cp852', ignore_missing_memofile=True)\n"
                  "for r in t:\n"
                  "    print('\\t'.join((r[c] or '') for c in sys.argv[2:]))\n");
  // The table path and the column names are passed as the script's arguments; column names are not
  // quoted, so they must be plain words.
  std::string cmd = test::systemPython() + " " + shellQuote(script.string()) + " " + shellQuote((demoDb() / table).string());
  for (const std::string& c : columns) cmd += " " + c;
  std::string out;
  // A nonzero exit is reported together with the merged output, yet the lines printed are still
  // parsed.
  EXPECT_EQ(test::run(cmd + " 2>&1", &out), 0) << out;
  std::vector<std::map<std::string, std::string>> records;
  size_t start = 0;
  while (start < out.size()) {
    const size_t nl = out.find('\n', start);
    // Each line of the script's output is one record, in the table's order.
    const std::string line = out.substr(start, nl - start);
    start = nl + 1;
    std::map<std::string, std::string> rec;
    size_t p = 0;
    for (const std::string& c : columns) {
      // Columns are split at tabs in the order asked; a line with fewer tabs leaves the last
      // columns empty, e.g. "a\tb" with three columns gives a, b and "".
      const size_t tab = line.find('\t', p);
      rec[c] = line.substr(p, tab == std::string::npos ? std::string::npos : tab - p);
      p = tab == std::string::npos ? line.size() : tab + 1;
    }
    records.push_back(rec);
  }
  return records;
}

// The year as text, for building expected dates such as <year>0101.
std::string currentYear() { return std::to_string(demo::currentYear()); }

// True only for an integer written in the usual way: optional minus, digits only, no leading zero,
// no "-0" and not empty. "120", "0" and "-7" pass; "007", "-0", "-" and "1.5" fail.
bool wholeNumber(const std::string& s) {
  const size_t start = s.starts_with('-') ? 1 : 0;
  if (start == s.size() || s == "-0") return false;
  if (s.size() - start > 1 && s[start] == '0') return false;
  return s.find_first_not_of("0123456789", start) == std::string::npos;
}

// ---------------------------------------------------------------- help and option errors

TEST(cli, help_explains_every_option) {
  // Every option, every payment-method value and the alias name szervizdb must appear somewhere in
  // the help printed on standard output.
  const Result r = runExport("--help");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* option : {"--db", "--from", "--to", "--month", "--payment", "--folder", "--file", "--mailing",
                             "--place", "--help", "Nem érdekes", "Készpénz", "Átutalás", "szervizdb"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// Every case is a usage error: status 2, a message on standard error, nothing on standard output,
// and the target folder never made.
TEST(cli, bad_options_exit_with_status_2_and_write_nothing) {
  const TempDir out;
  // The folder lies one level below the temp folder, so its absence at the end shows that no run
  // got as far as writing.
  const std::string folder = "--folder " + shellQuote((out / "x").string()) + " ";
  // Cases: an unknown option, months outside 1 to 12 or not a number, options with no value, place
  // 0, a negative mailing number, and --month combined with --from.
  const char* const cases[] = {
      "--bogus",
      "--month 13",
      "--month 0",
      "--month februar",
      "--month",
      "--place 0",
      "--mailing -1",
      "--month 2 --from 2016.01.01",
      "--from",
  };
  for (const char* args : cases) {
    const Result r = runExport(dbArg() + " " + folder + args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.err;
    EXPECT_FALSE(r.err.empty()) << args;
    EXPECT_TRUE(r.out.empty()) << args << ": " << r.out;
  }
  EXPECT_FALSE(fs::exists(out / "x"));
}

// Unlike usage errors, a date that does not exist (30 February, month 13) or is no date at all
// gives status 1, and the message must end standard error.
TEST(cli, invalid_date_exits_with_status_1_before_anything_is_written) {
  const TempDir out;
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"--from 2016.02.30", "'2016.02.30' is not a valid date.\n"},
      {"--to 2016.13.01", "'2016.13.01' is not a valid date.\n"},
      {"--from abc --to 2016.12.31", "'abc' is not a valid date.\n"},
  };
  for (const Case& c : cases) {
    const Result r = runExport(dbArg() + " --folder " + shellQuote((out / "x").string()) + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    // ends_with leaves room for a prefix, such as the program's name, before the message.
    EXPECT_TRUE(r.err.ends_with(c.message)) << c.args << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_FALSE(fs::exists(out / "x"));
}

TEST(cli, help_lists_the_exit_statuses) {
  const Result r = runExport("--help");
  EXPECT_EQ(r.status, 0) << r.err;
  // The help must list statuses 0, 1 and 2, and 129, 130 and 143 with the signal each one stands
  // for, plus the words "given once".
  for (const char* line : {"Exit status:", "  0 ", "  1 ", "  2 ", "  129 ", "SIGHUP", "  130 ", "SIGINT",
                           "  143 ", "SIGTERM", "given once"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

// An option given twice is an error (not "the last one counts"); a word
// that is no option is called an argument.
TEST(cli, options_given_twice_and_stray_arguments_exit_with_status_2) {
  const TempDir out;
  const std::string folder = shellQuote((out / "x").string());
  struct Case {
    std::string args;
    std::string says;
  };
  // In the --from case a --to stands between the two --from options, so only the repetition can be
  // the error.
  const Case cases[] = {
      {"--folder " + folder + " --month 2 --month 3", "--month is given more than once"},
      {"--folder " + folder + " --file a.xml --file b.xml", "--file is given more than once"},
      {"--folder " + folder + " --folder " + folder, "--folder is given more than once"},
      {"--folder " + folder + " --place 1 --place 2", "--place is given more than once"},
      {"--folder " + folder + " --from 2016.01.01 --to 2016.12.31 --from 2016.02.01", "--from is given more than once"},
      {"--folder " + folder + " ptgszlah.xml", "unexpected argument 'ptgszlah.xml'"},
      {"--folder " + folder + " --bogus", "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = runExport(dbArg() + " " + c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    // The message must begin right after the program's name and colon.
    EXPECT_TRUE(r.err.starts_with("ptgszlah-export: " + c.says)) << r.err;
    if (c.says.starts_with("unexpected argument")) {
      // A stray word must not be described as an option anywhere in the message.
      EXPECT_EQ(r.err.find("option '"), std::string::npos) << "an argument called an option: " << r.err;
    }
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_FALSE(fs::exists(out / "x"));
}

// A target that cannot be written is refused at once, with the path and
// the reason after the I/O table's text, and the work table is not refilled.
TEST(cli, target_errors_name_the_path_and_the_reason) {
  const TempDir out;
  // A folder whose name looks like an XML file, to be refused as the target file.
  fs::create_directory(out / "mappa.xml");
  // mknod can fail for lack of privileges; `device` records whether the character-device case can
  // be run at all.
  const bool device = ::mknod((out / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  struct Case {
    std::string args;
    std::string says;
  };
  // Each expected text is only the start of the message, up to the path and what it is;
  // starts_with allows whatever reason follows.
  std::vector<Case> cases = {
      {"--folder " + shellQuote((out / "a" / "b").string()),
       "ptgszlah-export: Invalid filename. The folder " + (out / "a" / "b").string() + " cannot be made"},
      {"--folder " + shellQuote(out.path().string()) + " --file mappa.xml",
       "ptgszlah-export: File access denied. " + (out / "mappa.xml").string() + " is a folder"},
      {"--folder " + shellQuote(out.path().string()) + " --file ''",
       "ptgszlah-export: Invalid filename. The file name is empty"},
      {"--folder " + shellQuote(out.path().string()) + " --file .",
       "ptgszlah-export: Invalid filename. " + (out / ".").string() + " names a folder"},
  };
  if (device)
    cases.push_back({"--folder " + shellQuote(out.path().string()) + " --file null",
                     "ptgszlah-export: File access denied. " + (out / "null").string() + " is a character device"});
  // The work table holds January's invoices; the failing runs would refill
  // it with the whole year's.
  const Result january = runExport(dbArg() + " --month 1 --folder " + shellQuote((out / "ok").string()));
  ASSERT_EQ(january.status, 0) << january.err;
  const std::string workBefore = test::readFile(findTableFile(demoDb(), tablefile::kBizfejWork));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = runExport(dbArg() + " " + c.args);
    // A target that cannot be written is status 1, not the usage status 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.says)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  if (device) {
    struct stat st {};
    // lstat does not follow a link, so the check sees the entry itself and requires it still to be
    // a character device.
    ASSERT_EQ(::lstat((out / "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
  }
  // The folder named like a file must not have been replaced or removed.
  EXPECT_TRUE(fs::is_directory(out / "mappa.xml"));
  EXPECT_TRUE(test::readFile(findTableFile(demoDb(), tablefile::kBizfejWork)) == workBefore)
      << "the work table was refilled before the target was refused";
}

// ---------------------------------------------------------------- the demo database

TEST(cli, demo_database_exports_to_the_folder_and_prints_the_path) {
  const TempDir out;
  const fs::path folder = out / "nav_export";  // made by the export; no "/" at the end
  const Result r = runExport(dbArg() + " --folder " + shellQuote(folder.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path file = folder / "ptgszlah.xml";
  // The first line of standard output is the written file's path.
  EXPECT_EQ(firstLine(r.out), file.string() + "\n");
  // Standard error holds the summary's warnings, one line each, and nothing else.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress line when standard error is no terminal";
  // Every line of standard error must be a warning; any other text fails its line's check.
  std::istringstream errLines(r.err);
  for (std::string line; std::getline(errLines, line);)
    EXPECT_TRUE(line.starts_with("ptgszlah-export: warning ")) << line;
  const std::string doc = test::readFile(file);

  std::string lint;
  // xmllint with --noout only parses the file and exits 0 when it is well-formed XML.
  EXPECT_EQ(test::run("xmllint --noout " + shellQuote(file.string()) + " 2>&1", &lint), 0) << lint;
  const std::vector<Field> fields = fieldsOf(doc);
  // The count of fields ending with B001A, taken as the number of pages, must equal the value of
  // field 0A0001D005A and be more than one.
  const size_t pages = valuesEndingWith(fields, "B001A").size();
  EXPECT_EQ(fieldMap(fields)["0A0001D005A"], std::to_string(pages));
  EXPECT_GT(pages, 1u);
  const std::vector<std::string> amounts = valuesEndingWith(fields, "GA");
  // Every live invoice of both tables lies in the current year, the default period.
  const demo::Options defaults;
  // The amount fields (ids ending GA) must number the main table's live invoices plus the valuta
  // table's, both from the demo generator's defaults.
  EXPECT_EQ(amounts.size(), static_cast<size_t>(defaults.invoices + demo::valutaCount(defaults)));
  // Each amount is a whole number in plain form, so no decimal point, leading zero or "-0".
  for (const std::string& a : amounts) EXPECT_TRUE(wholeNumber(a)) << a;
  // The default period runs from 1 January to 31 December of the current year, written YYYYMMDD.
  EXPECT_EQ(between(doc, "<tol>", "</tol>"), currentYear() + "0101");
  EXPECT_EQ(between(doc, "<ig>", "</ig>"), currentYear() + "1231");

  // A second run writes the same bytes.
  const Result again = runExport(dbArg() + " --folder " + shellQuote(folder.string()));
  ASSERT_EQ(again.status, 0) << again.err;
  // Byte equality fails if the document holds anything that changes between runs, such as the time
  // of writing.
  EXPECT_TRUE(test::readFile(file) == doc) << "the second run's document differs";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Only the document remains in the folder, with no temporary file from either run.
  EXPECT_EQ(names, std::vector<std::string>{"ptgszlah.xml"});
}

// On a terminal a progress line on standard error, rewritten in place, goes
// with the whole export: the reading of each source table, the copying, and
// the writing of the document's rows up to the last; it is blanked at the end
// so that the path stands alone on standard output.
TEST(cli, progress_line_on_a_terminal_covers_reading_and_writing) {
  const TempDir out;
  // The folder is given with a trailing slash; the printed path must still be the folder joined
  // with the file name.
  const Result r = runExportOnTerminal({"--db", demoDb().string(), "--folder", out.path().string() + "/"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path file = out / "ptgszlah.xml";
  EXPECT_TRUE(r.out.starts_with(file.string() + "\n")) << r.out;
  const size_t rows = rowsOf(test::readFile(file));
  ASSERT_GT(rows, 0u);

  const demo::Options defaults;
  // Records read include deleted ones: with N invoices the table holds N plus
  // demo::deletedCount(N) records, and the progress counts all of them.
  const std::string mainRecords = std::to_string(defaults.invoices + demo::deletedCount(defaults.invoices));
  const int valuta = demo::valutaCount(defaults);
  const std::string valutaRecords = std::to_string(valuta + demo::deletedCount(valuta));
  const std::string total = std::to_string(rows);
  // Each expected line starts with \r, the return to the line's start that rewrites it in place;
  // both 0 and the full count must appear for each table and for the rows.
  for (const std::string& line :
       {"\rmszkifej.dbf: 0 / " + mainRecords + " records read",
        "\rmszkifej.dbf: " + mainRecords + " / " + mainRecords + " records read",
        "\rmszkifej_valuta.dbf: 0 / " + valutaRecords + " records read",
        "\rmszkifej_valuta.dbf: " + valutaRecords + " / " + valutaRecords + " records read",
        "\rptgszlah.xml: 0 / " + total + " rows written",
        "\rptgszlah.xml: " + total + " / " + total + " rows written"})
    EXPECT_NE(r.err.find(line), std::string::npos) << "no \"" << line.substr(1) << "\" in:\n" << r.err;
  // The rows' line comes after the copying, and the line is blanked last.
  EXPECT_LT(r.err.find("mszkifej_valuta.dbf: " + valutaRecords + " / "), r.err.find("ptgszlah.xml: 0 / "));
  const std::string last = "ptgszlah.xml: " + total + " / " + total + " rows written";
  // tail is what follows the last full-count rows line; rfind picks its last occurrence, so only
  // output after it is checked.
  const std::string tail = r.err.substr(r.err.rfind(last) + last.size());
  const size_t blank = tail.find('\r');
  ASSERT_NE(blank, std::string::npos) << "the line is not blanked";
  // The blanking is "\r", blanks, "\r"; the summary's warnings may follow it.
  const size_t blankEnd = tail.find('\r', blank + 1);
  ASSERT_NE(blankEnd, std::string::npos) << "the line is not blanked: \"" << tail << "\"";
  // blanks runs from after the first \r up to and including the second, e.g. "      \r"; it must
  // be longer than the last line, so it covers it, and be spaces ending in that one \r.
  const std::string blanks = tail.substr(blank + 1, blankEnd - blank);
  EXPECT_TRUE(blanks.size() > last.size() && blanks.back() == '\r' &&
              blanks.find_first_not_of(' ') == blanks.size() - 1)
      << "the line is not blanked whole: \"" << tail << "\"";
}

TEST(cli, month_gives_the_period_and_the_file_name) {
  const int y = demo::currentYear();
  // Gregorian leap-year rule, so February's expected end is 29 in a leap year and 28 otherwise.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const std::string year = currentYear();
  struct Case {
    std::string args;
    std::string file;
    std::string tol, ig;
    std::string absent;  // a file that must not be written
  };
  // A month names the file ptgszlah<year><month>.xml instead of the default; --file overrides that
  // name; --from with --to keeps the default name. E.g. --month 2 in a non-leap year gives 0201 to
  // 0228.
  const std::vector<Case> cases = {
      {"--month 2", "ptgszlah" + year + "02.xml", year + "0201", year + "02" + (leap ? "29" : "28"), "ptgszlah.xml"},
      {"--month 12", "ptgszlah" + year + "12.xml", year + "1201", year + "1231", "ptgszlah.xml"},
      {"--month 2 --file sajat.xml", "sajat.xml", year + "0201", year + "02" + (leap ? "29" : "28"),
       "ptgszlah" + year + "02.xml"},
      {"--from " + year + ".03.01 --to " + year + ".03.31", "ptgszlah.xml", year + "0301", year + "0331", ""},
  };
  const TempDir out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Each case gets a folder named by its index in `cases` (0 to 3), so files left by earlier
    // cases cannot satisfy later checks.
    const fs::path folder = out / std::to_string(&c - cases.data());
    const Result r = runExport(dbArg() + " --folder " + shellQuote(folder.string() + "/") + " " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The printed path must be the folder joined with the file, without the trailing slash
    // doubling.
    EXPECT_EQ(firstLine(r.out), (folder / c.file).string() + "\n");
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(folder / c.absent));
    }
    const std::string doc = test::readFile(folder / c.file);
    EXPECT_EQ(between(doc, "<tol>", "</tol>"), c.tol);
    EXPECT_EQ(between(doc, "<ig>", "</ig>"), c.ig);
    const auto fields = fieldsOf(doc);
    // Fields 0A0001D001A and 0A0001D002A must repeat the period's start and end.
    EXPECT_EQ(fieldMap(fields)["0A0001D001A"], c.tol);
    EXPECT_EQ(fieldMap(fields)["0A0001D002A"], c.ig);
    const std::vector<std::string> dates = valuesEndingWith(fields, "B001A");
    EXPECT_FALSE(dates.empty());
    // YYYYMMDD strings compare as text in date order, so each B001A value must lie inside the
    // period.
    for (const std::string& d : dates) EXPECT_TRUE(d >= c.tol && d <= c.ig) << d;
  }
}

TEST(cli, payment_method_narrows_the_rows) {
  const TempDir out;
  // Each call exports into its own file in the same folder and returns that file's row count.
  auto rows = [&](const std::string& payment, const std::string& file) {
    std::string args = dbArg() + " --folder " + shellQuote(out.path().string()) + " --file " + file;
    if (!payment.empty()) args += " --payment " + shellQuote(payment);
    const Result r = runExport(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return rowsOf(test::readFile(out / file));
  };
  const size_t all = rows("", "all.xml");
  const size_t nemErdekes = rows("Nem érdekes", "nem.xml");
  const size_t cash = rows("Készpénz", "cash.xml");
  const size_t transfer = rows("Átutalás", "transfer.xml");
  // The value "Nem érdekes" gives the same rows as no --payment option.
  EXPECT_EQ(nemErdekes, all);
  EXPECT_GT(cash, 0u);
  EXPECT_LT(cash, all);
  EXPECT_GT(transfer, 0u);
  // The demo's payment methods are "Készpénz", "Kártya" (both begin with "K")
  // and "Átutalás": the two narrowings share out every invoice.
  EXPECT_EQ(cash + transfer, all);
}

// ---------------------------------------------------------------- settings records

// Runs the export twice, with `a` and with `b`, and returns the ids of the
// fields that differ; every line that is no field must be the same.
struct Compared {
  // a and b map the ids of the first and second document to their values; differing holds the ids
  // whose values differ.
  std::map<std::string, std::string> a, b;
  std::set<std::string> differing;
};

// Both runs write ptgszlah.xml into one temp folder; the first document is read before the second
// run overwrites it. Fields are compared by position, so both documents must carry the same ids in
// the same order.
Compared compareExports(const std::string& a, const std::string& b) {
  const TempDir out;
  Compared c;
  std::string docs[2];
  const std::string* args[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    const Result r = runExport(dbArg() + " --folder " + shellQuote(out.path().string()) + " " + *args[i]);
    EXPECT_EQ(r.status, 0) << r.err;
    docs[i] = test::readFile(out / "ptgszlah.xml");
  }
  const std::vector<Field> fa = fieldsOf(docs[0]), fb = fieldsOf(docs[1]);
  EXPECT_EQ(fa.size(), fb.size());
  for (size_t i = 0; i < fa.size() && i < fb.size(); ++i) {
    EXPECT_EQ(fa[i].id, fb[i].id);
    if (fa[i].value != fb[i].value) c.differing.insert(fa[i].id);
  }
  c.a = fieldMap(fa);
  c.b = fieldMap(fb);
  // The lines around the fields (envelope, taxpayer, period) are the same.
  auto head = [](const std::string& d) { return d.substr(0, d.find("<mezo ")); };
  EXPECT_EQ(head(docs[0]), head(docs[1]));
  return c;
}

TEST(cli, place_changes_every_page_header_and_not_the_cover) {
  // columns[i] of the settings table belongs in the page field with code codes[i]; both lists must
  // keep the same length and order.
  const std::vector<std::string> columns = {"TULAJDONOS", "IRSZAM",    "VAROS",    "R_CIMNEV", "R_JELLEG",
                                            "R_HAZSZAM",  "R_EPULET",  "R_LEPCSOHA", "R_SZINT", "R_AJTO"};
  const std::vector<std::string> codes = {"B005A", "B007A", "B008A", "B009A", "B010A",
                                          "B011A", "B012A", "B013A", "B014A", "B015A"};
  const auto places = settingsRecords("System_penzatv.DBF", columns);
  ASSERT_GE(places.size(), 2u);
  // The first two places must differ in TULAJDONOS, so --place 2 must change field B005A on each
  // page.
  ASSERT_NE(places[0].at("TULAJDONOS"), places[1].at("TULAJDONOS"));

  // The default run is expected to use the first record read, --place 2 the second.
  const Compared c = compareExports("", "--place 2");
  size_t pages = 0;
  for (const auto& [id, value] : c.b) {
    if (!id.ends_with("B001A")) continue;
    ++pages;
    // The page is the id's first six characters; e.g. an id 0B0002B001A gives 0B0002, to which
    // each place code is appended.
    const std::string page = id.substr(0, 6);
    for (size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(c.a.at(page + codes[i]), xmlEscaped(places[0].at(columns[i]))) << page << codes[i];
      EXPECT_EQ(c.b.at(page + codes[i]), xmlEscaped(places[1].at(columns[i]))) << page << codes[i];
    }
    EXPECT_TRUE(c.differing.count(page + "B005A")) << page;
  }
  EXPECT_GT(pages, 1u);
  for (const std::string& id : c.differing) {
    // Every changed field must start with 0B and carry one of the place codes; fields starting
    // with 0A must stay the same.
    EXPECT_TRUE(id.starts_with("0B")) << id << " changed";
    bool placeField = false;
    for (const std::string& code : codes) placeField = placeField || id.ends_with(code);
    EXPECT_TRUE(placeField) << id << " changed";
  }
}

TEST(cli, mailing_changes_only_the_mailing_address_and_contact) {
  const std::vector<std::string> columns = {"IRSZAM",    "VAROS",    "R_CIMNEV", "R_JELLEG",  "R_HAZSZAM", "R_EPULET",
                                            "R_LEPCSOHA", "R_SZINT", "R_AJTO",   "UGYINTEZO", "TELEFON"};
  const auto mailing = settingsRecords("System_ptgszla.DBF", columns);
  ASSERT_GE(mailing.size(), 2u);

  // --mailing 1 and 2 are expected to use the first and second records read by dbfread.
  const Compared c = compareExports("--mailing 1", "--mailing 2");
  for (size_t i = 0; i < columns.size(); ++i) {
    char id[32];
    // Column i goes to field 0A0001C0<18+i>A: IRSZAM to C018, and TELEFON, the eleventh, to C028.
    std::snprintf(id, sizeof id, "0A0001C%03dA", 18 + static_cast<int>(i));
    EXPECT_EQ(c.a.at(id), xmlEscaped(mailing[0].at(columns[i]))) << id;
    EXPECT_EQ(c.b.at(id), xmlEscaped(mailing[1].at(columns[i]))) << id;
  }
  // C018 and C027 must differ between the two records, so a run that ignores --mailing is caught.
  EXPECT_TRUE(c.differing.count("0A0001C018A"));
  EXPECT_TRUE(c.differing.count("0A0001C027A"));
  for (const std::string& id : c.differing) {
    // Text comparison works as a range here because the ids share their prefix and the number is
    // zero-padded to three digits.
    EXPECT_TRUE(id >= "0A0001C018A" && id <= "0A0001C028A") << id << " changed";
  }
}

// ---------------------------------------------------------------- signals

// The export tool started as a child process (no shell between), its
// standard error going to `errFile`.
pid_t startExport(const std::vector<std::string>& args, const fs::path& errFile) {
  // The child exits with 120 if either file cannot be opened and 121 if exec fails, both apart
  // from the statuses the tests expect.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Truncated at each start, so errFile holds only this run's messages.
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard output goes to /dev/null, so the printed path is dropped and can never fill a pipe.
    const int null = ::open("/dev/null", O_WRONLY);
    if (err < 0 || null < 0) ::_exit(120);
    ::dup2(err, 2);
    ::dup2(null, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PTGSZLAH_EXPORT_TOOL));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PTGSZLAH_EXPORT_TOOL, argv.data());
    ::_exit(121);
  }
  // The parent gets the child's pid; the caller must reap it with waitpid.
  return pid;
}

std::vector<std::string> temporariesIn(const fs::path& folder) {
  std::vector<std::string> t;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(".ptgszlah.xml.tmp")) t.push_back(e.path().filename().string());
  return t;
}

// Waits until the running export has made its temporary document (it does
// so before it refills the work table); false when the child ended first.
bool waitForTemporary(pid_t pid, const fs::path& folder) {
  // Checks every 100 µs for at most 200000 rounds, about 20 s plus the checks' own time.
  for (int i = 0; i < 200000; ++i) {
    if (fs::exists(folder) && !temporariesIn(folder).empty()) return true;
    int status;
    // WNOHANG reaps a child that already ended, without blocking; then false is returned and no
    // signal must be sent.
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    ::usleep(100);
  }
  return false;
}

// A database large enough that a signal sent once the export has begun
// arrives while it still works.
const fs::path& largeDb() {
  // Built once per program with 300000 invoices and 2000 customers; it is slow to make, so only
  // the signal tests use it.
  static const std::unique_ptr<TempDir> dir = [] {
    auto d = std::make_unique<TempDir>();
    std::string out;
    const int status = test::run(shellQuote(PTGSZLAH_DEMODB_TOOL) + " --invoices 300000 --customers 2000 --out " +
                                     shellQuote((d->path() / "db").string()) + " 2>&1",
                                 &out);
    if (status != 0) ADD_FAILURE() << "the large demo database could not be written: " << out;
    return d;
  }();
  static const fs::path db = dir->path() / "db";
  return db;
}

// Ctrl-C, SIGTERM or SIGHUP during an export: the exit status says which
// signal stopped it, the temporary document is gone, the earlier document
// stays, and the work table is whole (its records, count and index agree,
// python3-dbfread reads it). The next export writes the document.
TEST(cli, signal_stops_the_export_and_leaves_nothing_behind) {
  const TempDir out;
  const fs::path folder = out / "nav";
  fs::create_directories(folder);
  // The earlier document, which each interrupted run must leave byte for byte.
  const std::string old = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<elozo/>\r\n";
  // Each signal gets a fresh run, and the earlier document is written again before it.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    test::writeFile(folder / "ptgszlah.xml", old);
    const pid_t pid = startExport({"--db", largeDb().string(), "--folder", folder.string()}, out / "err");
    ASSERT_GT(pid, 0);
    // The signal is sent only once the temporary document exists, so the interruption falls inside
    // the export.
    ASSERT_TRUE(waitForTemporary(pid, folder)) << "the export ended before it could be interrupted: "
                                               << test::readFile(out / "err");
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = test::readFile(out / "err");
    // The tool must catch the signal and exit normally with 128 plus the signal's number, e.g. 130
    // for SIGINT, rather than die from it.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal instead of stopping: " << err;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << err;
    EXPECT_NE(err.find("The export was interrupted by SIG"), std::string::npos) << err;
    // The interrupted run must have removed its own temporary document.
    EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
    EXPECT_EQ(test::readFile(folder / "ptgszlah.xml"), old);
    test::expectWorkTableWhole(largeDb());
  }
  // A full run after the interruptions must succeed and end the document with the closing root tag
  // and \r\n.
  const Result done = runExport("--db " + shellQuote(largeDb().string()) + " --folder " + shellQuote(folder.string()));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(test::readFile(folder / "ptgszlah.xml").ends_with("</nyomtatvanyok>\r\n"));
  EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
}

// An export killed with SIGKILL cannot clean up: its temporary document
// stays. The next export of the same target removes it (nobody holds it).
TEST(cli, temporary_document_of_a_killed_export_is_removed_by_the_next_one) {
  const TempDir out;
  const fs::path folder = out / "nav";
  fs::create_directories(folder);
  test::writeFile(folder / "ptgszlah.xml", "old");
  const pid_t pid = startExport({"--db", largeDb().string(), "--folder", folder.string()}, out / "err");
  ASSERT_TRUE(waitForTemporary(pid, folder)) << test::readFile(out / "err");
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // SIGKILL cannot be caught, so the child is ended by the signal and exactly one leftover
  // temporary document must be found.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(temporariesIn(folder).size(), 1u) << "the killed export left no temporary document to clean up";
  EXPECT_EQ(test::readFile(folder / "ptgszlah.xml"), "old");

  // The next export of the same target must remove the leftover and write the document.
  const Result next = runExport("--db " + shellQuote(largeDb().string()) + " --folder " + shellQuote(folder.string()));
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // The leftover must be gone, leaving only the document in the folder.
  EXPECT_EQ(names, std::vector<std::string>{"ptgszlah.xml"});
  test::expectWorkTableWhole(largeDb());
}

// ---------------------------------------------------------------- the database alias

TEST(cli, without_db_the_alias_file_names_the_database) {
  const TempDir work;
  const fs::path aliases = work / "aliases.conf";
  // The alias file holds a comment, another alias, and szervizdb with spaces around the name, the
  // "=" and the path, all of which the tool must trim.
  test::writeFile(aliases, "# the host product's tables\nmasik = /nowhere\n  szervizdb =  " + demoDb().string() + "  \n");
  const fs::path byDb = work / "db", byAlias = work / "alias";
  const Result viaDb = runExport(dbArg() + " --folder " + shellQuote(byDb.string()));
  ASSERT_EQ(viaDb.status, 0) << viaDb.err;
  // No --db: the database comes from the alias szervizdb in the file named by PTGSZLAH_ALIASES.
  const Result viaAlias =
      runExport("--folder " + shellQuote(byAlias.string()), "PTGSZLAH_ALIASES=" + shellQuote(aliases.string()));
  ASSERT_EQ(viaAlias.status, 0) << viaAlias.err;
  EXPECT_EQ(firstLine(viaAlias.out), (byAlias / "ptgszlah.xml").string() + "\n");
  // Both routes reach the same database, so the documents must be equal byte for byte.
  EXPECT_TRUE(test::readFile(byAlias / "ptgszlah.xml") == test::readFile(byDb / "ptgszlah.xml"));
}

TEST(cli, without_db_a_missing_alias_says_how_to_set_it) {
  const TempDir work;
  const fs::path lacking = work / "aliases.conf";
  // One file defines only another alias, with szervizdb commented out, and the other does not
  // exist; both must fail with status 1.
  test::writeFile(lacking, "masik = " + demoDb().string() + "\n# szervizdb = /commented/out\n");
  const fs::path absent = work / "no-such.conf";
  for (const fs::path& file : {lacking, absent}) {
    SCOPED_TRACE(file.string());
    const Result r = runExport("--folder " + shellQuote((work / "out").string()), "PTGSZLAH_ALIASES=" + shellQuote(file.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    // The message must show the line to add, the file it belongs in, and the variable that names
    // the file.
    EXPECT_NE(r.err.find("szervizdb = "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PTGSZLAH_ALIASES"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(work / "out"));
}

// The file named in PTGSZLAH_ALIASES is the only one read: when it is
// missing, the error names it, even though another alias file would define
// the alias.
TEST(cli, alias_file_named_in_the_environment_and_missing_is_an_error) {
  const TempDir work;
  const fs::path xdg = work / "xdg";
  fs::create_directories(xdg / "ptgszlah");
  test::writeFile(xdg / "ptgszlah" / "aliases.conf", "szervizdb = " + demoDb().string() + "\n");
  const fs::path missing = work / "no-such.conf";
  const Result r = runExport("--folder " + shellQuote((work / "out").string()),
                             "XDG_CONFIG_HOME=" + shellQuote(xdg.string()) + " PTGSZLAH_ALIASES=" + shellQuote(missing.string()));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("ptgszlah-export: The alias file " + missing.string() +
                                " named in the environment variable PTGSZLAH_ALIASES does not exist."))
      << r.err;
  EXPECT_FALSE(fs::exists(work / "out"));
  // Without PTGSZLAH_ALIASES the user's file is read.
  const Result viaXdg = runExport("--folder " + shellQuote((work / "out").string()), "PTGSZLAH_ALIASES= XDG_CONFIG_HOME=" + shellQuote(xdg.string()));
  EXPECT_EQ(viaXdg.status, 0) << viaXdg.err;
}

TEST(cli, alias_file_errors_name_the_line_and_the_folder) {
  const TempDir work;
  const fs::path aliases = work / "aliases.conf";
  struct Case {
    std::string text;
    std::string says;
  };
  const Case cases[] = {
      {"# aliases\n\nszervizdb " + demoDb().string() + "\n",
       "ptgszlah-export: Line 3 of the alias file " + aliases.string() + " has no \"=\": 'szervizdb " +
           demoDb().string() + "'."},
      {"masik = /x\nszervizdb = " + (work / "nincs").string() + "\n",
       "ptgszlah-export: tsystem: The database folder " + (work / "nincs").string() + " does not exist;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::writeFile(aliases, c.text);
    const Result r = runExport("--folder " + shellQuote((work / "out").string()), "PTGSZLAH_ALIASES=" + shellQuote(aliases.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.says)) << r.err;
  }
  EXPECT_FALSE(fs::exists(work / "out"));
}

// A database folder that is not there is reported as such, not as a missing
// System.DBF.
TEST(cli, missing_database_folder_is_reported_as_such) {
  const TempDir work;
  test::writeFile(work / "fajl", "no folder");
  for (const fs::path& db : {work / "nincs", work / "fajl"}) {
    SCOPED_TRACE(db.string());
    const Result r = runExport("--db " + shellQuote(db.string()) + " --folder " + shellQuote((work / "out").string()));
    EXPECT_EQ(r.status, 1);
    // A path that is a file must say "is not a folder"; one that is missing must say "does not
    // exist".
    const std::string says = db == work / "fajl" ? " is not a folder" : " does not exist";
    EXPECT_NE(r.err.find("The database folder " + db.string() + says), std::string::npos) << r.err;
    // No mention of a table: the folder itself must be named as the problem.
    EXPECT_EQ(r.err.find("The table"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(work / "out"));
}

// The windows show these errors in Hungarian; the command line prints the
// English text of the same messages, whole.
TEST(cli, errors_are_printed_in_english) {
  const TempDir work;
  const fs::path aliases = work / "aliases.conf";
  test::writeFile(aliases, "masik = /nowhere\n");
  const fs::path deep = work / "a" / "b";
  struct Case {
    std::string args;
    std::string env;
    std::string says;  // the whole of standard error
  };
  // Each case fixes all of standard error: an undefined alias, a missing database folder, and a
  // folder two levels deep whose parent is missing, the last ending with strerror(ENOENT).
  const std::vector<Case> cases = {
      {"--folder " + shellQuote((work / "out").string()), "PTGSZLAH_ALIASES=" + shellQuote(aliases.string()),
       "ptgszlah-export: The database alias 'szervizdb' is not defined. Add the line \"szervizdb = "
       "/folder/of/the/tables\" to " + aliases.string() +
           " (or name another alias file in the environment variable PTGSZLAH_ALIASES).\n"},
      {"--db " + shellQuote((work / "nincs").string()) + " --folder " + shellQuote((work / "out").string()), "",
       "ptgszlah-export: tsystem: The database folder " + (work / "nincs").string() +
           " does not exist; the table System.DBF cannot be opened.\n"},
      {dbArg() + " --folder " + shellQuote(deep.string()), "",
       "ptgszlah-export: Invalid filename. The folder " + deep.string() +
           " cannot be made (only its last level is made, and its parent folder does not exist): " +
           std::strerror(ENOENT) + ".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = runExport(c.args, c.env);
    EXPECT_EQ(r.status, 1);
    // Exact equality: any extra line or missing end of line fails the case.
    EXPECT_EQ(r.err, c.says);
  }
}


}  // namespace
}  // namespace ptg

#else  // _WIN32

#include <gtest/gtest.h>

// On Windows the whole suite is a single skipped test, so the test program still builds and
// reports why nothing ran.
TEST(cli, SkippedOnWindows) {
  GTEST_SKIP() << "these tests run the command line through a shell and check its files with xmllint, Linux programs that a Windows test cannot run; the Windows command line is tested from Linux through Wine by tests/windows/windows_cli_test.py";
}

#endif  // _WIN32
