#include "steps/record_assembly.hpp"

#include <algorithm>
#include <cerrno>

#include "steps/step_aggregation.hpp"
#include "textio/status.hpp"

namespace basinpost {
namespace {

// What a token source gives the grammar.
enum class Got : std::uint8_t {
  ok,         // what was asked for (values: at least one)
  pause,      // the chunk holds nothing further: the next chunk goes on
  to_reader,  // a sequential reader must go on from the place the assembler names
  end,        // no further value: the source's last_scan() says why
};

RecordEnd record_end(Scan result) {
  switch (result) {
    case Scan::ok:
      return RecordEnd::complete;
    case Scan::end_of_input:
      return RecordEnd::ends_early;
    case Scan::not_a_number:
    case Scan::out_of_range:
      return RecordEnd::not_a_number;
    case Scan::too_long:
      return RecordEnd::too_long;
    case Scan::read_error:
      return RecordEnd::read_error;
  }
  return RecordEnd::read_error;
}

// The tokens of one chunk. Every token before the first odd one is a plain number; the
// groundwater file's chunks mark where lines end and go on past odd tokens, since the rest of
// a line may hold anything.
class ChunkSource {
 public:
  ChunkSource(RecordAssembler& a, const ChunkTokens& t)
      : a_(a), t_(t), marks_(a.layout.groundwater ? t.marks.get() : nullptr) {}

  Got time() {
    if (a_.token == t_.count) return exhausted();
    if (marks_ != nullptr) {
      skip_passed_odd();
      if ((marks_[a_.token] & kNotPlain) != 0) return to_reader_at(t_.odd[a_.odd]);
      a_.line_seen = false;
    }
    ++a_.token;
    return Got::ok;
  }

  // Up to `wanted` values, up to the chunk's end or its next odd token; `from` points at them.
  Got values(double* /*room*/, std::size_t wanted, const double*& from, std::size_t& got) {
    got = 0;
    if (a_.token == t_.count) return exhausted();
    std::size_t take = std::min(wanted, t_.count - a_.token);
    if (marks_ != nullptr) {
      skip_passed_odd();
      if (a_.odd < t_.odd.size()) take = std::min(take, t_.odd[a_.odd].index - a_.token);
      if (take == 0) return to_reader_at(t_.odd[a_.odd]);
      a_.line_seen = false;
    }
    from = t_.values.get() + a_.token;
    got = take;
    a_.token += take;
    return Got::ok;
  }

  // The groundwater file only: the tokens up to the next line feed are discarded. A line feed
  // at the chunk's end, or the file's end, ends the line too.
  Got rest_of_line() {
    while (a_.token < t_.count) {
      if ((marks_[a_.token] & kLineBefore) != 0 || a_.line_seen) return Got::ok;
      ++a_.token;
    }
    note_line_at_end();
    if (a_.line_seen) {
      a_.line_seen = false;
      return Got::ok;
    }
    if (t_.ends == ChunkEnd::file_end) return Got::ok;
    return exhausted();
  }

  Scan last_scan() const { return last_; }

  void describe(RecordAssembler& a) const {
    if (a.end == RecordEnd::ends_early) {
      a.detail = "the file ends";
    } else if (a.end == RecordEnd::read_error) {
      a.out_of_memory = t_.error == ENOMEM;
      a.detail =
          a.out_of_memory ? std::string("out of memory") : "read error: " + system_reason(t_.error);
    }
  }

 private:
  void skip_passed_odd() {
    while (a_.odd < t_.odd.size() && t_.odd[a_.odd].index < a_.token)
      ++a_.odd;
  }

  // Whether a line feed follows the chunk's last token; without tokens, whether one has been
  // seen since the last token of an earlier chunk.
  void note_line_at_end() {
    a_.line_seen = t_.count > 0 ? t_.line_at_end : (a_.line_seen || t_.line_at_end);
  }

  Got to_reader_at(const OddToken& odd) {
    a_.resume_offset = odd.offset;
    a_.resume_lines = a_.lines + odd.lines_before;
    return Got::to_reader;
  }

  // Every token is taken: what follows the chunk decides.
  Got exhausted() {
    if (marks_ != nullptr) {
      note_line_at_end();
    } else if (!t_.odd.empty()) {
      return to_reader_at(t_.odd.front());  // a scan without line marks stops at an odd token
    }
    switch (t_.ends) {
      case ChunkEnd::more:
        return Got::pause;
      case ChunkEnd::file_end:
        last_ = Scan::end_of_input;
        return Got::end;
      case ChunkEnd::long_token:
        a_.resume_offset = t_.end_offset;
        a_.resume_lines = a_.lines + t_.lines;
        return Got::to_reader;
      case ChunkEnd::read_error:
        break;
    }
    last_ = Scan::read_error;
    return Got::end;
  }

  RecordAssembler& a_;
  const ChunkTokens& t_;
  const std::uint8_t* const marks_;  // the groundwater file's line marks
  Scan last_ = Scan::ok;
};

// A sequential reader, front to back.
class ReaderSource {
 public:
  explicit ReaderSource(TextReader& in) : in_(in) {}

  Got time() {
    double time = 0.0;
    last_ = in_.read_real(time);
    return last_ == Scan::ok ? Got::ok : Got::end;
  }

  Got values(double* room, std::size_t wanted, const double*& from, std::size_t& got) {
    got = in_.read_reals(room, wanted, last_);
    from = room;
    return last_ == Scan::ok ? Got::ok : Got::end;
  }

  Got rest_of_line() {
    if (in_.skip_line()) return Got::ok;
    last_ = Scan::read_error;
    return Got::end;
  }

  Scan last_scan() const { return last_; }

  void describe(RecordAssembler& a) const {
    switch (a.end) {
      case RecordEnd::complete:
        return;
      case RecordEnd::no_step:
        // A groundwater line that does not begin with a number: the warning names it.
        if (last_ == Scan::not_a_number) {
          a.end_line = in_.line_number();
          a.detail = in_.excerpt();
        }
        return;
      case RecordEnd::ends_early:
        a.detail = "the file ends";
        return;
      case RecordEnd::not_a_number:
        a.detail = "found \"" + in_.excerpt() + "\" where a number belongs";
        return;
      case RecordEnd::too_long:
        a.detail = describe_scan(Scan::too_long, in_);
        return;
      case RecordEnd::read_error:
        a.detail = "read error: " + system_reason(in_.error_number());
        return;
    }
  }

 private:
  TextReader& in_;
  Scan last_ = Scan::ok;
};

void complete_record(RecordAssembler& a, RecordSink& sink) {
  if (a.layout.element) sink.means[sink.count] = a.mean;
  ++sink.count;
  ++a.records;
  a.k = 0;
  a.mean = 0.0;
  a.expect = a.layout.element ? Expect::time : Expect::value;
}

// The grammar, the same for both sources: a time value (element output files), `width` values,
// and for the groundwater file the rest of the line.
template <class Source>
Assembly assemble(RecordAssembler& a, Source& in, RecordSink& sink) {
  const RecordLayout& layout = a.layout;
  while (true) {
    Got got = Got::ok;
    switch (a.expect) {
      case Expect::time:
        if (sink.count == sink.capacity) return Assembly::sink_full;
        got = in.time();
        if (got != Got::ok) break;
        if (layout.width > 0) {
          a.expect = Expect::value;
        } else if (layout.groundwater) {
          a.expect = Expect::rest_of_line;
        } else {
          complete_record(a, sink);
        }
        continue;
      case Expect::value: {
        if (a.k == 0 && sink.count == sink.capacity) return Assembly::sink_full;
        if (layout.width > 0) {
          double* record = sink.values + sink.count * layout.width + a.k;
          const double* from = record;
          std::size_t n = 0;
          got = in.values(record, layout.width - a.k, from, n);
          // One pass copies the values into the record and adds them onto its basin mean.
          if (layout.element) {
            a.mean =
                add_to_basin_mean(a.mean, layout.area + a.k, from, record, n, layout.totalarea);
          } else if (from != record) {
            std::copy(from, from + n, record);
          }
          a.k += n;
          if (got != Got::ok) break;
          if (a.k < layout.width) continue;
        }
        if (layout.groundwater) {
          a.expect = Expect::rest_of_line;
        } else {
          complete_record(a, sink);
        }
        continue;
      }
      case Expect::rest_of_line:
        got = in.rest_of_line();
        if (got != Got::ok) break;
        complete_record(a, sink);
        continue;
    }

    if (got == Got::pause) return Assembly::chunk_done;
    if (got == Got::to_reader) return Assembly::to_reader;
    // Where a groundwater record's time value belongs, the end of the file or text that is not
    // a number ends the steps; anywhere else the record is incomplete.
    const Scan last = in.last_scan();
    if (a.expect == Expect::time && layout.groundwater &&
        (last == Scan::end_of_input || last == Scan::not_a_number)) {
      a.end = RecordEnd::no_step;
    } else {
      a.end = record_end(last);
    }
    in.describe(a);
    return Assembly::ended;
  }
}

}  // namespace

RecordAssembler start_records(const RecordLayout& layout) {
  RecordAssembler a;
  a.layout = layout;
  a.expect = layout.element ? Expect::time : Expect::value;
  return a;
}

Assembly assemble_chunk(RecordAssembler& a, const ChunkTokens& tokens, RecordSink& sink) {
  if (a.token == 0 && tokens.offset != a.chunk_offset && tokens.ends != ChunkEnd::read_error) {
    a.resume_offset = a.chunk_offset;
    a.resume_lines = a.lines;
    return Assembly::to_reader;
  }
  ChunkSource in(a, tokens);
  const Assembly progress = assemble(a, in, sink);
  if (progress == Assembly::chunk_done) {
    a.chunk_offset = tokens.end_offset;
    a.lines += tokens.lines;
    a.token = 0;
    a.odd = 0;
  }
  return progress;
}

Assembly assemble_read(RecordAssembler& a, TextReader& in, RecordSink& sink) {
  ReaderSource source(in);
  return assemble(a, source, sink);
}

}  // namespace basinpost
