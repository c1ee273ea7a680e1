// The value encodings of the document, the line writer and the document file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/decimal.h"
#include "data/file_io.h"
#include "data/interrupt.h"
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

TEST(document_writer, an_escaped_value_is_written_as_it_is) {
  StringSink sink;
  DocumentWriter w(sink);
  const std::string made = xmlValue("Kovács & <Társa>");
  w.escapedField("0B0001C0001DA", made);
  w.field("0B0001C0001EA", made);  // a plain field escapes it once more
  w.flush();
  EXPECT_EQ(sink.text,
            "<mezo eazon=\"0B0001C0001DA\">Kovács &amp; &lt;Társa&gt;</mezo>\r\n"
            "<mezo eazon=\"0B0001C0001EA\">Kovács &amp;amp; &amp;lt;Társa&amp;gt;</mezo>\r\n");
}

// Values longer than the writer's buffer, each byte of them escaped or not,
// come out whole after lines that were buffered before them.
TEST(document_writer, values_longer_than_the_buffer) {
  StringSink sink;
  std::string expected;
  {
    DocumentWriter w(sink);
    for (int i = 0; i < 3000; ++i) {
      w.field("0A0001C001A", "x");
      expected += "<mezo eazon=\"0A0001C001A\">x</mezo>\r\n";
    }
    for (size_t size : {size_t{300} << 10, size_t{2} << 20}) {
      std::string value, escaped;
      for (size_t i = 0; i < size; ++i) {
        const char c = "ab&<\x01 >"[i % 7];
        value += c;
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '\x01' ? " " : std::string(1, c);
      }
      w.field("0B0001C0001DA", value);
      expected += "<mezo eazon=\"0B0001C0001DA\">" + escaped + "</mezo>\r\n";
      w.element("nev", value);
      expected += "<nev>" + escaped + "</nev>\r\n";
      w.escapedField("0B0001C0001EA", escaped);
      expected += "<mezo eazon=\"0B0001C0001EA\">" + escaped + "</mezo>\r\n";
      w.line(value);
      expected += value + "\r\n";
    }
    w.flush();
  }
  EXPECT_EQ(sink.text.size(), expected.size());
  EXPECT_TRUE(sink.text == expected);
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

// An IoError whose first sentence is the I/O table's text for `code`,
// followed by a detail that names `path` (and the reason, when given).
void expectIoError(const IoError& e, int code, const std::string& path, const std::string& reason = "") {
  const std::string text = e.what();
  EXPECT_EQ(e.code(), code) << text;
  EXPECT_TRUE(text.starts_with(ioErrorText(code) + ". ")) << text;
  EXPECT_NE(text.find(path), std::string::npos) << "the message does not name " << path << ": " << text;
  if (!reason.empty()) {
    EXPECT_NE(text.find(reason), std::string::npos) << text;
  }
}

TEST(output_file, open_fails_when_the_folder_leads_nowhere) {
  TempDir dir;
  test::writeFile(dir / "plainfile", "not a folder");
  struct Case {
    fs::path target;
    fs::path named;       // what the message must name
    const char* says;     // and what it must say about it
  };
  const Case cases[] = {
      {dir / "missing" / "ptgszlah.xml", dir / "missing", "does not exist: No such file or directory"},
      {dir / "plainfile" / "ptgszlah.xml", dir / "plainfile", "is not a folder: Not a directory"},
  };
  for (const Case& c : cases) {
    OutputFile out;
    try {
      out.open(c.target);
      FAIL() << "opened " << c.target;
    } catch (const IoError& e) {
      expectIoError(e, 3, c.named.string(), c.says);
    }
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"plainfile"});
  EXPECT_EQ(test::readFile(dir / "plainfile"), "not a folder");
}

#ifndef _WIN32
// Special files (FIFOs, devices, symbolic links), POSIX modes, flock and
// fork: POSIX only. On Windows the temporary document's open handle, which
// shares no deletion, keeps a second export from removing it.
// What a folder holds, each name with its kind, its mode and (for a file
// or a link) its contents or where it leads: a refused target leaves this as
// it was.
std::vector<std::string> stateOf(const fs::path& dir) {
  std::vector<std::string> state;
  for (const std::string& n : namesIn(dir)) {
    struct stat st {};
    ::lstat((dir / n).c_str(), &st);
    std::string what = n + " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) what += " " + test::readFile(dir / n);
    if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(dir / n).string();
    state.push_back(what);
  }
  return state;
}

// A target that may not be replaced, or a name that is no file name, is
// refused when the file is opened, before any long work; nothing in the
// folder changes (a link and the file it names stay, a device stays).
TEST(output_file, target_that_may_not_be_replaced_is_refused_at_open) {
  TempDir dir;
  const fs::path d = dir.path();
  fs::create_directory(d / "folder");
  test::writeFile(d / "folder" / "inside.txt", "keep");
  test::writeFile(d / "elsewhere.xml", "the file a link names");
  fs::create_symlink(d / "elsewhere.xml", d / "link.xml");
  fs::create_symlink(d / "nowhere.xml", d / "dangling.xml");
  ASSERT_EQ(::mkfifo((d / "fifo.xml").c_str(), 0644), 0);
  test::writeFile(d / "readonly.xml", "old document");
  ::chmod((d / "readonly.xml").c_str(), 0444);
  const bool device = ::mknod((d / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  struct Case {
    fs::path target;
    int code;
    std::string says;
  };
  std::vector<Case> cases = {
      {d / "folder", 5, "is a folder"},
      {d / "link.xml", 5, "is a symbolic link to " + (d / "elsewhere.xml").string()},
      {d / "dangling.xml", 5, "is a symbolic link"},
      {d / "fifo.xml", 5, "is a FIFO, not a regular file"},
      {d / "readonly.xml", 5, "is read-only"},
      {d / "", 3, "The file name is empty"},
      {d / ".", 3, "names a folder, not a file"},
      {d / "..", 3, "names a folder, not a file"},
  };
  if (device) cases.push_back({d / "null", 5, "is a character device, not a regular file"});
  const auto before = stateOf(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    OutputFile out;
    try {
      out.open(c.target);
      out.write("doc\r\n", 5);
      out.commit();
      ADD_FAILURE() << "the document was written";
    } catch (const IoError& e) {
      expectIoError(e, c.code, c.target.string(), c.says);
    }
    EXPECT_EQ(stateOf(d), before);
  }
  EXPECT_EQ(test::readFile(d / "folder" / "inside.txt"), "keep");
  if (!device) GTEST_SKIP() << "no character device could be made here (not root); the other cases ran";
}

// A folder or a link that takes the target's name while the document is
// written is not replaced either.
TEST(output_file, commit_refuses_a_folder_or_link_that_appeared_meanwhile) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  test::writeFile(dir / "other.xml", "other");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "folder");
    OutputFile out;
    out.open(target);
    out.write("doc\r\n", 5);
    if (link) {
      fs::create_symlink(dir / "other.xml", target);
    } else {
      fs::create_directory(target);
      test::writeFile(target / "inside.txt", "keep");
    }
    try {
      out.commit();
      ADD_FAILURE() << "the target was replaced by the document";
    } catch (const IoError& e) {
      expectIoError(e, 5, target.string());
    }
    if (link) {
      EXPECT_TRUE(fs::is_symlink(target));
      EXPECT_EQ(test::readFile(dir / "other.xml"), "other");
      fs::remove(target);
    } else {
      EXPECT_TRUE(fs::is_directory(target));
      EXPECT_EQ(test::readFile(target / "inside.txt"), "keep");
      fs::remove_all(target);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"other.xml"}) << "temporary file left";
  }
}

// The document is on the disk before it takes the target's name and the
// folder after: two syncs, in that order. A failure of the first leaves the
// old document; a failure of the second is reported, although the new
// document already has the name.
TEST(output_file, commit_syncs_the_document_and_then_the_folder) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  {
    test::writeFile(target, "old");
    OutputFile out;
    out.open(target);
    out.write("new", 3);
    fileio::ScopedFault counting(fileio::FaultPlan{0, fileio::kSync});
    out.commit();
    EXPECT_EQ(fileio::operations(), 2u);
    EXPECT_EQ(test::readFile(target), "new");
  }
  for (const uint64_t failing : {1u, 2u}) {
    SCOPED_TRACE("sync " + std::to_string(failing) + " fails");
    test::writeFile(target, "old");
    OutputFile out;
    out.open(target);
    out.write("new", 3);
    fileio::ScopedFault fault(fileio::FaultPlan{failing, fileio::kSync, EIO});
    try {
      out.commit();
      ADD_FAILURE() << "a failed sync was not reported";
    } catch (const IoError& e) {
      const auto failure = fileio::firstFailure();
      ASSERT_TRUE(failure);
      if (failing == 1) {
        EXPECT_EQ(fs::path(failure->path).parent_path(), dir.path());  // the temporary document
        expectIoError(e, 29, target.string(), "to the disk: Input/output error");
        EXPECT_EQ(test::readFile(target), "old");
      } else {
        EXPECT_EQ(fs::path(failure->path), dir.path());  // the folder
        expectIoError(e, 29, dir.path().string(), "was written, but the folder");
        EXPECT_EQ(test::readFile(target), "new");
      }
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ptgszlah.xml"});
  }
}

// A full disk says so.
TEST(output_file, full_disk_says_the_disk_is_full) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  OutputFile out;
  out.open(target);
  fileio::ScopedFault full(fileio::FaultPlan{1, fileio::kWrite, ENOSPC, true});
  try {
    out.write(std::string(3 << 20, 'x').data(), 3 << 20);
    out.commit();
    ADD_FAILURE() << "written on a full disk";
  } catch (const IoError& e) {
    expectIoError(e, 112, target.string(), "The disk is full. ");
  }
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// Temporary documents beside the target that no running export holds (left
// by an export that was killed) are removed when the next export of the
// same target opens its file; one that an export holds, other targets'
// files and look-alikes stay.
TEST(output_file, open_removes_stale_temporary_documents_of_the_same_target) {
  TempDir dir;
  const fs::path d = dir.path();
  for (const char* n : {".ptgszlah.xml.tmpAbC123", ".ptgszlah.xml.tmpzzzzzz", ".masik.xml.tmpAbC123",
                        ".ptgszlah.xml.tmpAbC1234", "ptgszlah.xml.tmpAbC123", ".ptgszlah.xml.tmpHeld01"})
    test::writeFile(d / n, "left");
  ASSERT_EQ(::mkfifo((d / ".ptgszlah.xml.tmpFifo01").c_str(), 0644), 0);
  // Held by a running export: locked through a description of its own.
  const int held = ::open((d / ".ptgszlah.xml.tmpHeld01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  OutputFile out;
  out.open(d / "ptgszlah.xml");
  out.write("doc", 3);
  out.commit();
  ::close(held);
  EXPECT_EQ(namesIn(d), (std::vector<std::string>{".masik.xml.tmpAbC123", ".ptgszlah.xml.tmpAbC1234",
                                                  ".ptgszlah.xml.tmpFifo01", ".ptgszlah.xml.tmpHeld01",
                                                  "ptgszlah.xml", "ptgszlah.xml.tmpAbC123"}));
}

// A real export process killed with SIGKILL while it writes: its temporary
// document stays (nothing can remove it at that moment) and is held by
// nobody; while the process lived, its lock kept the file from being taken
// for a stale one. The next open of the same target removes it.
TEST(output_file, temporary_document_of_a_killed_process_is_removed_by_the_next_open) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  test::writeFile(target, "old");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    OutputFile out;
    out.open(target);
    const std::string block(3 << 20, 'x');
    out.write(block.data(), block.size());
    const char c = 'r';
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  auto temporaries = [&] {
    std::vector<std::string> t;
    for (const std::string& n : namesIn(dir.path()))
      if (n.starts_with(".ptgszlah.xml.tmp")) t.push_back(n);
    return t;
  };
  ASSERT_EQ(temporaries().size(), 1u);
  EXPECT_EQ(OutputFile::removeStaleTemporaries(target), 0) << "the running process's file was taken for a stale one";
  EXPECT_EQ(temporaries().size(), 1u);

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(temporaries().size(), 1u) << "the killed process's file should still be there";
  EXPECT_EQ(test::readFile(target), "old");

  OutputFile out;
  out.open(target);
  EXPECT_EQ(temporaries().size(), 1u);  // only the new one
  EXPECT_EQ(temporaries()[0], out.temporaryPath().filename().string());
  out.write("new", 3);
  out.commit();
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ptgszlah.xml"});
  EXPECT_EQ(test::readFile(target), "new");
}

#endif  // !_WIN32

// An interrupt (Ctrl-C, SIGTERM, SIGHUP) stops the document between two
// blocks and at the last moment before the rename: the temporary file goes,
// the old document stays.
TEST(output_file, interrupt_removes_the_temporary_document) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  test::writeFile(target, "old");
  for (const bool atCommit : {false, true}) {
    SCOPED_TRACE(atCommit ? "at commit" : "between blocks");
    OutputFile out;
    out.open(target);
    const std::string block(3 << 20, 'x');
    out.write(block.data(), block.size());
    requestInterrupt(SIGTERM);
    try {
      if (!atCommit) out.write(block.data(), block.size());
      out.commit();
      ADD_FAILURE() << "the interrupted document was committed";
    } catch (const Interrupted& e) {
      EXPECT_EQ(e.signal(), SIGTERM);
      EXPECT_NE(std::string(e.what()).find("interrupted by SIGTERM"), std::string::npos) << e.what();
    }
    clearInterrupt();
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ptgszlah.xml"});
    EXPECT_EQ(test::readFile(target), "old");
  }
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
    expectIoError(e, 5, folder.string(), "Permission denied");
  }
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(test::readFile(folder / "ptgszlah.xml"), "old");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"ptgszlah.xml"});
}

// A sink that lends rooms of its own of about `size` bytes (more when asked),
// each with guard bytes after it, and keeps what filled() takes.
class LendingSink : public ByteSink {
 public:
  explicit LendingSink(size_t size) : size_(size) {}
  void write(const char* data, size_t size) override {
    ++writes;
    text.append(data, size);
  }
  Room space(size_t atLeast) override {
    checkGuard();
    ++rooms;
    room_.assign(std::max(size_, atLeast) + kGuard, kFill);
    lent_ = room_.size() - kGuard;
    return {room_.data(), lent_};
  }
  void filled(size_t size) override {
    checkGuard();
    if (size > lent_) throw std::logic_error("filled beyond the room");
    text.append(room_.data(), size);
    ++fills;
    lent_ = 0;
  }
  void checkGuard() const {
    for (size_t i = room_.size() - std::min(room_.size(), kGuard); i < room_.size(); ++i)
      if (room_[i] != kFill) throw std::logic_error("written beyond the room");
  }
  std::string text;
  int writes = 0, rooms = 0, fills = 0;

 private:
  static constexpr size_t kGuard = 64;
  static constexpr char kFill = '\x7f';
  size_t size_;
  size_t lent_ = 0;
  std::string room_;
};

// Values of every length with the bytes to replace, tabs, controls and
// UTF-8 anywhere in them: each byte is written as the rule says.
TEST(document_encoding, xml_value_of_any_bytes_follows_the_rule_byte_by_byte) {
  std::mt19937_64 rng(1213);
  const std::string pieces[] = {"a", "Z", "&", "<", ">", "\t", "\r", std::string(1, '\0'), "\x1f", " ", "\x7f", "ő", "É"};
  for (int i = 0; i < 20000; ++i) {
    std::string value, expected;
    for (size_t n = rng() % 40; n > 0; --n) {
      // Mostly plain letters, so that long runs need nothing replaced.
      const std::string& p = rng() % 4 ? pieces[rng() % 2] : pieces[rng() % std::size(pieces)];
      value += p;
      for (const char c : p) {
        const unsigned char u = static_cast<unsigned char>(c);
        expected += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : u < 0x20 && c != '\t' ? " " : std::string(1, c);
      }
    }
    ASSERT_EQ(xmlValue(value), expected) << value;
  }
}

// clang-format off
// A row's amount from its two stored amounts: the exact sum with its
// fraction dropped toward zero, as the table's numbers added give it; texts
// that the table refuses are left to it.
TEST(document_encoding, whole_sum_of_plain_stored_amounts) {
  using namespace std::string_literals;
  struct Case { std::string a, b; std::optional<int64_t> sum; };
  const Case cases[] = {
      {"      660042.000000", "      178211.000000", 838253},
      {"",                    "",                    0},
      {"          ",          "\0\0\0"s,             0},
      {"0.6",                 "0.6",                 1},   // the sum is cut, not each amount
      {"-0.5",                "1.2",                 0},
      {"-1.5",                "0.2",                 -1},  // toward zero
      {"   -10.500000",       "",                    -10},
      {"12.",                 "3",                   15},
      {".5",                  ".5",                  1},
      {"1.25",                "-3.5",                -2},  // scales differ
      {"  -0.000000 ",        "0",                   0},
      {"12\0\0"s,             "\0 3"s,               15},
      {"999999999999999999",  "999999999999999999",  1999999999999999998},
      {"99999999999.9999999", "0.00000001",          99999999999},
      {"-99999999999.9999999", "-0.00000000000000001", -99999999999},
      {"1.E+3",               "0",                   1000},  // as the table reads it
      {"+5",                  "0",                   5},
      {"***",                 "0",                   std::nullopt},
      {"- 5",                 "0",                   std::nullopt},
      {"1 2",                 "0",                   std::nullopt},
      {"1.2.3",               "0",                   std::nullopt},
      {"-",                   "0",                   std::nullopt},
      {".",                   "0",                   0},
      {"--1",                 "0",                   std::nullopt},
      {"12a",                 "0",                   std::nullopt},
      {"1234567890123456789", "0",                   1234567890123456789},  // 19 digits
      {"0.0000000000000000001", "0",                 0},
      {"5",                   "1,5",                 std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.a + "' + '" + c.b + "'");
    const std::optional<Decimal> sum = wholeSum(c.a, c.b);
    ASSERT_EQ(sum.has_value(), c.sum.has_value());
    if (!sum) continue;
    EXPECT_EQ(*sum, Decimal::fromInt(*c.sum));
    EXPECT_EQ(sum->scale(), 0);
    EXPECT_EQ(*sum, (*Decimal::parse(c.a) + *Decimal::parse(c.b)).truncated());
  }
}
// clang-format on

// Plain numbers of every scale and sign, as a dBase number column holds
// them: the sum is the table's.
TEST(document_encoding, whole_sum_agrees_with_the_tables_numbers) {
  std::mt19937_64 rng(20251213);
  for (int i = 0; i < 20000; ++i) {
    std::string text[2];
    for (std::string& t : text) {
      const int digits = 1 + static_cast<int>(rng() % 18);
      const int scale = static_cast<int>(rng() % static_cast<uint64_t>(digits + 1));
      std::string d;
      for (int k = 0; k < digits; ++k) d += static_cast<char>('0' + rng() % 10);
      if (scale > 0) d.insert(d.size() - static_cast<size_t>(scale), ".");
      if (rng() % 2) d = "-" + d;
      t = std::string(rng() % 12, ' ') + d + std::string(rng() % 3, rng() % 2 ? ' ' : '\0');
    }
    SCOPED_TRACE("'" + text[0] + "' + '" + text[1] + "'");
    const std::optional<Decimal> sum = wholeSum(text[0], text[1]);
    ASSERT_TRUE(sum);
    ASSERT_EQ(*sum, (*Decimal::parse(text[0]) + *Decimal::parse(text[1])).truncated());
  }
  // Any text of these characters: a sum given is the table's sum.
  const std::string alphabet = std::string("0123456789  .-+E*", 17) + '\0';
  int given = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text[2];
    for (std::string& t : text)
      for (size_t n = rng() % 24; n > 0; --n) t += alphabet[rng() % alphabet.size()];
    const std::optional<Decimal> sum = wholeSum(text[0], text[1]);
    if (!sum) continue;
    ++given;
    SCOPED_TRACE("'" + text[0] + "' + '" + text[1] + "'");
    const std::optional<Decimal> a = Decimal::parse(text[0]), b = Decimal::parse(text[1]);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(*sum, (*a + *b).truncated());
  }
  EXPECT_GT(given, 100);
}

// A run of fields whose ids differ in one character writes the lines that
// field() and escapedField() write for them, through the writer's own
// buffer and through rooms a sink lends; ids of any length, the letter
// anywhere in them.
TEST(document_writer, a_run_of_fields_writes_what_each_field_writes) {
  const std::string longValue(700, '&');
  const std::string ids[] = {"0B0001C0001AA", "0B12345C0030AA", "X", std::string(40, 'I') + "A"};
  for (const std::string& id : ids) {
    for (const size_t letterAt : {id.size() - 1, size_t{0}, id.size() / 2}) {
      SCOPED_TRACE(id + " at " + std::to_string(letterAt));
      const std::initializer_list<DocumentWriter::RunField> run = {
          {'A', "SZ-2025/0001 & <b>", false}, {'B', "NOR", true},    {'C', "", false},
          {'D', "Kiss &amp; Fia", true},       {'E', longValue, false}, {'F', "\x01\tx", false},
          {'G', "-12345", true}};
      StringSink each;
      {
        DocumentWriter w(each);
        std::string eachId = id;
        for (const auto& f : run) {
          eachId[letterAt] = f.letter;
          if (f.escaped)
            w.escapedField(eachId, f.value);
          else
            w.field(eachId, f.value);
        }
        w.flush();
      }
      ASSERT_NE(each.text.find(">SZ-2025/0001 &amp; &lt;b&gt;</mezo>"), std::string::npos);
      ASSERT_NE(each.text.find(">Kiss &amp; Fia</mezo>"), std::string::npos);
      StringSink own;
      LendingSink lent(50);
      for (ByteSink* sink : {static_cast<ByteSink*>(&own), static_cast<ByteSink*>(&lent)}) {
        DocumentWriter w(*sink);
        w.line("<mezok>");
        w.fields(id, letterAt, run);
        w.fields(id, letterAt, run);
        w.flush();
      }
      const std::string expected = "<mezok>\r\n" + each.text + each.text;
      EXPECT_TRUE(own.text == expected) << own.text;
      EXPECT_TRUE(lent.text == expected) << lent.text;
      EXPECT_EQ(lent.writes, 0);
      EXPECT_NO_THROW(lent.checkGuard());
    }
  }
}

// Lines of every kind, some much longer than a room, through small rooms
// lent by the sink: the lines arrive whole and in order, with nothing
// written beyond a room and nothing through write(); what was not flushed
// when the writer goes away never arrives.
TEST(document_writer, fills_the_rooms_a_sink_lends) {
  for (const size_t roomSize : {size_t{1}, size_t{100}, size_t{4096}}) {
    SCOPED_TRACE("rooms of " + std::to_string(roomSize));
    LendingSink sink(roomSize);
    std::string expected;
    {
      DocumentWriter w(sink);
      for (int i = 0; i < 3000; ++i) {
        const std::string value = (i % 7 == 0 ? std::string(static_cast<size_t>(i), '&') : "v<" + std::to_string(i));
        std::string escaped;
        for (char c : value) escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
        w.field("0B0001C0001AA", value);
        expected += "<mezo eazon=\"0B0001C0001AA\">" + escaped + "</mezo>\r\n";
        w.escapedField("0B0001C0001DA", escaped);
        expected += "<mezo eazon=\"0B0001C0001DA\">" + escaped + "</mezo>\r\n";
        w.element("nev", value);
        expected += "<nev>" + escaped + "</nev>\r\n";
        w.line("</mezok>");
        expected += "</mezok>\r\n";
      }
      w.flush();
      EXPECT_NO_THROW(sink.checkGuard());
      EXPECT_EQ(sink.writes, 0);
      EXPECT_GT(sink.rooms, 100);
      EXPECT_EQ(sink.text.size(), expected.size());
      EXPECT_TRUE(sink.text == expected);
      w.line("<unfinished>");
    }
    EXPECT_TRUE(sink.text == expected) << "bytes after the last flush reached the sink";
  }
}

// A document file lends its own buffer: the document's bytes reach the file
// without passing through write(), whole and in order, across many blocks
// and with lines longer than a block.
TEST(document_writer, fills_the_document_file_without_writing_through_it) {
  class CountingFile : public OutputFile {
   public:
    void write(const char* data, size_t size) override {
      ++writes;
      OutputFile::write(data, size);
    }
    int writes = 0;
  };
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  CountingFile out;
  out.open(target);
  std::string expected;
  {
    DocumentWriter w(out);
    for (int i = 0; i < 120000; ++i) {
      const std::string id = "0B" + vezeto_nullak(i / 30 + 1, 4) + "C" + vezeto_nullak(i % 30 + 1, 4) + "GA";
      w.field(id, std::to_string(i * 13));
      expected += "<mezo eazon=\"" + id + "\">" + std::to_string(i * 13) + "</mezo>\r\n";
      if (i == 50000) {  // one line of 1.5 MiB
        w.element("nev", std::string(300 << 10, '>'));
        std::string escaped;
        for (int k = 0; k < (300 << 10); ++k) escaped += "&gt;";
        expected += "<nev>" + escaped + "</nev>\r\n";
      }
    }
    w.line("</mezok>");
    expected += "</mezok>\r\n";
    w.flush();
  }
  ASSERT_GT(expected.size(), size_t{6} << 20);
  out.commit();
  EXPECT_EQ(out.writes, 0) << "the document was copied through write()";
  EXPECT_EQ(fs::file_size(target), expected.size());
  EXPECT_TRUE(test::readFile(target) == expected) << "the file differs from the lines written";
}

// Writing into the file's buffer keeps the file's guarantees: an interrupt
// stops the document at the next full block, a block that could not be
// written stops it with the disk's error, and either way the temporary file
// goes and the old document stays.
TEST(document_writer, writing_into_the_document_file_stops_on_interrupts_and_failed_blocks) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  const std::string old = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<elozo/>\r\n";
  const std::string line(200, 'x');
  for (const bool interrupt : {true, false}) {
    SCOPED_TRACE(interrupt ? "interrupt" : "full disk");
    test::writeFile(target, old);
    OutputFile out;
    out.open(target);
    DocumentWriter w(out);
    for (int i = 0; i < 15000; ++i) w.line(line);  // 3 MiB
    std::optional<fileio::ScopedFault> full;
    if (interrupt)
      requestInterrupt(SIGTERM);
    else
      full.emplace(fileio::FaultPlan{1, fileio::kWrite, ENOSPC, true});
    int lines = 0;
    try {
      for (; lines < 50000; ++lines) w.line(line);
      w.flush();
      out.commit();
      ADD_FAILURE() << "the document was committed";
    } catch (const Interrupted& e) {
      EXPECT_TRUE(interrupt);
      EXPECT_EQ(e.signal(), SIGTERM);
    } catch (const IoError& e) {
      EXPECT_FALSE(interrupt);
      expectIoError(e, 112, target.string(), "The disk is full. ");
    }
    clearInterrupt();
    // Stopped while the lines were written, a few blocks on at most.
    EXPECT_LT(lines, 30000);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ptgszlah.xml"});
    EXPECT_EQ(test::readFile(target), old);
  }
}

// Room lent by the document file and not taken is dropped: a write() or a
// commit after it writes only the bytes that filled() took; room of more
// than a block is given when asked for; filled() beyond the room is refused.
TEST(output_file, room_not_taken_is_dropped) {
  TempDir dir;
  const fs::path target = dir / "ptgszlah.xml";
  OutputFile out;
  out.open(target);
  ByteSink::Room r = out.space(10);
  ASSERT_NE(r.at, nullptr);
  ASSERT_GE(r.size, 10u);
  std::memcpy(r.at, "garbage", 7);
  out.write("abc", 3);
  r = out.space(4);
  ASSERT_GE(r.size, 4u);
  std::memcpy(r.at, "defg", 4);
  out.filled(2);
  EXPECT_THROW(out.filled(1), std::logic_error) << "filled() without room";
  const size_t big = size_t{3} << 20;
  r = out.space(big);
  ASSERT_GE(r.size, big);
  std::memset(r.at, 'h', big);
  out.filled(big);
  r = out.space(1);
  EXPECT_THROW(out.filled(r.size + 1), std::logic_error);
  r = out.space(1);
  r.at[0] = 'z';
  out.commit();
  EXPECT_TRUE(test::readFile(target) == "abcde" + std::string(big, 'h'));
}

}  // namespace
}  // namespace ptg
