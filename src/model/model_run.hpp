#pragma once

// The vocabulary of a model run that the post-processor and the report command share: the names
// of the run's files, its start date, the calendar its steps are dated in, and the date stamp
// that heads the dated report rows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace basinpost {

// ---- The run's files ----------------------------------------------------------------------
// The model's files are named by the project name followed by a fixed suffix; the start date,
// observation and outlet selection files and every output file have fixed names in the working
// directory.

inline constexpr int kElementFiles = 6;  // groundwater, unsat, et0, et1, et2, recharge
inline constexpr int kRiverFiles = 6;    // river flux files 1 to 6
inline constexpr int kModelOutputFiles = kElementFiles + kRiverFiles;

// Suffixes of the twelve model output files, in reading order: element output files j = 0 to 5,
// then river flux files f = 1 to 6.
inline constexpr std::array<std::string_view, kModelOutputFiles> kModelOutputSuffixes = {
    ".GW.txt",      ".unsat.txt",   ".et0.txt",     ".et1.txt",     ".et2.txt",     ".Rech.txt",
    ".rivFlx1.txt", ".rivFlx2.txt", ".rivFlx3.txt", ".rivFlx4.txt", ".rivFlx5.txt", ".rivFlx6.txt"};

inline constexpr std::string_view kMeshSuffix = ".mesh";
inline constexpr std::string_view kRiverSuffix = ".riv";
inline constexpr std::string_view kCalibrationSuffix = ".calib";
inline constexpr std::string_view kParameterSuffix = ".para";

inline constexpr const char* kStartDateFile = "start.txt";
inline constexpr const char* kObservationFile = "obs";
inline constexpr const char* kOutletFile = "outletID";

// The project name immediately followed by the suffix ("sh" and ".mesh" give "sh.mesh").
std::string project_file_name(const std::string& project, std::string_view suffix);

// ---- The start date -----------------------------------------------------------------------

// The start date from which the step clock counts, at 00:00. Values are kept as read (a month of
// 31 is carried into the years when the steps are dated).
struct StartDate {
  std::int32_t startyear = 2004;
  std::int32_t startmonth = 1;
  std::int32_t startday = 1;
};

// ---- The calendar ------------------------------------------------------------------------
// The proleptic Gregorian calendar in 64-bit day counts, whatever the machine's time zone.

// The quotient rounded toward minus infinity; `b` is not 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

struct CalendarTime {
  std::int64_t year = 0;
  std::int64_t month = 1;  // 1 to 12
  std::int64_t day = 1;    // 1 to 31
  std::int64_t hour = 0;
  std::int64_t minute = 0;
};

// Days since 1970-01-01 of a date; `month` 1 to 12, `day` 1 to 31.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
// The date of a day count since 1970-01-01.
CalendarTime civil_from_days(std::int64_t days);
// Days since 1970-01-01 00:00 of a calendar time, with the time of day as the fraction.
double stamp_days(const CalendarTime& stamp);
// The number of days of a month of a year.
std::int64_t days_in_month(std::int64_t year, std::int64_t month);

// ---- The date stamp -----------------------------------------------------------------------
// "YYYY/MM/DD hh:mm": the year zero-filled to at least four digits (with a minus sign before
// year 0), month, day, hour and minute to two.

// Room for the longest stamp.
inline constexpr std::size_t kStampTextMax = 96;

// Writes the stamp as "%04d/%02d/%02d %02d:%02d" into `out` (kStampTextMax bytes); returns the
// end.
char* format_stamp(char* out, const CalendarTime& stamp);
// The stamp as text, and its day alone ("YYYY/MM/DD").
std::string stamp_text(const CalendarTime& stamp);
std::string day_text(const CalendarTime& day);

// Parses a date stamp as format_stamp writes it (the year may have more digits, or a minus sign)
// into `stamp`; false when the text is not such a stamp of a real calendar date and time.
bool parse_stamp(std::string_view text, CalendarTime& stamp);
// Parses a calendar day written YYYY/MM/DD (month and day may have one digit); false when the
// text is not a real date.
bool parse_day(std::string_view text, CalendarTime& day);
// Whether two calendar times are the same minute.
bool same_stamp(const CalendarTime& a, const CalendarTime& b);

}  // namespace basinpost
