// The catalogue of the program's messages: every entry has both texts with
// the same numbered arguments and no English left in the Hungarian one; a
// message renders whole in one language, the messages it embeds and the
// operating system's reason included; real failures of the core carry the
// English what() and give the Hungarian text.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "data/cp852.h"
#include "data/dbf.h"
#include "data/errors.h"
#include "data/messages.h"
#include "data/tables.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;

// English words that a Hungarian text never holds (as whole words, in any
// letter case).
const std::regex kEnglish(
    R"(\b(the|an|table|folder|file|cannot|can|does|not|are|was|no|of|to|in|and|or|with|has|have|record|column|)"
    R"(value|invoice|write|read|open|error|key|keys|disk|name|line|this|try|again|there|which|its|it)\b)",
    std::regex::icase);

// Copies the view into a std::string because std::smatch must search a string that outlives the
// match; it returns the first English word found, or an empty string, so a failing check prints
// the offending word.
std::string englishWordIn(std::string_view hungarian) {
  const std::string text(hungarian);
  std::smatch m;
  return std::regex_search(text, m, kEnglish) ? m.str() : std::string();
}

// Each catalogue entry becomes its own test case, named after the entry by the generator below.
class CatalogueEntry : public ::testing::TestWithParam<MessageEntry> {};

TEST_P(CatalogueEntry, HasBothTextsWithTheSameArgumentsAndNoEnglishInTheHungarian) {
  const MessageEntry& e = GetParam();
  EXPECT_FALSE(e.english.empty());
  EXPECT_FALSE(e.hungarian.empty());
  // Equal argument lists catch a placeholder that only one language uses.
  EXPECT_EQ(templateArguments(e.english), templateArguments(e.hungarian))
      << e.english << "\n" << e.hungarian;
  // The arguments are 1..n, none left out.
  const std::vector<int> args = templateArguments(e.english);
  // templateArguments gives the numbers sorted with repeats removed, so a gap shows up here: {1,
  // 3} fails at index 1, where 2 is expected.
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(args[i], static_cast<int>(i) + 1) << e.english;
  // A prescribed text must match the English exactly; every other Hungarian text is checked for
  // English words instead.
  if (e.prescribed) {
    EXPECT_EQ(e.english, e.hungarian) << "a prescribed text is the same in both languages";
  } else {
    EXPECT_EQ(englishWordIn(e.hungarian), "") << e.hungarian;
  }
}

// Entry names become test names, which must be unique; the next test checks that no two entries
// share one.
INSTANTIATE_TEST_SUITE_P(Messages, CatalogueEntry, ::testing::ValuesIn(messageCatalogue().begin(), messageCatalogue().end()),
                         [](const ::testing::TestParamInfo<MessageEntry>& info) { return std::string(info.param.name); });

TEST(Catalogue, ListsEveryIdOnceInOrderWithDistinctNames) {
  const auto all = messageCatalogue();
  // Index i holding the entry with id i, and messageEntry returning that very object (compared by
  // address), means a lookup by id needs no search.
  ASSERT_EQ(all.size(), static_cast<size_t>(MsgId::kCount));
  std::set<std::string_view> names;
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(all[i].id), i);
    EXPECT_TRUE(names.insert(all[i].name).second) << all[i].name;
    EXPECT_EQ(&messageEntry(all[i].id), &all[i]);
  }
}

// Exactly seven entries may be prescribed: the six I/O texts and the date error; any other entry
// marked so fails.
TEST(Catalogue, TheOnlyPrescribedTextsAreTheIoTableAndTheDateError) {
  std::set<MsgId> prescribed;
  for (const MessageEntry& e : messageCatalogue())
    if (e.prescribed) prescribed.insert(e.id);
  const std::set<MsgId> expected = {MsgId::IoFileNotFound, MsgId::IoInvalidFilename, MsgId::IoTooManyFiles,
                                    MsgId::IoAccessDenied, MsgId::IoDiskFull,        MsgId::IoErrorNumber,
                                    MsgId::DateNotValid};
  EXPECT_EQ(prescribed, expected);
}

TEST(OsErrors, HaveHungarianTextsWithoutEnglish) {
  // Each text must differ from std::strerror, so the system's English reason is never passed
  // through as if it were Hungarian.
  ASSERT_GE(osErrorsWithText().size(), 20u);
  for (const int err : osErrorsWithText()) {
    const std::string hu = hungarianOsError(err);
    EXPECT_FALSE(hu.empty()) << err;
    EXPECT_NE(hu, std::strerror(err)) << err;
    EXPECT_EQ(englishWordIn(hu), "") << err << ": " << hu;
  }
  // One the catalogue does not know is still Hungarian, with its number.
  EXPECT_EQ(hungarianOsError(9999), "rendszerhiba (9999. számú)");
}

TEST(Rendering, FillsNumberedArgumentsAnyNumberOfTimes) {
  // Placeholders are 1-based positions into the argument list, so "{2}" picks "b" each of the two
  // times it appears.
  EXPECT_EQ(fillTemplate("{2} és {1}, megint {2}", {"a", "b"}), "b és a, megint b");
  // Neither "{x}" nor "{0}" is an argument, since numbering starts at 1, and both are left as
  // written.
  EXPECT_EQ(fillTemplate("{1} {x} {0}", {"a"}), "a {x} {0}");
  EXPECT_EQ(templateArguments("{3} {1} {1}"), (std::vector<int>{1, 3}));
}

TEST(Rendering, AnEmbeddedMessageAndTheSystemsReasonAreRenderedInTheSameLanguage) {
  // "tsystem: ..." around a message that embeds another and an errno.
  const Message inner(MsgId::OutFolderMissing, {"/x/y"});
  // withComponent puts "tsystem: " in front; the English text takes the reason from std::strerror,
  // while the Hungarian text takes it from the catalogue's own Hungarian wording.
  const Message m = Message::withComponent("tsystem", Message(MsgId::IoDetail, {inner, OsError{ENOENT}}));
  EXPECT_EQ(m.english(), std::string("tsystem: The folder /x/y does not exist: ") + std::strerror(ENOENT));
  EXPECT_EQ(m.hungarian(), "tsystem: A(z) /x/y mappa nem létezik: nincs ilyen fájl vagy mappa");
  // The embedded message stays a message, not an English text.
  const MessageArg& embedded = m.withoutComponent().args()[0];
  ASSERT_EQ(embedded.kind(), MessageArg::Kind::Nested);
  EXPECT_EQ(embedded.nested()->id(), MsgId::OutFolderMissing);
}

TEST(Rendering, AClauseReadsOnInsideASentenceInBothLanguages) {
  // A clause reads on inside the sentence: the Hungarian text of the embedded message starts lower
  // case ("a(z)" where it reads "A(z)" on its own) and drops its final period.
  const Message refusal(MsgId::TableRecordNotWritten,
                        {"t.dbf", Message(MsgId::TableRefusedColumn,
                                          {"NEV", MessageArg::clause(Message(MsgId::EncodingNoCharacter, {"U+20AC '€'"}))})});
  EXPECT_EQ(refusal.english(),
            "The record was not written to t.dbf: the value of column NEV was refused (U+20AC '€' has no character in "
            "code page 852). Nothing was written.");
  EXPECT_EQ(refusal.hungarian(),
            "A rekord nem került be a(z) t.dbf táblába: a(z) NEV oszlop értékét a tábla nem fogadta el (a(z) U+20AC '€' "
            "karakter nem szerepel a 852-es kódlapon, ezért nem kerülhet a táblába: írja be más karakterrel). A "
            "táblába semmi sem íródott.");
}

// ----------------------------------------------------------- real failures

struct Failure {
  const char* name;
  // Expected to throw; the loop reports the case when it returns normally.
  std::function<void(const fs::path& folder)> run;
  std::string english;    // what() holds this
  std::string hungarian;  // the Hungarian text holds this
};

TEST(RealFailures, CarryTheEnglishWhatAndGiveTheHungarianText) {
  const test::TempDir dir;
  const fs::path folder = dir.path();
  // The full path of the missing table, as it appears in both expected texts.
  const std::string missing = (folder / "System.DBF").string();
  const std::vector<Failure> cases = {
      {"missing table",
       [](const fs::path& f) {
         TableOptions o;
         o.component = "tsystem";
         DbfTable t;
         t.open(f / "System.DBF", o);
       },
       "tsystem: The table " + missing + " does not exist.",
       "tsystem: A(z) " + missing + " tábla nem létezik. Ellenőrizze, hogy jó-e az adatbázis mappája."},
      {"missing database folder",
       [](const fs::path& f) {
         TableOptions o;
         o.component = "tsystem";
         DbfTable t;
         t.open(f / "nincs" / "System.DBF", o);
       },
       "tsystem: The database folder " + (folder / "nincs").string() +
           " does not exist; the table System.DBF cannot be opened.",
       "tsystem: Az adatbázis " + (folder / "nincs").string() +
           " mappája nem létezik, ezért a(z) System.DBF tábla nem nyitható meg. Válassza ki az adatbázis mappáját."},
      {"text code page 852 cannot hold", [](const fs::path&) { cp852::fromUtf8("Kiss €va"); },
       "U+20AC '€' has no character in code page 852",
       "A(z) U+20AC '€' karakter nem szerepel a 852-es kódlapon, ezért nem kerülhet a táblába: írja be más "
       "karakterrel"},
  };
  // SCOPED_TRACE names the failing case, because all three run in one test.
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run(folder);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      // what(), the English text and the Hungarian text all come from the same caught exception.
      EXPECT_EQ(e.what(), c.english);
      EXPECT_EQ(localText(e, Language::English), c.english);
      EXPECT_EQ(localText(e, Language::Hungarian), c.hungarian);
    }
  }
}

// An exception the catalogue did not make has no Hungarian text, so its what() is used for both
// languages.
TEST(RealFailures, AnErrorFromOutsideTheCatalogueKeepsItsText) {
  const std::runtime_error foreign("something else");
  EXPECT_EQ(localText(foreign, Language::Hungarian), "something else");
  EXPECT_EQ(messageOf(foreign).english(), "something else");
}

}  // namespace
}  // namespace ptg
