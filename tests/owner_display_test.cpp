// The owner display lives beside the program's main; it is compiled here with that main renamed,
// so that the test's own can run.
#include "ansi_to_oem.h"
#include "auto_ptr.h"
#include "console.h"

#include <iostream>
#include <string>

#define main owner_demo_main
#include "owner_demo.cpp"  // NOLINT(bugprone-suspicious-include): the display is tested where it lives
#undef main

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <sstream>
#include <type_traits>
#include <utility>

namespace {

static_assert(!std::is_copy_constructible_v<auto_ptr<int>>);
static_assert(!std::is_copy_assignable_v<auto_ptr<int>>);
static_assert(!std::is_move_constructible_v<auto_ptr<int>>);
static_assert(!std::is_move_assignable_v<auto_ptr<int>>);

std::string shown(const auto_ptr<int>& owner)
{
    std::ostringstream out;
    out << owner;
    return out.str();
}

TEST(OwnerDisplay, ShowsTheOwnedIntegerOrNull)
{
    EXPECT_EQ(shown(auto_ptr<int>()), "NULL");
    const std::array<std::pair<int, const char*>, 5> cases = {
        {{0, "0"}, {42, "42"}, {-77, "-77"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shown(auto_ptr<int>(new int(value))), text);
    }
}

}  // namespace
