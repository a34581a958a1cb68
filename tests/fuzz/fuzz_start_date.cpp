// The start date against sscanf("%4d%2d%2d") and the project name against a plain word
// reading, both over the same input.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "run/start_date.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input = exact(data, size);

  {
    TextReader starttime(input);
    StartDate date;
    const Status status = read_start_date(starttime, "start.txt", date);
    FUZZ_CHECK(status.ok() || status.message().rfind("start.txt: ", 0) == 0);
    FUZZ_CHECK(status.message().find('\n') == std::string::npos);
    // sscanf stops at a NUL byte; the reader takes it as text that ends the field, the same.
    const std::string text(input.begin(), input.end());
    int year = 0, month = 0, day = 0;
    const int fields = std::sscanf(text.c_str(), "%4d%2d%2d", &year, &month, &day);
    FUZZ_CHECK(status.ok() == (fields == 3));
    if (status.ok()) {
      FUZZ_CHECK(date.startyear == year && date.startmonth == month && date.startday == day);
      FUZZ_CHECK(year > -1000 && year < 10000 && month > -10 && month < 100 && day > -10 &&
                 day < 100);
    }
  }

  {
    TextReader console(input);
    std::string filename;
    const Status status = read_project_name(console, filename);
    const char* p = input.data();
    const char* const end = p + input.size();
    while (p < end && ref_space(*p))
      ++p;
    const char* word = p;
    while (p < end && !ref_space(*p))
      ++p;
    FUZZ_CHECK(status.ok() == (word < end));
    if (status.ok()) FUZZ_CHECK(filename == std::string(word, p));
  }
  return 0;
}
