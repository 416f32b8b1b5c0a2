#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace owner_demo_tests {

// Whether a skip is a failure here: in CI (CI set in the environment, as .ci/run and CI services
// set it), where tools/install-test-tools has installed every locale and tool the tests need, so
// that a skip there hides a fault; unless it is a skip by design, `by_design` its short fixed name,
// which the build's test preset names (OWNER_DEMO_SKIPS_BY_DESIGN in CMakePresets.json, names apart
// by spaces, each matched whole). An empty `by_design` is no skip by design. As
// program_under_test.py's skip_fails, for the Python checks.
inline bool skip_fails(std::string_view by_design)
{
    const char* ci = std::getenv("CI");
    if (ci == nullptr || *ci == '\0') {
        return false;
    }
    const char* allowed = std::getenv("OWNER_DEMO_SKIPS_BY_DESIGN");
    std::istringstream names(allowed != nullptr ? allowed : "");
    for (std::string name; names >> name;) {
        if (!by_design.empty() && name == by_design) {
            return false;
        }
    }
    return true;
}

// What a failed skip says, as program_under_test.py's failure_in_ci.
inline std::string failure_in_ci(std::string_view by_design, const std::string& reason)
{
    if (by_design.empty()) {
        return "skipped in CI, where nothing the tests need may be missing: " + reason;
    }
    return "skipped in CI: " + reason + " (by design: " + std::string(by_design) +
           "), a skip by design that this build's test preset does not allow (OWNER_DEMO_SKIPS_BY_DESIGN)";
}

}  // namespace owner_demo_tests

// In a test's body, where it cannot run here, as the build's design makes it (`by_design` the skip's
// name, a C string) or not (""): GTEST_SKIP with `reason`, or a failure where skip_fails says so.
#define OWNER_DEMO_SKIP_BY_DESIGN(by_design, reason)                                                         \
    do {                                                                                                     \
        const char* const owner_demo_skip_name = (by_design);                                                \
        const std::string owner_demo_skip_reason = (reason);                                                 \
        if (owner_demo_tests::skip_fails(owner_demo_skip_name)) {                                            \
            FAIL() << owner_demo_tests::failure_in_ci(owner_demo_skip_name, owner_demo_skip_reason);         \
        }                                                                                                    \
        GTEST_SKIP() << owner_demo_skip_reason;                                                              \
    } while (false)

// A skip that no build's design makes: a failure in CI, always.
#define OWNER_DEMO_SKIP(reason) OWNER_DEMO_SKIP_BY_DESIGN("", reason)
