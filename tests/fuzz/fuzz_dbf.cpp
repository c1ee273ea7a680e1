// libFuzzer target "dbf": see fuzz_entries.h.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    return ptg::fuzz::fuzzDbf(data, size);
  } catch (const std::exception& e) {
    // Any other exception is printed and aborts the process, so libFuzzer records the input as a
    // crash.
    std::fprintf(stderr, "fuzz_dbf: %s\n", e.what());
    std::abort();
  }
}
