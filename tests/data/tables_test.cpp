// The host product's tables as the system sees them: the alias, the settings
// records, the work table's layout and its creation.

#include "data/tables.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data/errors.h"
#include "data/file_io.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  // Saves the current value before the change; old_ stays empty when the variable was unset, so
  // the destructor removes it again instead of setting it to an empty string.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(name, value);
  }
  ~ScopedEnv() { set(name_, old_); }
  // Copying is deleted so the old value is restored exactly once.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // An empty optional removes the variable; a value, even an empty one, sets it.
  static void set(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name, value ? value->c_str() : "");  // "" removes it
#else
    // The 1 makes setenv overwrite a value that is already set.
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
#endif
  }

 public:

 private:
  // Only the pointer is kept, so the name must outlive the object; every call here passes a string
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

// ------------------------------------------------------------------ alias

TEST(Alias, ResolvedFromTheFileNamedByTheEnvironment) {
  TempDir dir;
  const fs::path aliases = dir / "aliases.conf";
  writeFile(aliases,
            "# aliases of the host product\n"
            "szervizdb2 = /wrong/one\n"
            "\n"
            "other=/somewhere/else\n"
            "  SzervizDB   =   /data/szerviz tables   # the host product's folder\r\n");
  ScopedEnv env("PTGSZLAH_ALIASES", aliases.string());
  // The default alias is szervizdb: "szervizdb2" is a different name, the name matches in any
  // letter case, the padding, the trailing "#" comment and the "\r" are stripped, and the space
  // inside the folder name stays.
  EXPECT_EQ(resolveAlias(), fs::path("/data/szerviz tables"));
  EXPECT_EQ(resolveAlias("other"), fs::path("/somewhere/else"));
}

TEST(Alias, AnUndefinedAliasSaysHowToSetIt) {
  TempDir dir;
  const fs::path aliases = dir / "aliases.conf";
  // A definition with an empty folder counts as undefined, and so does a file that does not exist
  // (the second run of the loop).
  writeFile(aliases, "# nothing here\nother = /x\nszervizdb =\n");
  for (const fs::path& file : {aliases, dir / "missing.conf"}) {
    SCOPED_TRACE(file.string());
    ScopedEnv env("PTGSZLAH_ALIASES", file.string());
    try {
      resolveAlias();
      FAIL() << "resolved an undefined alias";
    } catch (const TableError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("szervizdb"), std::string::npos) << text;
      EXPECT_NE(text.find(file.string()), std::string::npos) << "names the file to edit: " << text;
      EXPECT_NE(text.find("szervizdb = "), std::string::npos) << "shows the line to add: " << text;
      EXPECT_NE(text.find("PTGSZLAH_ALIASES"), std::string::npos) << text;
    }
  }
}

// A line that is neither blank, nor a comment, nor "name = folder" is an
// error that gives its number, wherever it stands.
TEST(Alias, ALineWithoutAnEqualsSignIsReportedWithItsNumber) {
  TempDir dir;
  const fs::path aliases = dir / "aliases.conf";
  writeFile(aliases, "# aliases\nszervizdb = /data\n\n   \nno equals sign on this line # a comment\n");
  ScopedEnv env("PTGSZLAH_ALIASES", aliases.string());
  try {
    resolveAlias();
    FAIL() << "a line without \"=\" was taken";
  } catch (const TableError& e) {
    // The quoted line has its trailing comment and the space before it removed.
    EXPECT_EQ(std::string(e.what()), "Line 5 of the alias file " + aliases.string() +
                                         " has no \"=\": 'no equals sign on this line'. Each line is \"name = "
                                         "folder\"; \"#\" starts a comment");
  }
}

// The file named in PTGSZLAH_ALIASES is the only one read: when it does not
// exist, that is the error, and the user's file is not read instead.
TEST(Alias, AMissingFileNamedByTheEnvironmentIsAnErrorThatNamesIt) {
  TempDir dir;
  fs::create_directories(dir / "ptgszlah");
  writeFile(dir / "ptgszlah" / "aliases.conf", "szervizdb = /from/xdg\n");
  // A valid alias file is ready in the user's configuration folder, so only a refusal to fall back
  // to it lets this test pass.
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().string());
  ScopedEnv env("PTGSZLAH_ALIASES", (dir / "missing.conf").string());
  try {
    resolveAlias();
    FAIL() << "fell back to another alias file";
  } catch (const TableError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("The alias file " + (dir / "missing.conf").string() +
                                                  " named in the environment variable PTGSZLAH_ALIASES does not exist."))
        << e.what();
  }
}

TEST(Alias, WithoutTheVariableTheUsersConfigurationFolderIsRead) {
  TempDir dir;
  fs::create_directories(dir / "ptgszlah");
  writeFile(dir / "ptgszlah" / "aliases.conf", "szervizdb = /from/xdg\n");
  // An empty optional unsets the variable so that the fallback applies; the file then sits at
  // <folder>/ptgszlah/aliases.conf under APPDATA on Windows and under XDG_CONFIG_HOME elsewhere.
  ScopedEnv env("PTGSZLAH_ALIASES", std::nullopt);
#ifdef _WIN32
  ScopedEnv appdata("APPDATA", fileio::utf8(dir.path()));  // %APPDATA%\ptgszlah\aliases.conf
#else
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().string());
#endif
  EXPECT_EQ(resolveAlias(), fs::path("/from/xdg"));
}

// ------------------------------------------------- remembering the alias

// The names of the files in a folder, sorted.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // Names are converted with fileio::utf8, so they compare with the UTF-8 strings the tests
  // expect.
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(fileio::utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// The user's alias file gets the folder: the first line that defines the
// alias is replaced in place, with its own line end; every other byte of the
// file stays; the file then resolves to the folder.
TEST(RememberAlias, ReplacesOrAddsTheLineAndKeepsTheOthers) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nothing: no file yet
    std::string after;                  // "@" stands for the folder
  };
  // Appended lines follow the file's own line ends, and a newline is added first when the last
  // line has none; a replaced line loses its indentation, letter case and comment but keeps its
  // line end; an empty definition is still the first one and is replaced; "szervizdb2" and a
  // commented-out line are not definitions.
  const std::vector<Case> cases = {
      {"no file yet", std::nullopt, "szervizdb = @\n"},
      {"an empty file", "", "szervizdb = @\n"},
      {"other aliases only", "# mine\nother = /x\n", "# mine\nother = /x\nszervizdb = @\n"},
      {"no line end at the end", "other = /x", "other = /x\nszervizdb = @\n"},
      {"Windows line ends", "# mine\r\nother = /x\r\n", "# mine\r\nother = /x\r\nszervizdb = @\r\n"},
      {"a folder that is gone", "# a\n  SzervizDB = /gone # old\r\nother = /y\n",
       "# a\nszervizdb = @\r\nother = /y\n"},
      {"the first of two, empty", "szervizdb =\nszervizdb = /second\n",
       "szervizdb = @\nszervizdb = /second\n"},
      {"the last line, no line end", "x = 1\nszervizdb = /old", "x = 1\nszervizdb = @"},
      {"a similar name is another alias", "szervizdb2 = /b\n# szervizdb = /c\n",
       "szervizdb2 = /b\n# szervizdb = /c\nszervizdb = @\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "conf" / "aliases.conf";
    fs::create_directories(file.parent_path());
    if (c.before) writeFile(file, *c.before);
    ScopedEnv env("PTGSZLAH_ALIASES", fileio::utf8(file));
    // The folder name has an inner space and a non-ASCII letter, so the round trip through the
    // file is tested with both.
    const fs::path folder = fileio::pathFromUtf8(fileio::utf8(dir.path()) + "/szerviz adatok ő");
    rememberAlias(folder);
    std::string expected = c.after;
    expected.replace(expected.find('@'), 1, fileio::utf8(folder));
    EXPECT_EQ(readFile(file), expected);
    EXPECT_EQ(resolveAlias(), folder);
    // A write that went through a temporary file must leave only the alias file in the folder.
    EXPECT_EQ(filesIn(file.parent_path()), std::vector<std::string>{"aliases.conf"}) << "no temporary file is left";
  }
}

// Without PTGSZLAH_ALIASES the folder goes into the user's own alias file,
// which is made with its folders, and wins over the system's file.
TEST(RememberAlias, AFreshInstallationGetsTheUsersFile) {
  TempDir dir;
  // Neither folder exists, so rememberAlias must create the whole chain down to ptgszlah.
  const fs::path config = dir / "a" / "b";  // neither exists yet
  ScopedEnv env("PTGSZLAH_ALIASES", std::nullopt);
#ifdef _WIN32
  ScopedEnv user("APPDATA", fileio::utf8(config));
#else
  ScopedEnv user("XDG_CONFIG_HOME", config.string());
#endif
  const fs::path file = config / "ptgszlah" / "aliases.conf";
  EXPECT_EQ(userAliasFile(), file);
  const std::optional<fs::path> before = lookUpAlias();
  // When the alias already resolves to an existing folder before anything is written, the test
  // cannot show that the user's new file wins, so it is skipped.
  if (before && fs::is_directory(*before)) GTEST_SKIP() << "this machine's own alias file defines szervizdb";
  rememberAlias(dir.path());
  EXPECT_EQ(readFile(file), "szervizdb = " + fileio::utf8(dir.path()) + "\n");
  EXPECT_EQ(lookUpAlias(), std::optional<fs::path>(dir.path()));
}

// lookUpAlias tells a fresh installation (nothing defines the alias) from
// the errors, which it throws as resolveAlias does.
TEST(RememberAlias, LookUpGivesNothingOnlyForAnUndefinedAlias) {
  TempDir dir;
  const fs::path file = dir / "aliases.conf";
  // "szervizdb =" leaves the alias undefined, which gives nothing rather than an error, while
  // "other" still resolves.
  writeFile(file, "other = /x\nszervizdb =\n");
  {
    ScopedEnv env("PTGSZLAH_ALIASES", fileio::utf8(file));
    EXPECT_EQ(lookUpAlias(), std::nullopt);
    EXPECT_EQ(lookUpAlias("other"), std::optional<fs::path>("/x"));
  }
  // A line without "=" makes the file malformed, and that throws, just as the missing file below
  // does.
  writeFile(file, "szervizdb\n");
  {
    ScopedEnv env("PTGSZLAH_ALIASES", fileio::utf8(file));
    EXPECT_THROW(lookUpAlias(), TableError);
  }
  ScopedEnv env("PTGSZLAH_ALIASES", fileio::utf8(dir / "missing.conf"));
  EXPECT_THROW(lookUpAlias(), TableError);
}

// A folder whose name an alias line cannot give back is refused, and so is
// rewriting a file with a broken line: the file stays as it was.
TEST(RememberAlias, WhatCannotBeReadBackIsRefusedAndChangesNothing) {
  TempDir dir;
  const fs::path file = dir / "aliases.conf";
  const std::string before = "# mine\nszervizdb = /old\n";
  writeFile(file, before);
  ScopedEnv env("PTGSZLAH_ALIASES", fileio::utf8(file));
  // Each of these would read back as a different folder: "#" starts a comment, leading and
  // trailing spaces are trimmed, and a line break splits the line.
  for (const std::string folder : {"/data/#1", " /data", "/data ", "~/data", "/da\nta", "/da\rta"}) {
    SCOPED_TRACE(folder);
    try {
      rememberAlias(fileio::pathFromUtf8(folder));
      ADD_FAILURE() << "an alias line that reads back otherwise was written";
    } catch (const TableError& e) {
      // The refusal names the alias file, which must still hold its old bytes after each attempt.
      EXPECT_NE(std::string(e.what()).find(fileio::utf8(file)), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(file), before);
  }
  const std::string broken = "szervizdb = /old\nno equals sign\n";
  writeFile(file, broken);
  try {
    rememberAlias("/new");
    ADD_FAILURE() << "a file with a broken line was rewritten";
  } catch (const TableError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Line 2 of the alias file")) << e.what();
  }
  EXPECT_EQ(readFile(file), broken);
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"aliases.conf"});
}

// Every write of the alias file fails in turn: each failure is an error
// that names the file, the old file is left byte for byte, and no temporary
// file stays behind. A fresh file (and its folder) is either whole or absent.
TEST(RememberAlias, AFailedWriteLeavesTheOldFile) {
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "no file yet" : "an existing file");
    TempDir dir;
    const fs::path file = dir / "conf" / "aliases.conf";
    const std::string before = "# mine\r\nszervizdb = /old\r\nother = /x\r\n";
    if (!fresh) {
      fs::create_directories(file.parent_path());
      writeFile(file, before);
    }
    ScopedEnv env("PTGSZLAH_ALIASES", fileio::utf8(file));
    // A probe run in a separate folder, set up the same way (fresh or not), succeeds under a plan
    // that injects no fault and counts the file operations that one rememberAlias makes.
    uint64_t writes = 0;
    {
      TempDir probe;
      const fs::path other = probe / "conf" / "aliases.conf";
      if (!fresh) {
        fs::create_directories(other.parent_path());
        writeFile(other, before);
      }
      ScopedEnv probeEnv("PTGSZLAH_ALIASES", fileio::utf8(other));
      fileio::ScopedFault counting(fileio::FaultPlan{});
      rememberAlias("/new");
      writes = fileio::operations();
    }
    // The count must cover at least the temporary file, the write, the sync and the rename, plus
    // creating the folder when no file exists yet.
    ASSERT_GE(writes, fresh ? 5u : 4u);  // folder, temporary file, write, sync, close, rename
    for (uint64_t k = 1; k <= writes; ++k) {
      SCOPED_TRACE("failing operation " + std::to_string(k));
      {
        // Fails the k-th file operation, of any kind, with ENOSPC, so every step from first to
        // last fails once across the loop.
        fileio::ScopedFault fault(fileio::FaultPlan{k, fileio::kAllOps, ENOSPC});
        try {
          rememberAlias("/new");
          ADD_FAILURE() << "a failed write was not reported";
        } catch (const TableError& e) {
          const std::string text = e.what();
          EXPECT_NE(text.find(fileio::utf8(file)), std::string::npos) << text;
          // The error carries the system's reason for ENOSPC.
          EXPECT_NE(text.find(std::strerror(ENOSPC)), std::string::npos) << text;
          // Only the sync of the folder comes after the new file is in
          // place; the error then says that it was written.
          if (text.find(" was written, but ") != std::string::npos) {
            EXPECT_EQ(k, writes) << text;
            EXPECT_EQ(fileio::firstFailure()->op, fileio::kSync);
            EXPECT_EQ(readFile(file), fresh ? "szervizdb = /new\n" : "# mine\r\nszervizdb = /new\r\nother = /x\r\n");
            if (fresh)
              fs::remove_all(file.parent_path());
            else
              writeFile(file, before);
            continue;
          }
        }
        // Exactly one operation failed: the ones after it were not failed as well.
        EXPECT_EQ(fileio::failures(), 1u);
      }
      // A fresh run must leave no alias file, and at most an empty folder, which is removed so
      // that the next k starts from nothing.
      if (fresh) {
        EXPECT_FALSE(fs::exists(file));
        if (fs::exists(file.parent_path())) {
          EXPECT_TRUE(filesIn(file.parent_path()).empty());
        }
        fs::remove_all(file.parent_path());  // each run starts from nothing
      } else {
        EXPECT_EQ(readFile(file), before);
        EXPECT_EQ(filesIn(file.parent_path()), std::vector<std::string>{"aliases.conf"});
      }
    }
    // With no fault planned, the same call succeeds and the alias resolves to the new folder.
    rememberAlias("/new");
    EXPECT_EQ(resolveAlias(), fs::path("/new"));
  }
}

// ------------------------------------------------------- settings records

std::vector<FieldDef> settingsLayout() {
  // R_KERULET is never filled by writeSettings, and UGYINTEZO is not in the layout at all, so the
  // tests can read a blank column and a missing one.
  return {{"SORSZAM", 'N', 4, 0, 0},   {"TULAJDONOS", 'C', 80, 0, 0}, {"ADOSZAM", 'C', 13, 0, 0},
          {"VAROS", 'C', 20, 0, 0},    {"R_KERULET", 'C', 8, 0, 0},   {"MODOSITVA", 'D', 8, 0, 0}};
}

// Three records with non-ASCII texts; record 2 is then deleted, so the live records are physical
// records 1 and 3.
fs::path writeSettings(const TempDir& dir, const std::string& name) {
  const fs::path file = dir / name;
  createTable(file, settingsLayout());
  DbfTable t;
  t.open(file);
  const char* owners[] = {"Kovács & Társa Kft.", "Törölt rekord", "Szűcs Ödönné"};
  const char* towns[] = {"Győr", "Pécs", "Székesfehérvár"};
  for (int i = 0; i < 3; ++i) {
    t.append();
    t.setNumber("SORSZAM", Decimal::fromInt(i + 1));
    t.setString("TULAJDONOS", owners[i]);
    t.setString("VAROS", towns[i]);
    t.setDate("MODOSITVA", Date::fromYmd(2016, 3, 3));
    t.post();
  }
  t.moveTo(2);
  t.deleteRecord();
  return file;
}

TEST(Settings, ReadRecordGivesTheNthLiveRecordsTexts) {
  TempDir dir;
  writeSettings(dir, "SYSTEM_PENZATV.dbf");
  // The number counts live records from 1, so 2 gives physical record 3 and 3 gives an empty
  // result.
  const auto first = readRecord(dir.path(), tablefile::kSystemPenzatv, "Tsystem_penzatv", 1);
  EXPECT_EQ(first.get("TULAJDONOS"), "Kovács & Társa Kft.");
  EXPECT_EQ(first.get("varos"), "Győr") << "column names without regard to case";
  EXPECT_EQ(first.get("R_KERULET"), "") << "a blank column";
  EXPECT_EQ(first.get("UGYINTEZO"), "") << "a column the table lacks";
  const auto second = readRecord(dir.path(), tablefile::kSystemPenzatv, "Tsystem_penzatv", 2);
  EXPECT_EQ(second.get("TULAJDONOS"), "Szűcs Ödönné") << "the deleted record is skipped";
  EXPECT_EQ(second.get("VAROS"), "Székesfehérvár");
  EXPECT_TRUE(readRecord(dir.path(), tablefile::kSystemPenzatv, "Tsystem_penzatv", 3).empty());
}

TEST(Settings, ReadRecordOfAnEmptyOrMissingTable) {
  TempDir dir;
  // An empty table gives an empty record, not an error; the missing table gives an error that
  // starts with the component name passed in and names its file.
  createTable(dir / "System.DBF", settingsLayout());
  EXPECT_TRUE(readRecord(dir.path(), tablefile::kSystem, "tsystem", 1).empty());
  try {
    readRecord(dir.path(), tablefile::kSystemPtgszla, "Tsystem_ptgszla", 1);
    FAIL() << "read a table that does not exist";
  } catch (const TableError& e) {
    const std::string text = e.what();
    // rfind at position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(text.rfind("Tsystem_ptgszla: ", 0), 0u) << text;
    EXPECT_NE(text.find("System_ptgszla.DBF"), std::string::npos) << text;
  }
}

TEST(Settings, ReadRecordLeavesTheTableAsItWas) {
  TempDir dir;
  const fs::path file = writeSettings(dir, "System.DBF");
  const std::string before = readFile(file);
  (void)readRecord(dir.path(), tablefile::kSystem, "tsystem", 1);
  EXPECT_EQ(readFile(file), before);
}

TEST(Settings, CurrentValuesOfTheCurrentRecord) {
  TempDir dir;
  const fs::path file = writeSettings(dir, "System.DBF");
  DbfTable t;
  t.open(file);
  t.last();
  const FieldValues v = currentValues(t);
  EXPECT_EQ(v.get("TULAJDONOS"), "Szűcs Ödönné");
  // A filter that rejects every record leaves no current record, and currentValues then gives an
  // empty result rather than throwing.
  t.setFilter([](const DbfTable&) { return false; });
  EXPECT_TRUE(currentValues(t).empty()) << "no current record: an empty record";
}

// -------------------------------------------------------------- the work table

TEST(WorkTable, LayoutInDeclaredOrder) {
  struct Column {
    const char* name;
    char type;
    int length;
  };
  // A length of 0 skips the length check for ARFOLYAM, whose size is checked separately below.
  const Column expected[] = {
      {"KOD", 'C', 10},        {"AVKOD", 'C', 5},   {"BIZSZAM", 'C', 10},   {"AFA_ERTEK", 'N', 20},
      {"SZAMLFT", 'N', 20},    {"DATUM", 'D', 8},   {"DEVIZAKOD", 'C', 5},  {"ARFOLYAM", 'N', 0},
      {"KOD_HOSSZU", 'C', 25}, {"STORNO", 'C', 25}, {"AVNEV", 'C', 30},     {"AVCIM", 'C', 25},
      {"AVIRSZAM", 'C', 4},    {"R_VAROS", 'C', 45}, {"DATUMKOD", 'C', 25},
  };
  const std::vector<FieldDef> layout = workTableLayout();
  ASSERT_EQ(layout.size(), std::size(expected));
  for (size_t i = 0; i < layout.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(layout[i].name, expected[i].name);
    EXPECT_EQ(layout[i].type, expected[i].type);
    if (expected[i].length) {
      EXPECT_EQ(layout[i].length, expected[i].length);
    }
    EXPECT_EQ(workColumns()[i], expected[i].name);
  }
  EXPECT_EQ(layout[3].decimals, 6);
  EXPECT_EQ(layout[4].decimals, 6);
  // The rate keeps the source's N(12,4) values exactly.
  EXPECT_GE(layout[7].decimals, 4);
  // A value from N(12,4) has 12 - 4 - 1 = 7 digits before the point, so the work column must allow
  // at least 7 as well as 4 decimals.
  EXPECT_GE(layout[7].length - layout[7].decimals - 1, 7);
}

TEST(WorkTable, ColumnListsOfTheHostTables) {
  EXPECT_EQ(customerColumns(), (std::vector<std::string>{"KOD", "NEV1", "IRSZAM", "VAROS", "CIM"}));
  EXPECT_EQ(sourceInvoiceColumns(),
            (std::vector<std::string>{"KOD", "AVKOD", "DATUM", "DEVIZAKOD", "ARFOLYAM", "KOD_HOSSZU", "STORNO",
                                      "AFA_ERTEK", "SZAMLFT", "FIZMOD"}));
  EXPECT_EQ(settingsColumns(),
            (std::vector<std::string>{"TULAJDONOS", "TULAJDON1", "ADOSZAM", "IRSZAM", "VAROS", "R_KERULET",
                                      "R_CIMNEV", "R_JELLEG", "R_HAZSZAM", "R_EPULET", "R_LEPCSOHA", "R_SZINT",
                                      "R_AJTO", "UGYINTEZO", "TELEFON"}));
}

TEST(WorkTable, OpenWorkTableCreatesAMissingTableAndHoldsItExclusively) {
  TempDir dir;
  {
    DbfTable t = openWorkTable(dir.path());
    ASSERT_TRUE(t.isOpen());
    EXPECT_EQ(t.file(), dir / "bizfej_work.DBF");
    EXPECT_EQ(t.component(), "tbizfej");
    EXPECT_TRUE(t.eof());
    ASSERT_EQ(t.fields().size(), workTableLayout().size());
    for (size_t i = 0; i < t.fields().size(); ++i) {
      EXPECT_EQ(t.fields()[i].name, workTableLayout()[i].name);
      EXPECT_EQ(t.fields()[i].length, workTableLayout()[i].length);
      EXPECT_EQ(t.fields()[i].decimals, workTableLayout()[i].decimals);
    }
    DbfTable second;
    // While t is open, a second open of the same file must fail.
    EXPECT_THROW(second.open(dir / "bizfej_work.DBF"), TableError) << "held exclusively";
    t.append();
    t.setString("KOD", "12345");
    t.post();
  }
  // The end of the block above closed t, so the file can now be read and opened again.
  const std::string bytes = readFile(dir / "bizfej_work.DBF");
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0x22);

  DbfTable again = openWorkTable(dir.path());
  // The one record posted above is still there, which shows the existing table was opened and not
  // replaced.
  EXPECT_EQ(again.liveCount(), 1u) << "an existing work table is opened, not created anew";
  EXPECT_EQ(again.getString("KOD"), "12345");
}

TEST(WorkTable, AnExistingWorkTableInAnotherLetterCaseIsUsed) {
  TempDir dir;
  // The table already exists under an upper-case name, which openWorkTable must find and use
  // instead of creating bizfej_work.DBF beside it.
  createTable(dir / "BIZFEJ_WORK.dbf", workTableLayout());
  DbfTable t = openWorkTable(dir.path());
  EXPECT_EQ(t.file(), dir / "BIZFEJ_WORK.dbf");
  // No second table beside it (by the names the folder holds: Windows finds
  // any letter case of a name).
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(std::count(names.begin(), names.end(), "BIZFEJ_WORK.dbf"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "bizfej_work.DBF"), 0);
}

TEST(WorkTable, AWorkTableWithoutAColumnIsRefused) {
  TempDir dir;
  std::vector<FieldDef> old = workTableLayout();
  // The last column of the layout is DATUMKOD.
  old.pop_back();  // no DATUMKOD
  createTable(dir / "bizfej_work.DBF", old);
  try {
    openWorkTable(dir.path());
    FAIL() << "opened a work table without DATUMKOD";
  } catch (const TableError& e) {
    const std::string text = e.what();
    // The refusal starts with the component name and names both the missing column and the file.
    EXPECT_EQ(text.rfind("tbizfej: ", 0), 0u) << text;
    EXPECT_NE(text.find("DATUMKOD"), std::string::npos) << text;
    EXPECT_NE(text.find("bizfej_work.DBF"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace ptg
