// Replays the fuzz targets' seed corpus and every finding kept under
// regressions/ through the targets' bodies: each input must end in the
// layer's own error or in a result that keeps the readers' promises.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "test_support.h"

namespace ptg::fuzz {
namespace {

namespace fs = std::filesystem;

// One replayed input: the target whose body reads it, and the file that holds its bytes.
struct Input {
  std::string target;
  fs::path file;
};

using Entry = int (*)(const uint8_t*, size_t);

// Any name other than the first three maps to the decimal target, so a new target needs its own
// branch here.
Entry entryOf(const std::string& target) {
  if (target == "dbf") return fuzzDbf;
  if (target == "mdx") return fuzzMdx;
  if (target == "date") return fuzzDate;
  return fuzzDecimal;
}

// Gathers the inputs target by target, corpus before regressions, with each folder's files in
// sorted path order, so the test list is the same on every run.
std::vector<Input> inputs() {
  std::vector<Input> out;
  for (const char* target : {"dbf", "mdx", "date", "decimal"}) {
    for (const char* kind : {"corpus", "regressions"}) {
      const fs::path dir = fs::path(PTGSZLAH_FUZZ_DATA) / kind / target;
      std::error_code ec;
      std::vector<fs::path> files;
      // A missing or unreadable folder sets ec and gives an end iterator, so that folder just adds
      // no inputs.
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) out.push_back({target, f});
    }
  }
  return out;
}

// Prints only the path in failure messages, not the whole struct.
void PrintTo(const Input& in, std::ostream* os) { *os << in.file; }

class FuzzReplay : public testing::TestWithParam<Input> {};

TEST_P(FuzzReplay, EndsInAClearErrorOrAKeptPromise) {
  const Input& in = GetParam();
  const std::string bytes = test::readFile(in.file);
  try {
    // Any exception fails the test, whether it is a FuzzFinding (a broken promise) or anything
    // else that escapes the body.
    entryOf(in.target)(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  } catch (const std::exception& e) {
    FAIL() << in.file << ": " << e.what();
  }
}

// Builds target_kind_file with every non-alphanumeric character turned into '_', because
// GoogleTest accepts only such names; for example dbf/corpus "seed-1.dbf" becomes
// "dbf_corpus_seed_1_dbf".
std::string nameOf(const testing::TestParamInfo<Input>& info) {
  const fs::path& f = info.param.file;
  std::string name = info.param.target + "_" + f.parent_path().parent_path().filename().string() + "_" +
                     f.filename().string();
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay, testing::ValuesIn(inputs()), nameOf);

}  // namespace
}  // namespace ptg::fuzz
