/*
 * Produces the footer's texts: the command line quoted for a shell, the absolute directory, and
 * the page's time in UTC. The time comes from the environment's value if there is one, checked
 * strictly, and otherwise from the clock; it is split into days and seconds, and the days go
 * through civil_from_days.
 */
#include "report/command_line/provenance.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "model/calendar.hpp"
#include "textio/number_scanner.hpp"

namespace basinpost::report {

namespace {

bool shell_leaves_alone(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("_-+=/.,:@%").find(c) != std::string_view::npos;
}

std::string shell_word(const std::string& arg) {
  // An empty argument counts as not plain, so it appears as '' instead of vanishing from the line.
  bool plain = !arg.empty();
  for (char c : arg)
    plain = plain && shell_leaves_alone(c);
  if (plain) return arg;
  std::string word = "'";
  for (char c : arg) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

// The last second of the year 9999.
constexpr std::int64_t kLastSecond = 253402300799;

}  // namespace

std::string command_line_text(const std::vector<std::string>& args) {
  std::string text = "basinpost-report";
  for (const std::string& arg : args)
    text.append(" ").append(shell_word(arg));
  return text;
}

std::string directory_text(const std::string& dir) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(dir, error);
  if (error) return dir;
  full = full.lexically_normal();
  // A path such as /a/b/ has an empty file name, and its parent is /a/b. The root has no relative
  // part and stays "/".
  if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
  return full.string();
}

Status page_date(const char* source_date_epoch, std::time_t now, std::string& date) {
  std::int64_t seconds = static_cast<std::int64_t>(now);
  if (source_date_epoch != nullptr && *source_date_epoch != '\0') {
    const std::string_view text(source_date_epoch);
    std::int64_t value = 0;
    // Twelve digits are as many as kLastSecond has, and they cannot overflow the 64-bit value.
    bool ok = text.size() <= 12;
    for (char c : text) {
      ok = ok && is_digit(c);
      if (ok) value = value * 10 + (c - '0');
    }
    if (!ok || value > kLastSecond) {
      return Status::failure("basinpost-report: SOURCE_DATE_EPOCH: \"" + std::string(text) +
                             "\" is not a whole number of seconds since 1970-01-01 00:00 UTC");
    }
    seconds = value;
  }
  if (seconds < 0 || seconds > kLastSecond) seconds = 0;  // a clock beyond any calendar
  const std::int64_t days = seconds / 86400;
  const std::int64_t second_of_day = seconds % 86400;
  const CalendarTime day = civil_from_days(days);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d UTC", static_cast<int>(day.year),
                static_cast<int>(day.month), static_cast<int>(day.day),
                static_cast<int>(second_of_day / 3600),
                static_cast<int>(second_of_day % 3600 / 60));
  date = text;
  return Status();
}

}  // namespace basinpost::report
