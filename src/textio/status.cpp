/*
 * Turns a system error number into words and builds failed statuses from them.
 */
#include "textio/status.hpp"

#include <cstring>

namespace basinpost {

std::string system_reason(int error_number) {
  // Returning a string copies the text, which a later strerror call may overwrite.
  return std::strerror(error_number);
}

Status system_failure(std::string_view name, std::string_view what, int error_number) {
  std::string message(name);
  message.append(": ").append(what).append(": ").append(system_reason(error_number));
  return Status::failure(std::move(message));
}

}  // namespace basinpost
