#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace owner_demo_tests {

// Whether a skip for `reason` is a failure here: in CI (CI set in the environment, as .ci/run and
// CI services set it), where tools/install-test-tools has installed every locale and tool the tests
// need, so that a skip there hides a fault; unless the reason holds one of the skips the build's
// design makes, which its test preset names (OWNER_DEMO_SKIPS_BY_DESIGN in CMakePresets.json, split
// at '|'). As program_under_test.py's skip_fails, for the Python checks.
inline bool skip_fails(std::string_view reason)
{
    const char* ci = std::getenv("CI");
    if (ci == nullptr || *ci == '\0') {
        return false;
    }
    const char* by_design = std::getenv("OWNER_DEMO_SKIPS_BY_DESIGN");
    std::string_view rest = by_design != nullptr ? by_design : "";
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('|'), rest.size());
        const std::string_view part = rest.substr(0, end);
        if (!part.empty() && reason.find(part) != std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return true;
}

}  // namespace owner_demo_tests

// In a test's body, where it cannot run here: GTEST_SKIP with `reason`, or a failure where
// skip_fails says so.
#define OWNER_DEMO_SKIP(reason)                                                                              \
    do {                                                                                                     \
        const std::string owner_demo_skip_reason = (reason);                                                 \
        if (owner_demo_tests::skip_fails(owner_demo_skip_reason)) {                                          \
            FAIL() << "skipped in CI, where nothing the tests need may be missing: "                         \
                   << owner_demo_skip_reason;                                                                \
        }                                                                                                    \
        GTEST_SKIP() << owner_demo_skip_reason;                                                              \
    } while (false)
