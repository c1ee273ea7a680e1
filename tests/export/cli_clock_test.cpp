// The command-line export on a fixed day: its default period, the period
// and file name of --month, and its default folder all come from the core's
// rules and clock (PTGSZLAH_TODAY fixes the day of the process).

#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::shellQuote;


std::string between(const std::string& doc, const std::string& open, const std::string& close) {
  const size_t a = doc.find(open);
  if (a == std::string::npos) return "(no " + open + ")";
  const size_t b = doc.find(close, a + open.size());
  return doc.substr(a + open.size(), b - a - open.size());
}

TEST(CliOnAFixedDay, DefaultsPeriodsNamesAndFolderFollowTheClock) {
  const TempDir dir;
  const fs::path db = dir / "db";
  std::string out;
  ASSERT_EQ(test::run(shellQuote(PTGSZLAH_DEMODB_TOOL) + " --out " + shellQuote(db.string()) +
                          " --year 2013 --invoices 60 2>&1",
                      &out),
            0)
      << out;

  struct Case {
    std::string args;  // besides --db
    std::string file;  // relative to the folder `dir`
    std::string tol, ig;
  };
  const fs::path home = dir / "home";
  fs::create_directories(home);
  const Case cases[] = {
      {"--folder " + shellQuote((dir / "a").string()), "a/ptgszlah.xml", "20130101", "20131231"},
      {"--folder " + shellQuote((dir / "b").string()) + " --month 2", "b/ptgszlah201302.xml", "20130201", "20130228"},
      {"--folder " + shellQuote((dir / "c").string()) + " --month 12", "c/ptgszlah201312.xml", "20131201", "20131231"},
      // No --folder: nav_export in the home folder.
      {"", "home/nav_export/ptgszlah.xml", "20130101", "20131231"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const fs::path errFile = dir / "stderr";
    const int status = test::run("HOME=" + shellQuote(home.string()) + " PTGSZLAH_TODAY=2013.07.04 " +
                                     shellQuote(PTGSZLAH_EXPORT_TOOL) + " --db " + shellQuote(db.string()) + " " + c.args +
                                     " 2>" + shellQuote(errFile.string()),
                                 &out);
    ASSERT_EQ(status, 0) << test::readFile(errFile);
    const fs::path file = dir / c.file;
    EXPECT_EQ(out.substr(0, out.find('\n')), file.string());
    ASSERT_TRUE(fs::exists(file));
    const std::string doc = test::readFile(file);
    EXPECT_EQ(between(doc, "<tol>", "</tol>"), c.tol);
    EXPECT_EQ(between(doc, "<ig>", "</ig>"), c.ig);
  }

  // A day that does not exist: an error with its full stop, nothing written.
  const fs::path errFile = dir / "stderr";
  const int status = test::run("PTGSZLAH_TODAY=2013.02.30 " + shellQuote(PTGSZLAH_EXPORT_TOOL) + " --db " +
                                   shellQuote(db.string()) + " --folder " + shellQuote((dir / "d").string()) + " 2>" +
                                   shellQuote(errFile.string()),
                               &out);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(test::readFile(errFile),
            "ptgszlah-export: The environment variable PTGSZLAH_TODAY ('2013.02.30') names no day: give it as "
            "yyyy.mm.dd or unset it.\n");
  EXPECT_FALSE(fs::exists(dir / "d"));
}

}  // namespace
}  // namespace ptg

#else  // _WIN32

#include <gtest/gtest.h>

TEST(CliOnAFixedDay, SkippedOnWindows) {
  GTEST_SKIP() << "these tests run the command line through a shell and check its files with Linux programs (xmllint, Python), which a Windows test cannot run; the Windows command line is tested from Linux through Wine by tests/windows/windows_cli_test.py";
}

#endif  // _WIN32
