// skip_in_ci.h's verdict, as a table: whether a skip fails, by CI and the skips by design the test
// preset names, each name matched whole. skips_in_ci.py runs the skips themselves.
#include "saved_environment.h"
#include "skip_in_ci.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct skip_case {
    const char* ci;         // nullptr: not set
    const char* allowed;    // OWNER_DEMO_SKIPS_BY_DESIGN
    const char* by_design;  // the skip's name, "" for none
    bool fails;
};

// The test changes CI and OWNER_DEMO_SKIPS_BY_DESIGN, and puts them back as they were.
class SkipInCi : public testing::Test {
protected:
    // As `tested` has them: its CI, unset for nullptr, and its skips by design.
    static void put_environment(const skip_case& tested)
    {
        saved_environment::put("CI", tested.ci);
        saved_environment::put("OWNER_DEMO_SKIPS_BY_DESIGN", tested.allowed);
    }

private:
    saved_environment saved_{{"CI", "OWNER_DEMO_SKIPS_BY_DESIGN"}};
};

TEST_F(SkipInCi, FailsInCiUnlessTheTestPresetNamesItsSkipByDesign)
{
    const std::vector<skip_case> cases = {
        {nullptr, "", "", false},
        {"", "", "musl-locales", false},
        {"true", "", "", true},
        {"true", "", "musl-locales", true},
        {"true", "musl-locales", "", true},  // a skip by no design fails, whatever the list
        {"true", "musl-locales", "musl-locales", false},
        {"true", "static-program  musl-locales", "musl-locales", false},
        {"true", "musl", "musl-locales", true},  // a name cut short is not the name
        {"true", "a", "musl-locales", true},
        {"true", "musl-locales-x", "musl-locales", true},
        {"true", "musl-locales|static-program", "musl-locales", true},
    };
    for (const skip_case& c : cases) {
        put_environment(c);
        EXPECT_EQ(owner_demo_tests::skip_fails(c.by_design), c.fails)
            << "CI=" << (c.ci != nullptr ? c.ci : "(unset)") << " OWNER_DEMO_SKIPS_BY_DESIGN=\"" << c.allowed
            << "\", the skip " << (*c.by_design != '\0' ? c.by_design : "by no design");
    }
}

}  // namespace
