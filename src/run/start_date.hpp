#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/calendar.hpp"
#include "textio/status.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

// Reads the start date as three integer fields of at most 4, 2 and 2 characters (white space
// before each is skipped; a sign counts toward the width): 20040315, 2004 3 15 and 2004 03 15
// all give 2004/3/15, and 2004315 gives year 2004, month 31, day 5. Fails, naming `name`, when a
// field is missing.
Status read_start_date(TextReader& starttime, const std::string& name, StartDate& date);

// The longest project name: a longer one cannot name a file on this system (PATH_MAX counts the
// terminating NUL).
inline constexpr std::size_t kProjectNameMax = PATH_MAX - 1;

// Reads the project name: one word of standard input after any white space. Fails when the input
// ends first, and when the word is longer than kProjectNameMax, after reading one character more
// than that (the rest stays unread).
Status read_project_name(TextReader& console, std::string& filename);

}  // namespace basinpost
