// libFuzzer target "mdx": see fuzz_entries.h.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "fuzz/fuzz_entries.h"

// Any exception that escapes the target's body is printed and aborts, so libFuzzer records the
// input as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    return ptg::fuzz::fuzzMdx(data, size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_mdx: %s\n", e.what());
    std::abort();
  }
}
