/*
 * Reads the start date and the project name character by character from a TextReader. Characters
 * are peeked at before they are taken, so the one that ends a field stays unread for the next.
 * When reading stops, error_number tells a failed read from input that ended or did not match.
 */
#include "run/start_date.hpp"

namespace basinpost {

namespace {

// One "%Nd" field: returns false when no digit is found within the width.
bool read_field(TextReader& in, int width, std::int32_t& value) {
  // Leading space does not count towards width, so "2004 1 1" gives the same date as "20040101".
  if (!in.skip_space()) return false;
  bool negative = false;
  int used = 0;
  int c = in.peek();
  // A sign uses up one place of the width: in a field of 2 it leaves room for one digit.
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.advance();
    ++used;
  }
  std::int32_t magnitude = 0;
  int digits = 0;
  while (used < width) {
    c = in.peek();
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10 + (c - '0');
    in.advance();
    ++used;
    ++digits;
  }
  // A sign alone is no number; value then keeps what it held.
  if (digits == 0) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

Status read_start_date(TextReader& starttime, const std::string& name, StartDate& date) {
  struct Field {
    int width;
    std::int32_t* target;
    const char* label;
  };
  const Field fields[3] = {
      {4, &date.startyear, "year"}, {2, &date.startmonth, "month"}, {2, &date.startday, "day"}};
  for (const Field& field : fields) {
    if (!read_field(starttime, field.width, *field.target)) {
      if (starttime.error_number() != 0) {
        return system_failure(name, "read error", starttime.error_number());
      }
      return Status::failure(name + ": no " + field.label +
                             " in the start date; write it as YYYYMMDD, for example 20040101");
    }
  }
  return Status();
}

Status read_project_name(TextReader& console, std::string& filename) {
  filename.clear();
  if (!console.skip_space()) {
    if (console.error_number() != 0) {
      return system_failure("standard input", "read error", console.error_number());
    }
    return Status::failure("standard input: ends before a project name was typed");
  }
  // The end of input shows as a negative c, so it is tested before the cast to char.
  for (int c = console.peek(); c >= 0 && !is_space(static_cast<char>(c)); c = console.peek()) {
    if (filename.size() == kProjectNameMax) {
      return Status::failure("standard input: the project name is longer than " +
                             std::to_string(kProjectNameMax) +
                             " characters, the longest file name this system accepts");
    }
    filename += static_cast<char>(c);
    console.advance();
  }
  // A read error also ends the loop above; without this check a name cut short would be accepted.
  if (console.error_number() != 0) {
    return system_failure("standard input", "read error", console.error_number());
  }
  return Status();
}

}  // namespace basinpost
