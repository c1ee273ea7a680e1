#pragma once
// Small helpers shared by the core tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <cstdlib>
// POSIX's environment calls for the tests, from the C runtime's _putenv_s
// (an empty value removes the variable).
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

namespace ptg::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// Runs a shell command; returns its exit status and puts its standard output
// into *out when given. Not on Windows: there is no shell, and a Windows
// process that starts a Linux program (under Wine) does not get its exit
// status, so the Linux peers (xmllint, python3-dbfread, Perl's dbf_dump)
// cannot check a Windows test's files; such tests skip (PTG_SKIP_ON_WINDOWS).
int run(const std::string& command, std::string* out = nullptr);

// A text as one word for the POSIX shell: in single quotes, with every
// single quote of its own written as '\''.
std::string shellQuote(const std::string& text);

// What a program run through the shell gave back.
struct ShellResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs `program` (quoted here) with `args` (already quoted where needed)
// through the shell, after the environment assignments in `env`; standard
// output and standard error are kept apart.
ShellResult runWithShell(const std::string& program, const std::string& args, const std::string& env = "");

inline constexpr const char* kNoLinuxPeers =
    "needs a Linux program (a shell, xmllint, python3-dbfread or Perl), which a Windows test cannot run: "
    "under Wine its exit status is lost";

inline constexpr const char* kHeldExclusively =
    "reads the work table while an export holds it: Windows' exclusive open (share mode 0, as the host "
    "product's engine opens a table exclusively) lets no other open read it until it is closed";

// Why a test that needs a Linux peer is skipped: `missing` on Linux (the
// peer is not installed), kNoLinuxPeers on Windows.
inline const char* peerMissing(const char* missing) {
#ifdef _WIN32
  (void)missing;
  return kNoLinuxPeers;
#else
  return missing;
#endif
}

// Skips the test in the Windows build, saying why.
#ifdef _WIN32
#define PTG_SKIP_ON_WINDOWS(why) GTEST_SKIP() << (why)
#else
#define PTG_SKIP_ON_WINDOWS(why) \
  do {                           \
  } while (false)
#endif

// The path of a committed fixture file under tests/fixtures.
std::filesystem::path fixture(const std::string& name);

// Debian's system Python (the one that has python3-dbf and python3-dbfread),
// not a pyenv python3 that may come first on PATH.
std::string systemPython();

// A table's file against its own header: empty when the header can be read
// and the file holds every record that it counts; with `exact` also when the
// end-of-file marker follows the last counted record and ends the file.
// Otherwise the text says what is wrong.
std::string tableEndProblem(const std::filesystem::path& dbf, bool exact);
// The header's record count (deleted records included).
uint32_t headerCount(const std::filesystem::path& dbf);

// python3-dbfread's reading of a table, which goes by the end-of-file marker
// rather than the count: a first line "<live> <deleted>", then a line for
// each live record and one for each deleted record ("D" first), its values
// as Python shows them. Returns the exit status (0: dbfread read the table).
int dbfreadDump(const std::filesystem::path& dbf, std::string* out);

}  // namespace ptg::test
