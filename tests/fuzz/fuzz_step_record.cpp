// Records of one model output file, read one after another until one does not complete, over
// memory and over a file read in small chunks, against a plain reading. Byte 0 chooses the
// file (0 to 5: element output file j, 6: a river flux file), byte 1 the number of values per
// record (0 to 8), byte 2 the chunk size and the longest number (32 to 47 characters); the rest
// is the file.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "steps/step_reader.hpp"

using namespace basinpost;
using namespace basinpost_fuzz;

namespace {

RecordEnd ref_end(Scan s) {
  return s == Scan::end_of_input ? RecordEnd::ends_early
         : s == Scan::too_long   ? RecordEnd::too_long
                                 : RecordEnd::not_a_number;
}

RecordEnd ref_record(RefCursor& in, int file, std::vector<double>& values) {
  if (file < 6) {
    double time = 0.0;
    const Scan s = in.read_real(time);
    if (s != Scan::ok) return file == 0 && s != Scan::too_long ? RecordEnd::no_step : ref_end(s);
  }
  for (double& v : values) {
    const Scan s = in.read_real(v);
    if (s != Scan::ok) return ref_end(s);
  }
  if (file == 0) in.skip_line();
  return RecordEnd::complete;
}

RecordEnd read_record(TextReader& in, int file, std::vector<double>& values) {
  return file < 6 ? read_element_record(in, file, values) : read_river_record(in, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int file = data[0] % 7;
  const std::size_t count = data[1] % 9;
  const std::size_t chunk = 1 + data[2] % 16;
  const std::size_t limit = 32 + data[2] / 16;
  const Bytes text = exact(data + 3, size - 3);

  TextReader memory(text, limit);
  TextReader chunked;
  const int fd = memory_file(text);
  if (fd >= 0) chunked = TextReader(fd, chunk, limit);
  RefCursor ref(text, limit);

  // Each record gets buffers of exactly its size, so that a value written past them is seen.
  // A river record of no values always completes; the bound ends that walk.
  for (std::size_t record = 0; record <= text.size(); ++record) {
    std::vector<double> a(count), b(count), r(count);
    const RecordEnd ea = read_record(memory, file, a);
    const RecordEnd er = ref_record(ref, file, r);
    FUZZ_CHECK(ea == er);
    if (fd >= 0) FUZZ_CHECK(read_record(chunked, file, b) == ea);
    if (ea != RecordEnd::complete) {
      FUZZ_CHECK(ea != RecordEnd::read_error);
      FUZZ_CHECK(file == 0 || ea != RecordEnd::no_step);
      const std::string what = describe_record_end(ea, memory);
      for (char c : what)
        FUZZ_CHECK(c >= 0x20 && c < 0x7f);
      if (fd >= 0) FUZZ_CHECK(describe_record_end(ea, chunked) == what);
      break;
    }
    for (std::size_t k = 0; k < count; ++k) {
      FUZZ_CHECK(same_double(a[k], r[k]));
      if (fd >= 0) FUZZ_CHECK(same_double(b[k], a[k]));
    }
  }
  return 0;
}
