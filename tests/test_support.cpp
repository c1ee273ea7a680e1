/*
 * Shared test helpers: self-removing scratch folders, whole-file reads and writes, shell runs that
 * capture output, and checks of a table file against its header. runWithShell combines run,
 * shellQuote and a TempDir that catches standard error; tableEndProblem and headerCount decode
 * little-endian header fields through le.
 */
#include "test_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace ptg::test {

TempDir::TempDir() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded once per process, so folders made by later TempDirs continue one random sequence.
  static std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // create_directory returns false for a name that already exists, so a clash draws new letters;
  // after 100 clashes or failures the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "ptgszlah-test-";
    for (int i = 0; i < 8; ++i) name += kLetters[random() % 36];
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder under " + base.string());
}

// Adds owner rights to the folder and each subfolder first, so remove_all can also clear folders a
// test made read-only; every error is ignored.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
    if (e.is_directory(ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  // One check after the write covers both a failed open and a failed write.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

#ifdef _WIN32
int run(const std::string&, std::string* out) {
  // Tests that need a shell or a Linux peer skip on Windows (kNoLinuxPeers).
  if (out) *out = kNoLinuxPeers;
  return -1;
}
#else
int run(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buf{};
  std::string text;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) text.append(buf.data(), n);
  int status = pclose(pipe);
  if (out) *out = text;
  // Returns -1 when popen fails or the child did not exit normally, for example when a signal
  // ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// For example, it's becomes 'it'\''s': the quote closes the string, an escaped quote follows, and
// a new string opens.
std::string shellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

ShellResult runWithShell(const std::string& program, const std::string& args, const std::string& env) {
  const TempDir errDir;
  const std::filesystem::path errFile = errDir / "stderr";
  ShellResult r;
  // Standard output comes through the pipe and standard error goes to a file in errDir.
  r.status = run(env + " " + shellQuote(program) + " " + args + " 2>" + shellQuote(errFile.string()), &r.out);
  // The file must be read here, before errDir's destructor removes the folder when the function
  // returns.
  r.err = readFile(errFile);
  return r;
}

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(PTGSZLAH_TEST_FIXTURES) / name;
}

std::string systemPython() { return "/usr/bin/python3"; }

}  // namespace ptg::test

namespace ptg::test {

namespace {
// Little-endian: the byte at `at` is the lowest. Bytes 01 02 give 0x0201 = 513. The caller must
// make sure `at + bytes` lies within b.
uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}
}  // namespace

std::string tableEndProblem(const std::filesystem::path& dbf, bool exact) {
  const std::string b = readFile(dbf);
  if (b.size() < 32) return "the file is shorter than a header";
  // Record count at offset 4 (4 bytes), header length at 8, record length at 10. The product is
  // taken in 64 bits, so it cannot wrap.
  const uint64_t count = le(b, 4, 4), hdr = le(b, 8, 2), rec = le(b, 10, 2);
  const uint64_t end = hdr + count * rec;
  // A record length of 0 would divide by zero in the short-file message below.
  if (hdr < 33 || rec < 1) return "the header is damaged";
  if (b.size() < end)
    return "the header counts " + std::to_string(count) + " records, the file holds " +
           std::to_string((b.size() - std::min<uint64_t>(b.size(), hdr)) / rec);
  if (!exact) return {};
  // With hdr 97, rec 50 and count 3, end is 247: an exact file is 248 bytes with 0x1A at offset
  // 247.
  if (b.size() != end + 1)
    return "the file has " + std::to_string(b.size()) + " bytes, the header gives " + std::to_string(end + 1);
  if (b[end] != '\x1A') return "no end-of-file marker after the last record";
  return {};
}

uint32_t headerCount(const std::filesystem::path& dbf) { return le(readFile(dbf), 4, 4); }

int dbfreadDump(const std::filesystem::path& dbf, std::string* out) {
  static const char* const script = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True, char_decode_errors='strict')
print(len(t.records), len(t.deleted))
for r in t.records: print(repr(list(r.values())))
for r in t.deleted: print('D', repr(list(r.values())))
)";
  // The script uses only single quotes, so it fits inside the double-quoted -c argument; 2>&1 puts
  // dbfread's errors into *out.
  return run(systemPython() + " -c \"" + std::string(script) + "\" '" + dbf.string() + "' 2>&1", out);
}

}  // namespace ptg::test
