// The value encodings of the document, the line writer and the document file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "export/alap.h"
#include "export/document.h"
#include "export/output.h"
#include "test_support.h"

namespace ptg {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// clang-format off
TEST(document_encoding, vezeto_nullak_pads_to_width) {
  struct Case { int32_t n; int32_t width; const char* expected; };
  const Case cases[] = {
      {1,     4, "0001"},
      {30,    4, "0030"},
      {0,     4, "0000"},
      {9999,  4, "9999"},
      {10000, 4, "10000"},
      {12345, 4, "12345"},
      {7,     0, "7"},
      {7,     1, "7"},
      {7,     2, "07"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vezeto_nullak(c.n, c.width), c.expected) << c.n << " at width " << c.width;
}

TEST(document_encoding, datumvagas_takes_pieces_that_never_fail) {
  struct Case { const char* text; const char* expected; };
  const Case cases[] = {
      {"2016.01.05",  "20160105"},
      {"1899.12.30",  "18991230"},
      {"2016.01.31.", "20160131"},   // the trailing "." lies beyond character 10
      {"2016.1.5",    "20161."},     // no test of the form: pieces 6-7 and 9-10 as they fall
      {"2016.01.0",   "2016010"},
      {"2016.01",     "201601"},
      {"2016.",       "2016"},
      {"201",         "201"},
      {"",            ""},
  };
  for (const Case& c : cases) EXPECT_EQ(datumvagas(c.text), c.expected) << '"' << c.text << '"';
}

TEST(document_encoding, xml_value_escapes_markup_and_blanks_controls) {
  struct Case { std::string value; std::string expected; };
  const Case cases[] = {
      {"Kovács & Társa Kft.",  "Kovács &amp; Társa Kft."},
      {"a&&b",                 "a&amp;&amp;b"},
      {"&amp;",                "&amp;amp;"},       // an existing reference is escaped again
      {"<Bt>",                 "&lt;Bt&gt;"},
      {"\"idéző\" 'jel'",      "\"idéző\" 'jel'"}, // quotes need no reference in element text
      {"tab\there",            "tab\there"},
      {"cr\rlf\nnul",          "cr lf nul"},
      {std::string("a\0b", 3), "a b"},
      {"\x01\x1f\x20",         "   "},
      {"Győr Lépcsőház",       "Győr Lépcsőház"},  // UTF-8 passes through
      {"",                     ""},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlValue(c.value), c.expected) << c.value;
}
// clang-format on

TEST(document_writer, lines_elements_and_fields_end_with_crlf) {
  StringSink sink;
  DocumentWriter w(sink);
  w.line("<mezok>");
  w.element("nev", "Kovács & Társa ");
  w.element("adoszam", "");
  w.field("0A0001C001A", "12345678-2-08");
  w.field("0A0001C005A", "");
  w.field("0B0001C0001DA", "<Bt>\r\n\tx");
  w.line("</mezok>");
  EXPECT_EQ(sink.text, "") << "nothing reaches the sink before flush() while the buffer is small";
  w.flush();
  EXPECT_EQ(sink.text,
            "<mezok>\r\n"
            "<nev>Kovács &amp; Társa </nev>\r\n"
            "<adoszam></adoszam>\r\n"
            "<mezo eazon=\"0A0001C001A\">12345678-2-08</mezo>\r\n"
            "<mezo eazon=\"0A0001C005A\"></mezo>\r\n"
            "<mezo eazon=\"0B0001C0001DA\">&lt;Bt&gt;  \tx</mezo>\r\n"
            "</mezok>\r\n");
}

// A sink that records the size of every write.
class RecordingSink : public ByteSink {
 public:
  void write(const char* data, size_t size) override {
    text.append(data, size);
    writes.push_back(size);
  }
  std::string text;
  std::vector<size_t> writes;
};

TEST(document_writer, hands_large_documents_to_the_sink_in_pieces) {
  RecordingSink sink;
  std::string expected;
  {
    DocumentWriter w(sink);
    for (int i = 0; i < 40000; ++i) {
      std::string id = "0B" + vezeto_nullak(i, 4) + "C0001GA";
      w.field(id, std::to_string(i * 7));
      expected += "<mezo eazon=\"" + id + "\">" + std::to_string(i * 7) + "</mezo>\r\n";
    }
    ASSERT_GT(expected.size(), size_t{1} << 20);
    // The writer does not hold a million lines in memory: most bytes went out
    // already, in pieces of about 256 KiB, each ending with a whole line.
    EXPECT_GE(sink.text.size(), expected.size() - 300 * 1024);
    for (size_t n : sink.writes) {
      EXPECT_GE(n, size_t{256} * 1024);
      EXPECT_LT(n, size_t{256} * 1024 + 100);
    }
    EXPECT_EQ(sink.text, expected.substr(0, sink.text.size()));
    EXPECT_TRUE(sink.text.ends_with("</mezo>\r\n"));
    w.flush();
    EXPECT_EQ(sink.text, expected);
    w.line("</mezok>");
  }
  // Destroyed without flush(): the unfinished tail never reaches the sink.
  EXPECT_EQ(sink.text, expected);
}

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

TEST(document_writer, sink_error_propagates) {
  FailingSink sink(10);
  DocumentWriter w(sink);
  w.line("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
  try {
    w.flush();
    FAIL() << "the sink's error was swallowed";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), 112);
    EXPECT_STREQ(e.what(), "I/O error 112");
  }
}

// clang-format off
TEST(io_error, texts_by_number_and_by_errno) {
  struct Case { int code; const char* text; };
  const Case byNumber[] = {
      {2,   "File not found"},
      {3,   "Invalid filename"},
      {4,   "Too many open files"},
      {5,   "File access denied"},
      {101, "Disk full"},
      {112, "I/O error 112"},
      {29,  "I/O error 29"},
      {0,   "I/O error 0"},
  };
  for (const Case& c : byNumber) {
    EXPECT_EQ(ioErrorText(c.code), c.text);
    IoError e(c.code);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_STREQ(e.what(), c.text);
  }
  struct ErrnoCase { int err; const char* text; };
  const ErrnoCase byErrno[] = {
      {ENOENT,       "Invalid filename"},   // a missing folder
      {ENOTDIR,      "Invalid filename"},
      {ENAMETOOLONG, "Invalid filename"},
      {EACCES,       "File access denied"},
      {EPERM,        "File access denied"},
      {EROFS,        "File access denied"},
      {EISDIR,       "File access denied"},
      {ENOSPC,       "I/O error 112"},      // a full disk is not "Disk full"
#ifdef EDQUOT
      {EDQUOT,       "I/O error 112"},
#endif
      {EMFILE,       "Too many open files"},
      {ENFILE,       "Too many open files"},
      {EIO,          "I/O error 29"},
  };
  for (const ErrnoCase& c : byErrno) EXPECT_EQ(ioErrorText(ioCodeFromErrno(c.err)), c.text) << c.err;
  EXPECT_EQ(ioCodeFromErrno(EBADF), 1000 + EBADF);
}
// clang-format on

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(output_file, commit_replaces_the_existing_document) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  test::writeFile(target, "old document\r\n");
  OutputFile out;
  out.open(target);
  const std::string temp = out.temporaryPath().filename().string();
  EXPECT_TRUE(temp.starts_with(".ptgszlah.xml.tmp")) << temp;
  EXPECT_EQ(out.temporaryPath().parent_path(), dir.path());
  out.write("new ", 4);
  out.write("document\r\n", 10);
  EXPECT_EQ(test::readFile(target), "old document\r\n") << "the target changes only at commit";
  out.commit();
  EXPECT_EQ(test::readFile(target), "new document\r\n");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ptgszlah.xml"});
}

TEST(output_file, large_writes_arrive_whole_and_in_order) {
  TempDir dir;
  const fs::path target = dir / "big.xml";
  std::string expected;
  OutputFile out;
  out.open(target);
  // Pieces below, across and far beyond the 1 MiB buffer.
  const size_t sizes[] = {1, 700000, 400000, 3 << 20, 5, (1 << 20) - 1, 1 << 20, 17};
  char c = 'a';
  for (size_t n : sizes) {
    std::string piece(n, c);
    c = static_cast<char>(c == 'z' ? 'a' : c + 1);
    piece.back() = '\n';
    out.write(piece.data(), piece.size());
    expected += piece;
  }
  out.commit();
  EXPECT_TRUE(test::readFile(target) == expected) << "the file differs from the bytes written";
  EXPECT_EQ(fs::file_size(target), expected.size());
}

TEST(output_file, new_file_gets_ordinary_mode_and_replacement_keeps_mode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX mode: a new document takes the folder's permissions";
#else
  TempDir dir;
  const mode_t saved = ::umask(022);
  const fs::path fresh = dir / "fresh.xml";
  const fs::path kept = dir / "kept.xml";
  test::writeFile(kept, "old");
  ::chmod(kept.c_str(), 0600);
  for (const fs::path& p : {fresh, kept}) {
    OutputFile out;
    out.open(p);
    out.write("x", 1);
    out.commit();
  }
  ::umask(saved);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
#endif
}

TEST(output_file, abandoned_document_leaves_the_old_one_untouched) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  const std::string old = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\nold\r\n";
  test::writeFile(target, old);
  {
    OutputFile out;
    out.open(target);
    std::string big(3 << 20, 'x');  // beyond the buffer, so the temporary file has bytes
    out.write(big.data(), big.size());
    EXPECT_TRUE(fs::exists(out.temporaryPath()));
  }  // destroyed without commit
  EXPECT_EQ(test::readFile(target), old);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ptgszlah.xml"});

  OutputFile out;
  out.open(target);
  out.write("x", 1);
  out.abandon();
  EXPECT_EQ(test::readFile(target), old);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ptgszlah.xml"});
}

TEST(output_file, open_fails_when_the_folder_leads_nowhere) {
  TempDir dir;
  test::writeFile(dir / "plainfile", "not a folder");
  const fs::path targets[] = {
      dir / "missing" / "ptgszlah.xml",    // parent folder does not exist
      dir / "plainfile" / "ptgszlah.xml",  // "folder" is a regular file
  };
  for (const fs::path& target : targets) {
    OutputFile out;
    try {
      out.open(target);
      FAIL() << "opened " << target;
    } catch (const IoError& e) {
      EXPECT_EQ(e.code(), 3) << target;
      EXPECT_STREQ(e.what(), "Invalid filename");
    }
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"plainfile"});
  EXPECT_EQ(test::readFile(dir / "plainfile"), "not a folder");
}

TEST(output_file, commit_over_a_folder_is_access_denied) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  fs::create_directory(target);
  test::writeFile(target / "inside.txt", "keep");
  OutputFile out;
  out.open(target);
  out.write("doc\r\n", 5);
  try {
    out.commit();
    FAIL() << "a folder was replaced by the document";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_STREQ(e.what(), "File access denied");
  }
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(test::readFile(target / "inside.txt"), "keep");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ptgszlah.xml"}) << "temporary file left";
}

TEST(output_file, read_only_folder_is_access_denied) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only attribute does not stop writes into it on Windows";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
#endif
  TempDir dir;
  const fs::path folder = dir / "ro";
  fs::create_directory(folder);
  test::writeFile(folder / "ptgszlah.xml", "old");
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  OutputFile out;
  try {
    out.open(folder / "ptgszlah.xml");
    FAIL() << "wrote into a read-only folder";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_STREQ(e.what(), "File access denied");
  }
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(test::readFile(folder / "ptgszlah.xml"), "old");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"ptgszlah.xml"});
}

}  // namespace
}  // namespace ptg
