// Speed of number conversion in memory, on text as the model writes it: reals with six decimals
// ("%lf"), separated by blanks and line ends, of the magnitudes its output files hold (heads of a
// few metres, fluxes of a few micrometres a day, river discharges of thousands of cubic metres a
// day, with signs). Converts the same buffer with the project's scanner, with std::from_chars
// and, when its header is installed (Debian libfast-float-dev), with fast_float; checks that all
// of them give the same doubles; prints MB/s of each, best of several passes.
//
//   build/bench_number_scan [MEGABYTES | FILE]
//
// Given a file (a model output file, say), it converts that file's text instead.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "textio/number_scanner.hpp"

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define BASINPOST_HAVE_FAST_FLOAT 1
#endif

namespace {

std::string model_text(std::size_t bytes) {
  std::mt19937_64 random(20261218);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string text;
  text.reserve(bytes + 64);
  char number[64];
  int on_line = 0;
  while (text.size() < bytes) {
    const double u = unit(random);
    double value = 0.0;
    switch (random() % 4) {
      case 0:
        value = 20.0 * u;  // a head or a storage in metres
        break;
      case 1:
        value = 0.005 * u;  // a flux in metres a day
        break;
      case 2:
        value = 50000.0 * u;  // a discharge in cubic metres a day
        break;
      default:
        value = -300.0 * u;  // an exchange flux, often negative
    }
    std::snprintf(number, sizeof number, "%lf", value);
    text += number;
    text += ++on_line == 40 ? '\n' : ' ';
    if (on_line == 40) on_line = 0;
  }
  return text;
}

template <typename Scan>
double best_mb_per_second(const std::string& text, std::vector<double>& values, Scan scan) {
  double best = 0.0;
  for (int pass = 0; pass < 7; ++pass) {
    values.clear();
    const auto start = std::chrono::steady_clock::now();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      while (p < end && basinpost::is_space(*p))
        ++p;
      if (p == end) break;
      double value = 0.0;
      p = scan(p, end, value);
      if (p == nullptr) {
        std::fprintf(stderr, "a scanner stopped early\n");
        std::exit(1);
      }
      values.push_back(value);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = static_cast<double>(text.size()) / 1e6 / seconds;
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  std::ifstream file(argc > 1 ? argv[1] : "", std::ios::binary);
  if (file) {
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } else {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    text = model_text(megabytes << 20);
  }
  std::vector<double> ours, theirs;
  ours.reserve(text.size() / 8);
  theirs.reserve(text.size() / 8);

  const double scanner = best_mb_per_second(
      text, ours,
      [](const char* p, const char* end, double& v) { return basinpost::scan_real(p, end, v); });
  std::printf("%-24s %8.0f MB/s\n", "basinpost scan_real", scanner);

  auto same = [&](const char* name) {
    if (theirs != ours) {
      std::fprintf(stderr, "%s gives other doubles than scan_real\n", name);
      std::exit(1);
    }
  };
  const double from_chars = best_mb_per_second(
      text, theirs, [](const char* p, const char* end, double& v) -> const char* {
        const auto result = std::from_chars(p, end, v);
        return result.ec == std::errc() ? result.ptr : nullptr;
      });
  same("std::from_chars");
  std::printf("%-24s %8.0f MB/s\n", "std::from_chars", from_chars);
#ifdef BASINPOST_HAVE_FAST_FLOAT
  const double fast = best_mb_per_second(
      text, theirs, [](const char* p, const char* end, double& v) -> const char* {
        const auto result = fast_float::from_chars(p, end, v);
        return result.ec == std::errc() ? result.ptr : nullptr;
      });
  same("fast_float");
  std::printf("%-24s %8.0f MB/s\n", "fast_float", fast);
#else
  std::printf("%-24s %8s\n", "fast_float", "(not installed: apt-get install libfast-float-dev)");
#endif
  std::printf("%zu numbers, %zu MB of text\n", ours.size(), text.size() >> 20);
  return 0;
}
