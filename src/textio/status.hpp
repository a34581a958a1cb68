#pragma once

#include <string>
#include <utility>

namespace basinpost {

// The outcome of a reader, a writer or a run phase: ok, or one line that names the file, the
// place in it and what was wrong. Only the run's entry turns a failure into a message and an exit
// status.
class Status {
 public:
  Status() = default;
  static Status failure(std::string message) { return Status(std::move(message)); }

  bool ok() const { return message_.empty(); }
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}
  std::string message_;
};

}  // namespace basinpost
