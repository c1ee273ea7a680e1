// The tests' main: GoogleTest's, unless the program was started as a child
// of a test in one of the child modes (child_process.h).
#include <gtest/gtest.h>

#include "child_process.h"

int main(int argc, char** argv) {
  int code = 0;
  if (ptg::test::runChildMode(argc, argv, &code)) return code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
