#pragma once
#include <cstdint>
#include <string>

namespace ptg {

// The zero-padded number: the decimal text of n, preceded by as many "0" as
// bring it to `width`; a text already as wide or wider is returned whole.
// vezeto_nullak(7, 4) == "0007", vezeto_nullak(12345, 4) == "12345".
std::string vezeto_nullak(int32_t n, int32_t width);
// The same text appended to s, without a text of its own (a row's field id).
void appendLeadingZeros(std::string& s, int32_t n, int32_t width);

}  // namespace ptg
