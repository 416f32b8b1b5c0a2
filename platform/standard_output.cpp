// The one kept reason of standard_output.h, which every buffer in place of std::cout's writes and
// main reads.

#include "standard_output.h"

#include <utility>

namespace {

// Constant-initialised, so that it outlives the buffers, which are flushed after main.
std::optional<std::string> kept_failure;

}  // namespace

void keep_standard_output_failure(std::string reason)
{
    if (!kept_failure) {
        kept_failure = std::move(reason);
    }
}

std::optional<std::string> standard_output_failure()
{
    return kept_failure;
}
