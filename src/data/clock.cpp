/*
 * Keeps the fixed day in one atomic that every thread reads, holding a sentinel below any int32
 * day number while the clock runs. today() tries that fixed day first, then the environment
 * variable, then the system date.
 */
#include "data/clock.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include "data/errors.h"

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
    // A variable that is set but is no date throws rather than quietly falling back to the system
    // date.
    throw Error(Message(MsgId::ClockVariable, {kEnvironmentVariable, text}));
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
