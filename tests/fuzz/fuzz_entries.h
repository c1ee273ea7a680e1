#pragma once
// The bodies of the fuzz targets, as plain functions: the libFuzzer programs
// (fuzz_<target>.cpp) call them, and so does the regression test that replays
// the committed corpus and findings in the normal test run.
//
// Each feeds hostile bytes to one reader of the core and checks that it ends
// in the layer's own error (a TableError naming the file, a DateError, an
// empty optional) or in a result that keeps the reader's promises. A broken
// promise throws FuzzFinding; any other exception that gets out is a finding
// too.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace ptg::fuzz {

class FuzzFinding : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A table, optionally followed by kIndexMarker and the bytes of its
// production index (the table part then usually flags an index in header
// byte 28). Opened through DbfTable and read with every read operation.
int fuzzDbf(const uint8_t* data, size_t size);
// A .MDX file: opened, its tags read, every tag's tree walked.
int fuzzMdx(const uint8_t* data, size_t size);
// Date texts: the edit's yyyy.mm.dd text and the D column's YYYYMMDD bytes.
int fuzzDate(const uint8_t* data, size_t size);
// Number texts, as a number column or a plain text holds them; a "|" splits
// the input into two numbers for the arithmetic.
int fuzzDecimal(const uint8_t* data, size_t size);

inline constexpr std::string_view kIndexMarker = "@@PTG-MDX@@";

}  // namespace ptg::fuzz
