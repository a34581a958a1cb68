#pragma once

// Where the pages come from, for their footer: the command line as it was typed and the time the
// page was made. The time is the clock's, or the one that SOURCE_DATE_EPOCH gives (seconds since
// 1970-01-01 00:00 UTC, the reproducible-builds convention), so that pages made at different
// times can be compared byte for byte.

#include <ctime>
#include <string>
#include <vector>

#include "textio/status.hpp"

namespace basinpost::report {

// "basinpost-report" and `args`, as a shell would take them: an argument of only the characters
// that a shell leaves alone as it is, any other in single quotes.
std::string command_line_text(const std::vector<std::string>& args);

// The directory `dir` as the footer names it: absolute, without "." or ".." or a closing "/".
std::string directory_text(const std::string& dir);

// The time a page is made, "YYYY-MM-DD hh:mm UTC": that of `source_date_epoch` when it is given
// (not null, not empty), else `now`. Fails with one line when SOURCE_DATE_EPOCH is not a whole
// number of seconds from 1970 to the year 9999.
Status page_date(const char* source_date_epoch, std::time_t now, std::string& date);

}  // namespace basinpost::report
