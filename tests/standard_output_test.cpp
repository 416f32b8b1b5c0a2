// The reason main's message gives for lost output: the first failed write's, the cause of what
// followed.

#include "standard_output.h"

#include <gtest/gtest.h>

TEST(StandardOutput, KeepsTheFirstFailure)
{
    EXPECT_FALSE(standard_output_failure().has_value());
    keep_standard_output_failure("No space left on device");
    keep_standard_output_failure("Bad file descriptor");
    EXPECT_EQ(standard_output_failure(), "No space left on device");
}
