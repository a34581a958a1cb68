#include "steps/step_source.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "steps/step_reader.hpp"

namespace basinpost {

namespace {
// Steps a worker may read ahead of the main loop, per file, and the bytes that a file's buffered
// steps may take: a large mesh reads fewer steps ahead.
constexpr std::size_t kStepsInFlight = 8;
constexpr std::size_t kBytesInFlight = std::size_t{8} << 20;
}  // namespace

struct StepSource::Channel {
  struct Slot {
    std::vector<double> values;
    double mean = 0.0;
    RecordEnd end = RecordEnd::complete;
    std::string detail;  // what broke the record off, for the message
  };

  ModelOutputFile file;
  int number = 0;  // 0 to 5: element output file j; 6 to 11: river flux file number - 5
  std::vector<Slot> slots;

  // The ring's hand-over. A worker that finds the ring full sleeps until half of it is free
  // again, so that it is woken once per few steps rather than once per step.
  std::mutex mutex;
  std::condition_variable space;  // the worker waits for free slots
  std::condition_variable ready;  // the main loop waits for a record
  std::uint64_t produced = 0;     // records put into the ring (guarded by mutex)
  std::uint64_t consumed = 0;     // records accepted by the main loop (guarded by mutex)
  bool worker_waiting = false;    // (guarded by mutex)
  bool main_waiting = false;      // (guarded by mutex)
  bool finished = false;          // a record broke off: nothing more is read (reading side)
  std::uint64_t committed = 0;    // records added into the run sums (reading side)

  bool is_element_file() const { return number < kElementFiles; }
  std::size_t refill_mark() const { return slots.size() - slots.size() / 2; }
  Slot& slot_of(std::uint64_t record) { return slots[record % slots.size()]; }

  // Adds the accepted records before `end` into the per-element sums, in step order.
  void commit_before(std::uint64_t end, const ElementTables& tables, RunSums& sums) {
    for (; committed < end; ++committed) {
      if (is_element_file()) {
        add_element_values(number, slot_of(committed).values.data(), tables, sums);
      }
    }
  }

  // Reads record `record` into its slot; for an element output file also its basin mean. The
  // slot's earlier record, accepted by now, is added into the sums first.
  void fill(std::uint64_t record, const ElementTables& tables, double totalarea, RunSums& sums) {
    if (record >= slots.size()) commit_before(record + 1 - slots.size(), tables, sums);
    Slot& slot = slot_of(record);
    slot.end = is_element_file() ? read_element_record(file.in, number, slot.values)
                                 : read_river_record(file.in, slot.values);
    if (slot.end == RecordEnd::complete) {
      if (is_element_file()) slot.mean = basin_mean(slot.values.data(), tables, totalarea);
    } else {
      try {
        slot.detail = describe_record_end(slot.end, file.in);
      } catch (const std::bad_alloc&) {
        slot.detail.clear();  // the message goes without its excerpt
      }
    }
  }
};

StepSource::StepSource(std::array<ModelOutputFile, kModelOutputFiles> files, const Model_Data& DS,
                       const ElementTables& tables, double totalarea, RunSums& sums,
                       unsigned workers)
    : tables_(tables), totalarea_(totalarea), sums_(sums) {
  const unsigned threads = std::min<unsigned>(workers, kModelOutputFiles);
  for (int i = 0; i < kModelOutputFiles; ++i) {
    auto channel = std::make_unique<Channel>();
    channel->file = std::move(files[static_cast<std::size_t>(i)]);
    channel->number = i;
    const std::int32_t count = i < kElementFiles ? DS.NumEle : DS.NumRiv;
    const std::size_t record_bytes = (static_cast<std::size_t>(count) + 1) * sizeof(double);
    const std::size_t ring =
        threads > 1 ? std::clamp<std::size_t>(kBytesInFlight / record_bytes, 2, kStepsInFlight) : 1;
    channel->slots.resize(ring);
    for (Channel::Slot& slot : channel->slots) {
      slot.values.assign(static_cast<std::size_t>(count), 0.0);
    }
    channels_.push_back(std::move(channel));
  }
  if (threads <= 1) return;

  // Deal the files to the workers, the largest records first, each to the least loaded worker.
  std::vector<Channel*> order;
  for (auto& channel : channels_)
    order.push_back(channel.get());
  auto weight = [&](const Channel* c) {
    return c->is_element_file() ? std::int64_t{DS.NumEle} + 1 : std::int64_t{DS.NumRiv} + 1;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const Channel* a, const Channel* b) { return weight(a) > weight(b); });
  std::vector<std::vector<Channel*>> shares(threads);
  std::vector<std::int64_t> load(threads, 0);
  for (Channel* c : order) {
    const auto least =
        static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    shares[least].push_back(c);
    load[least] += weight(c);
  }
  // Each worker reads its files in reading order, step by step.
  for (auto& share : shares) {
    std::sort(share.begin(), share.end(),
              [](const Channel* a, const Channel* b) { return a->number < b->number; });
  }
  // Workers wait at the gate until every one of them has started, so that a thread that cannot
  // be created leaves all files unread and the run reads them in this thread instead.
  try {
    for (auto& share : shares)
      threads_.emplace_back(&StepSource::work, this, share);
  } catch (const std::system_error&) {
    stop_workers();
    stop_ = false;
    for (auto& channel : channels_)
      channel->slots.resize(1);
  }
  gate_open_ = true;
  gate_open_.notify_all();
}

StepSource::~StepSource() {
  stop_workers();
}

void StepSource::stop_workers() {
  stop_ = true;
  gate_open_ = true;
  gate_open_.notify_all();
  for (auto& channel : channels_) {
    { std::lock_guard<std::mutex> lock(channel->mutex); }
    channel->space.notify_all();
  }
  for (std::thread& thread : threads_)
    thread.join();
  threads_.clear();
}

void StepSource::finish() {
  stop_workers();
  for (auto& channel : channels_)
    channel->commit_before(channel->consumed, tables_, sums_);
}

void StepSource::work(std::vector<Channel*> mine) {
  gate_open_.wait(false);
  while (true) {
    bool reading = false;
    for (Channel* c : mine) {
      if (c->finished) continue;
      reading = true;
      std::uint64_t record = 0;
      {
        std::unique_lock<std::mutex> lock(c->mutex);
        if (c->produced - c->consumed == c->slots.size()) {
          c->worker_waiting = true;
          c->space.wait(lock,
                        [&] { return stop_ || c->produced - c->consumed <= c->refill_mark(); });
          c->worker_waiting = false;
        }
        if (stop_) return;
        record = c->produced;
      }
      c->fill(record, tables_, totalarea_, sums_);
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->finished = c->slot_of(record).end != RecordEnd::complete;
        ++c->produced;
        wake = c->main_waiting;
      }
      if (wake) c->ready.notify_one();
    }
    if (!reading) return;
  }
}

StepFetch StepSource::fetch(std::int64_t step, StepView& view, std::string& message) {
  const bool threaded = !threads_.empty();
  for (auto& channel : channels_) {
    Channel& c = *channel;
    Channel::Slot* slot = nullptr;
    if (threaded) {
      std::unique_lock<std::mutex> lock(c.mutex);
      if (c.produced == c.consumed) {
        c.main_waiting = true;
        c.ready.wait(lock, [&] { return c.produced > c.consumed; });
        c.main_waiting = false;
      }
      slot = &c.slot_of(c.consumed);
    } else {
      c.fill(c.produced, tables_, totalarea_, sums_);
      slot = &c.slot_of(c.produced);
      ++c.produced;
    }

    switch (slot->end) {
      case RecordEnd::complete:
        break;
      case RecordEnd::no_step:
        return StepFetch::end;
      case RecordEnd::read_error:
        message = c.file.name + ": " + slot->detail;
        return StepFetch::failed;
      case RecordEnd::ends_early:
      case RecordEnd::not_a_number:
        message = "warning: " + c.file.name + ": step " + std::to_string(step) +
                  " is incomplete (" + slot->detail + "); the output covers the " +
                  std::to_string(step - 1) + " complete steps before it";
        return StepFetch::incomplete;
    }
    if (c.is_element_file()) {
      view.mean[static_cast<std::size_t>(c.number)] = slot->mean;
    } else {
      view.river[static_cast<std::size_t>(c.number - kElementFiles)] = slot->values.data();
    }
  }
  return StepFetch::step;
}

void StepSource::release() {
  for (auto& channel : channels_) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      ++channel->consumed;
      wake = channel->worker_waiting &&
             channel->produced - channel->consumed <= channel->refill_mark();
    }
    if (wake) channel->space.notify_one();
  }
}

unsigned StepSource::workers_from_environment() {
  if (const char* text = std::getenv("BASINPOST_THREADS")) {
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error == std::errc() && stop == end && value >= 1) return value;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace basinpost
