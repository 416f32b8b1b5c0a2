// Shows how exclusive owners of integers behave: two owners of an integer each and an empty one,
// before and after the integers' values change. The Russian headings are kept in Windows-1251 and
// written in the console's code page.

#include "ansi_to_oem.h"
#include "auto_ptr.h"
#include "console.h"
#include "standard_output.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

// An owner is shown as the integer it owns, or as NULL when it owns none: the address decides,
// so an owned 0 is still shown as 0.
std::ostream& operator<<(std::ostream& out, const auto_ptr<int>& owner)
{
    if (owner.get() == nullptr) {
        return out << "NULL";
    }
    return out << *owner;
}

namespace {

// The headings as Windows-1251 bytes, whatever the encoding of this file or the compiler's
// character set.
// "После инициализации:" (after initialisation)
constexpr std::string_view heading_after_initialisation =
    "\xCF\xEE\xF1\xEB\xE5 \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xE8:";
// "После придания значений:" (after values were assigned)
constexpr std::string_view heading_after_assignment =
    "\xCF\xEE\xF1\xEB\xE5 \xEF\xF0\xE8\xE4\xE0\xED\xE8\xFF \xE7\xED\xE0\xF7\xE5\xED\xE8\xE9:";

void write_heading(std::string_view windows_1251)
{
    std::cout << ansi_to_oem(std::string(windows_1251)) << std::endl;
}

void write_owner(const char* label, const auto_ptr<int>& owner)
{
    std::cout << label << owner << std::endl;
}

}  // namespace

int main()
{
    auto_ptr<int> p(new int(42));
    auto_ptr<int> q(new int(0));
    auto_ptr<int> r;

    write_heading(heading_after_initialisation);
    write_owner(" p: ", p);
    write_owner(" q: ", q);
    write_owner(" r: ", r);

    *q = *p;
    *p = -77;

    write_heading(heading_after_assignment);
    write_owner(" p: ", p);
    write_owner(" q: ", q);
    write_owner(" r: ", r);

    _getch();

    // Lines that never arrived must not pass for a successful run; the demonstration still goes
    // through to the end, key included, before it says so, with the reason of the write that
    // failed, kept as it failed. What is still buffered is written first and standard output then
    // closed, so that their failures count too.
    close_standard_output();
    if (const std::optional<std::string> failure = standard_output_failure()) {
        std::cerr << "owner_demo: writing standard output failed: " << *failure << std::endl;
        return 1;
    }
    return 0;
}
