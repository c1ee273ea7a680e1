// ptgszlah-demodb: writes the demo database into a folder.

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/dbf.h"
#include "demodb.h"

namespace {

constexpr const char* kUsage =
    "usage: ptgszlah-demodb --out DIR [--invoices N] [--valuta N] [--customers N]\n"
    "                       [--year Y] [--years K] [--seed S] [--warnings] [--force]\n"
    "Writes the host product's seven tables with invented data into DIR.\n"
    "  --invoices N   live invoices of mszkifej.dbf (default 400)\n"
    "  --valuta N     live invoices of mszkifej_valuta.dbf (default: a tenth, at least 20)\n"
    "  --customers N  customers of Ugyfelek.DBF, 1 to 99999 (default 60)\n"
    "  --year Y       last year of the invoices (default: the current year)\n"
    "  --years K      years the invoices are spread over, ending with Y (default 1)\n"
    "  --seed S       seed of the invented data (default 1)\n"
    "  --warnings     the demo of the export's warnings: one invoice for each warning\n"
    "                 that data can cause, a tax number with a wrong check digit and\n"
    "                 blank first records of the mailing address and place tables\n"
    "  --force        replace tables that DIR already holds\n";

// Succeeds only when from_chars reports no error and consumed the whole text. So "12x" fails
// because parsing stops at 'x', an empty text fails, and a value too large for T fails with
// result_out_of_range. A sign is rejected for an unsigned T such as the seed.
template <class T>
bool parseNumber(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end;
}

}  // namespace

int main(int argc, char** argv) {
  // The default year asks the clock, which refuses a PTGSZLAH_TODAY that names no day.
  std::optional<ptg::demo::Options> defaults;
  try {
    // The default year comes from the clock and may throw. Catching that here ends the program
    // with status 1 before any argument is read, so even --help fails then.
    defaults.emplace();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ptgszlah-demodb: %s\n", e.what());
    return 1;
  }
  ptg::demo::Options& options = *defaults;
  std::filesystem::path out;
  bool force = false;
  // The two flags that take no value are matched first. Every other argument takes the next argv
  // entry as its value, even one starting with "--": "--out --force" makes "--force" the folder.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--force") {
      force = true;
      continue;
    }
    if (arg == "--warnings") {
      options.warnings = true;
      continue;
    }
    // This runs before the option is known, so an unknown option given last is reported as needing
    // a value, still with status 2.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "ptgszlah-demodb: %s needs a value\n%s", argv[i], kUsage);
      return 2;
    }
    const std::string_view value = argv[++i];
    bool ok = true;
    if (arg == "--out") {
      out = std::filesystem::path(std::string(value));
      ok = !value.empty();
    } else if (arg == "--invoices") {
      // Here only negative counts are rejected. Ranges of customers, year and years are left to
      // generate(), whose invalid_argument leads to status 1.
      ok = parseNumber(value, options.invoices) && options.invoices >= 0;
    } else if (arg == "--valuta") {
      ok = parseNumber(value, options.valutaInvoices) && options.valutaInvoices >= 0;
    } else if (arg == "--customers") {
      ok = parseNumber(value, options.customers);
    } else if (arg == "--year") {
      ok = parseNumber(value, options.year);
    } else if (arg == "--years") {
      ok = parseNumber(value, options.years);
    } else if (arg == "--seed") {
      ok = parseNumber(value, options.seed);
    } else {
      // i already points at the value, so argv[i - 1] is the option's own text.
      std::fprintf(stderr, "ptgszlah-demodb: unknown option %s\n%s", argv[i - 1], kUsage);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "ptgszlah-demodb: bad value for %s: %s\n", argv[i - 1], argv[i]);
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "ptgszlah-demodb: --out DIR is required\n%s", kUsage);
    return 2;
  }

  // Without --force, finding any one of the tables stops the run before anything is written. The
  // error_code overload keeps exists() from throwing: an error counts as not existing.
  if (!force) {
    for (const std::string& name : ptg::demo::tableNames()) {
      std::error_code ec;
      const std::filesystem::path existing = ptg::findTableFile(out, name);
      if (std::filesystem::exists(existing, ec)) {
        std::fprintf(stderr,
                     "ptgszlah-demodb: %s already exists; use --force to replace the tables in %s\n",
                     existing.string().c_str(), out.string().c_str());
        return 1;
      }
    }
  }

  try {
    const auto written = ptg::demo::generate(out, options);
    for (const auto& t : written) {
      const std::string file = (out / t.file).string();
      // The deleted count is printed only for tables that got deleted records.
      if (t.deleted)
        std::printf("%s: %d records (%d deleted)\n", file.c_str(), t.records, t.deleted);
      else
        std::printf("%s: %d records\n", file.c_str(), t.records);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ptgszlah-demodb: %s\n", e.what());
    return 1;
  }
  return 0;
}
