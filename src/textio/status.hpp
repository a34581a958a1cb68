#pragma once

// The outcome of a reader, a writer or a run phase, and the warnings a run gives on its way.
// Subsystems return them as values; only the run's entry turns a failure into a message and an
// exit status, and only its console shows warnings.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace basinpost {

// Ok, or a failure with one line that names the file, the place in it and what was wrong. A
// failure that the console has already shown in its own words (the missing river network)
// carries no message. A status must be looked at: one that is dropped is a compile-time warning.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status failure(std::string message) { return Status(State::failed, std::move(message)); }
  // A failure whose message is already on the console.
  static Status shown() { return Status(State::shown, std::string()); }

  bool ok() const { return state_ == State::ok; }
  bool already_shown() const { return state_ == State::shown; }
  const std::string& message() const { return message_; }

 private:
  enum class State : std::uint8_t { ok, failed, shown };

  Status(State state, std::string message) : state_(state), message_(std::move(message)) {}
  State state_ = State::ok;
  std::string message_;  // empty unless failed
};

// A warning: one line for standard error that names the file and what was odd; the run goes on.
struct Warning {
  std::string text;  // begins with "warning: "
};

// The system's reason for a failure with the error number `error_number` ("No such file or
// directory").
std::string system_reason(int error_number);

// "NAME: WHAT: REASON", for example "sh.GW.txt: read error: Input/output error".
Status system_failure(std::string_view name, std::string_view what, int error_number);

}  // namespace basinpost
