/*
 * Runs index readers written outside this project through the shell and turns their printed output
 * into values that tests compare with our own reading, and computes from raw table bytes the keys
 * a tag should hold. indexDump and perlSelectWithIndex need Perl's XBase modules, which
 * havePerlXBase checks for; tdbfWalk and tdbfAppend run the program that tdbfTool compiles once
 * per process into a temporary folder, which is removed when the program exits. Every command
 * merges standard error into the captured text, and a failing command throws std::runtime_error
 * carrying that text, so a test failure shows what the outside reader said. The tests check that
 * tdbfTool() is not empty before calling tdbfWalk or tdbfAppend.
 */
#include "data/mdx_peers.h"

#include <unistd.h>

#include <mutex>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace ptg::test {

namespace fs = std::filesystem;

namespace {


// Every getline result becomes one element, so a last line without a newline still counts and
// empty text gives an empty vector.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace

// Exit status 0 means perl loaded both XBase and XBase::Index.
bool havePerlXBase() { return run("perl -MXBase -MXBase::Index -e 1 >/dev/null 2>&1") == 0; }

// Each printed line holds the key in its first keyLength bytes, one separator byte, then the
// record number; with keyLength 25 a line needs at least 27 bytes, the key is bytes 0 to 24 and
// the number is parsed from byte 26 on, where std::stoul throws on anything that is not a number.
std::vector<std::pair<std::string, uint32_t>> indexDump(const fs::path& mdx, const std::string& tag,
                                                        size_t keyLength) {
  std::string out;
  if (run("index_dump --tag " + shellQuote(tag) + " " + shellQuote(mdx.string()) + " 2>&1", &out) != 0)
    throw std::runtime_error("index_dump failed: " + out);
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const auto& line : splitLines(out)) {
    // A shorter line cannot hold both a key and a number after it.
    if (line.size() < keyLength + 2) throw std::runtime_error("index_dump printed: " + line);
    entries.emplace_back(line.substr(0, keyLength), static_cast<uint32_t>(std::stoul(line.substr(keyLength + 1))));
  }
  return entries;
}

std::vector<std::string> perlSelectWithIndex(const fs::path& dbf, const fs::path& mdx, const std::string& tag,
                                             const std::string& column) {
  // The script gets the table, the index, the tag and the column as its four arguments, opens a
  // cursor over [index, tag], and prints the first fetched field of each row with its trailing
  // blanks removed, one row per line.
  const std::string script =
      "use XBase; my $t = XBase->new($ARGV[0]) or die XBase->errstr;"
      " my $c = $t->prepare_select_with_index([$ARGV[1], $ARGV[2]], $ARGV[3]) or die $t->errstr;"
      " while (my @r = $c->fetch) { $r[0] =~ s/ +$//; print \"$r[0]\\n\" }";
  std::string out;
  if (run("perl -e " + shellQuote(script) + " " + shellQuote(dbf.string()) + " " + shellQuote(mdx.string()) + " " + shellQuote(tag) +
              " " + shellQuote(column) + " 2>&1",
          &out) != 0)
    throw std::runtime_error("XBase failed: " + out);
  return splitLines(out);
}

std::string tdbfTool() {
  // std::call_once makes the compile run at most once even when tests call this from several
  // threads; when it returns early, tool stays empty.
  static std::once_flag once;
  static std::string tool;
  // Built once per test program into a folder that goes with it.
  static struct Folder {
    fs::path path;
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } folder;
  std::call_once(once, [] {
    if (run("command -v fpc >/dev/null 2>&1") != 0) return;
    const fs::path dir = fs::temp_directory_path() / ("ptgszlah-tdbf-tool-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The path is stored before compiling, so the folder is removed even when the compile fails.
    folder.path = dir;
    std::string out;
    // -FE makes the compiler write its output into dir, which is where the tool path points
    // afterwards.
    if (run("fpc -O1 -FE" + shellQuote(dir.string()) + " " + shellQuote(fixture("mdx/tdbf_tool.pas").string()) + " 2>&1",
            &out) != 0)
      return;
    tool = (dir / "tdbf_tool").string();
  });
  return tool;
}

std::vector<uint32_t> tdbfWalk(const fs::path& dbf, const std::string& tag) {
  // TDbf looks for "<table>.mdx" in lower case whatever the table's
  // extension; it walks a copy named so.
  const fs::path copyDir = fs::path(tdbfTool()).parent_path() / "walk";
  // Clearing the folder first is needed because fs::copy_file reports an error when the target
  // already exists.
  fs::remove_all(copyDir);
  fs::create_directories(copyDir);
  const std::string stem = dbf.stem().string();
  fs::copy_file(dbf, copyDir / (stem + ".dbf"));
  // The index beside the table is matched with letter case ignored on both names, then copied
  // under the table's own stem with ".mdx".
  for (const auto& e : fs::directory_iterator(dbf.parent_path())) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string want = stem + ".mdx";
    for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == want) fs::copy_file(e.path(), copyDir / (stem + ".mdx"));
  }
  std::string out;
  if (run(shellQuote(tdbfTool()) + " walk " + shellQuote((copyDir / (stem + ".dbf")).string()) + " " + shellQuote(tag) + " 2>&1",
          &out) != 0)
    throw std::runtime_error("TDbf failed: " + out);
  std::vector<uint32_t> r;
  for (const auto& line : splitLines(out)) r.push_back(static_cast<uint32_t>(std::stoul(line)));
  return r;
}

// Each assignment is quoted as a single shell argument, so text with blanks reaches the tool
// intact.
int tdbfAppend(const fs::path& dbf, const std::vector<std::string>& assignments, std::string* out) {
  std::string cmd = shellQuote(tdbfTool()) + " append " + shellQuote(dbf.string());
  for (const auto& a : assignments) cmd += " " + shellQuote(a);
  return run(cmd + " 2>&1", out);
}

// Reads the record count from header bytes 4 to 7, the header length from bytes 8 and 9 and the
// record length from bytes 10 and 11, all little-endian; with a header of 97 bytes and records of
// 36, record 3 starts at byte 97 + 2 * 36 = 169.
bool keysOfRecords(const std::string& table, const std::vector<FieldDef>& fields, const std::string& expression,
                   mdx::KeyList* keys, std::string* why) {
  // table.at throws std::out_of_range when the bytes are shorter than the header fields read here.
  const auto u8 = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(table.at(i))); };
  const size_t hdr = u8(8) | u8(9) << 8, rec = u8(10) | u8(11) << 8;
  const uint32_t count = static_cast<uint32_t>(u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24);
  mdx::KeyExpression e;
  if (!e.compile(expression, fields, why)) return false;
  *keys = mdx::KeyList{};
  keys->keyLength = e.length();
  // Record numbers start at 1, and every counted record is evaluated, deleted or not.
  for (uint32_t r = 1; r <= count; ++r) keys->push(e.evaluate(table.data() + hdr + (r - 1) * rec), r);
  // Sorting puts the keys into the order a tag holds them in.
  mdx::sortKeys(*keys);
  return true;
}

}  // namespace ptg::test
