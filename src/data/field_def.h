#pragma once
// A column of a dBase table as its header describes it.

#include <string>
#include <utility>

namespace ptg {

struct FieldDef {
  std::string name;   // upper case as stored
  char type = 'C';    // C, N, F, D, L, or any other letter (carried along untouched)
  int length = 0;     // bytes in the record
  int decimals = 0;
  int offset = 0;     // from the start of the record, the deletion flag being byte 0
};

// A column to make a table with (its offset is set when the header is built).
inline FieldDef fieldDef(std::string name, char type, int length, int decimals = 0) {
  FieldDef f;
  f.name = std::move(name);
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  return f;
}

}  // namespace ptg
