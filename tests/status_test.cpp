// A status is ok only when it says so: a failure stays one whatever its message, and one already
// shown on the console carries none.

#include "textio/status.hpp"

#include <gtest/gtest.h>

namespace basinpost {
namespace {

TEST(Status, AFailureIsOneWhateverItsMessage) {
  EXPECT_TRUE(Status().ok());
  EXPECT_FALSE(Status::failure("").ok());
  EXPECT_FALSE(Status::failure("").already_shown());
  EXPECT_EQ(Status::failure("sh.mesh: cannot open").message(), "sh.mesh: cannot open");
  const Status shown = Status::shown();
  EXPECT_FALSE(shown.ok());
  EXPECT_TRUE(shown.already_shown());
  EXPECT_EQ(shown.message(), "");
}

}  // namespace
}  // namespace basinpost
