#pragma once

namespace basinpost {

// One whole run of the post-processor in the working directory: the console dialogue on the
// descriptors `console_in` and `console_out`, warnings and errors on `console_err`. Returns the
// exit status: 0 after a complete run, 1 after an error (one line on `console_err`, or the
// fixed message for a missing river network file).
int run_basinpost(int console_in, int console_out, int console_err);

}  // namespace basinpost
