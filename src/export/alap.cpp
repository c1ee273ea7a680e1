#include "export/alap.h"

namespace ptg {

std::string vezeto_nullak(int32_t n, int32_t width) {
  std::string text = std::to_string(n);
  if (width > 0 && text.size() < static_cast<size_t>(width))
    text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

}  // namespace ptg
