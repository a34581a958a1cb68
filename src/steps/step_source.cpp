#include "steps/step_source.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "steps/step_aggregation.hpp"
#include "steps/step_reader.hpp"

namespace basinpost {

namespace {
// Steps a worker may read ahead of the main loop, per file.
constexpr std::size_t kStepsInFlight = 4;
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

  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t produced = 0;  // records put into the ring (guarded by mutex)
  std::uint64_t consumed = 0;  // records handed back by the main loop (guarded by mutex)
  bool finished = false;       // a record broke off: nothing more is read (worker side)

  bool is_element_file() const { return number < kElementFiles; }

  // Reads the next record into `slot`; for an element output file also its basin mean.
  void fill(Slot& slot, const Model_Data& DS, double totalarea) {
    slot.end = is_element_file() ? read_element_record(file.in, number, slot.values)
                                 : read_river_record(file.in, slot.values);
    if (slot.end == RecordEnd::complete) {
      if (is_element_file()) slot.mean = basin_mean(slot.values.data(), DS, totalarea);
    } else {
      slot.detail = describe_record_end(slot.end, file.in);
    }
  }
};

StepSource::StepSource(std::array<ModelOutputFile, kModelOutputFiles> files, const Model_Data& DS,
                       double totalarea, unsigned workers)
    : DS_(DS), totalarea_(totalarea) {
  const unsigned threads = std::min<unsigned>(workers, kModelOutputFiles);
  const std::size_t ring = threads > 1 ? kStepsInFlight : 1;
  for (int i = 0; i < kModelOutputFiles; ++i) {
    auto channel = std::make_unique<Channel>();
    channel->file = std::move(files[static_cast<std::size_t>(i)]);
    channel->number = i;
    const std::int32_t count = i < kElementFiles ? DS.NumEle : DS.NumRiv;
    channel->slots.resize(ring);
    for (Channel::Slot& slot : channel->slots)
      slot.values.assign(static_cast<std::size_t>(count), 0.0);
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
    channel->changed.notify_all();
  }
  for (std::thread& thread : threads_)
    thread.join();
  threads_.clear();
}

void StepSource::work(std::vector<Channel*> mine) {
  gate_open_.wait(false);
  while (true) {
    bool reading = false;
    for (Channel* c : mine) {
      if (c->finished) continue;
      reading = true;
      Channel::Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(c->mutex);
        c->changed.wait(lock, [&] { return stop_ || c->produced - c->consumed < c->slots.size(); });
        if (stop_) return;
        slot = &c->slots[c->produced % c->slots.size()];
      }
      c->fill(*slot, DS_, totalarea_);
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->finished = slot->end != RecordEnd::complete;
        ++c->produced;
      }
      c->changed.notify_all();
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
      c.changed.wait(lock, [&] { return c.produced > c.consumed; });
      slot = &c.slots[c.consumed % c.slots.size()];
    } else {
      slot = &c.slots[0];
      c.fill(*slot, DS_, totalarea_);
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
      view.element[static_cast<std::size_t>(c.number)] = slot->values.data();
      view.mean[static_cast<std::size_t>(c.number)] = slot->mean;
    } else {
      view.river[static_cast<std::size_t>(c.number - kElementFiles)] = slot->values.data();
    }
  }
  return StepFetch::step;
}

void StepSource::release() {
  if (threads_.empty()) return;
  for (auto& channel : channels_) {
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      ++channel->consumed;
    }
    channel->changed.notify_all();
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
