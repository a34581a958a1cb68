#pragma once

// Cursors over a text held in memory: one hands out its lines, the other the fields of a line.
// Every reader of a comma- or tab-separated file walks its text with them.

#include <cstddef>
#include <string_view>

#include "textio/number_scanner.hpp"

namespace basinpost {

// Hands out the lines of a text one by one, without their line ends ("\n" or "\r\n").
struct LineCursor {
  std::string_view text;
  std::size_t pos = 0;
  std::size_t number = 0;  // 1-based number of the line last handed out

  bool next(std::string_view& line) {
    if (pos >= text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    ++number;
    return true;
  }
  // True when nothing but white space follows the line last handed out.
  bool only_space_left() const {
    for (std::size_t i = pos; i < text.size(); ++i) {
      if (!is_space(text[i])) return false;
    }
    return true;
  }
};

// Hands out the fields of one line, split at `separator`: "a,,b" gives "a", "" and "b"; a line
// that ends in the separator ends in an empty field, and an empty line is one empty field.
struct FieldCursor {
  std::string_view line;
  char separator = ',';
  std::size_t pos = 0;
  std::size_t number = 0;  // 1-based number of the field last handed out
  bool ended = false;      // the field last handed out was the line's last

  bool next(std::string_view& field) {
    if (ended) return false;
    const std::size_t end = line.find(separator, pos);
    if (end == std::string_view::npos) {
      field = line.substr(pos);
      ended = true;
    } else {
      field = line.substr(pos, end - pos);
      pos = end + 1;
    }
    ++number;
    return true;
  }
};

// A whole field as one real number, with the grammar of the post-processor's numbers; false for
// an empty field or one that holds anything more.
inline bool field_real(std::string_view field, double& value) {
  const char* end = field.data() + field.size();
  return !field.empty() && scan_real(field.data(), end, value) == end;
}

}  // namespace basinpost
