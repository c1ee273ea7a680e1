#include "data/clock.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace ptg {

namespace {

constexpr int64_t kRunning = std::numeric_limits<int64_t>::min();
// The fixed day's number, or kRunning.
std::atomic<int64_t> g_fixed{kRunning};

}  // namespace

Date Clock::today() {
  const int64_t fixed = g_fixed.load(std::memory_order_relaxed);
  if (fixed != kRunning) return Date::fromSerial(static_cast<int32_t>(fixed));
  if (const char* text = std::getenv(kEnvironmentVariable); text && *text) {
    if (const auto day = tryParseDateText(text)) return *day;
    throw std::runtime_error(std::string("The environment variable ") + kEnvironmentVariable + " ('" + text +
                             "') names no day: give it as yyyy.mm.dd or unset it");
  }
  return Date::today();
}

int Clock::currentYear() {
  int y = 0, m = 0, d = 0;
  today().toYmd(y, m, d);
  return y;
}

void Clock::setToday(std::optional<Date> day) {
  g_fixed.store(day ? day->serial() : kRunning, std::memory_order_relaxed);
}

}  // namespace ptg
