// A program with one planted fault, named by its argument, of a kind a checking build is there to
// catch as a program runs (tests/build_purpose.py runs it in such a build):
//   heap-overflow    a write past the end of a heap block: AddressSanitizer
//   signed-overflow  a sum past INT_MAX: UndefinedBehaviorSanitizer
//   index-past-end   a vector read past its end by operator[]: _GLIBCXX_ASSERTIONS
//   copy-past-array  a string copied into a member array too small for it: _FORTIFY_SOURCE
// The sizes and values are read from a volatile, so that the compiler cannot see the fault (and
// warn of it) and each happens at run time. Built without the check, the fault passes unseen, as it would in
// the program; each stays within memory the program owns.
#include <climits>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: planted_fault heap-overflow|signed-overflow|index-past-end|copy-past-array\n";
        return 2;
    }
    const std::string_view fault = argv[1];
    static volatile int unknown_one = 1;
    const int one = unknown_one;
    const std::size_t four = 4 * static_cast<std::size_t>(unknown_one);
    const std::size_t past_four = 4 * static_cast<std::size_t>(unknown_one);
    if (fault == "heap-overflow") {
        std::vector<char> block(four);
        block.data()[past_four] = 'x';  // the vector's block holds four bytes
        std::cout << int{block[0]} << '\n';
    } else if (fault == "signed-overflow") {
        const int sum = INT_MAX - 1 + one + one;
        std::cout << sum << '\n';
    } else if (fault == "index-past-end") {
        // A vector whose block has room past its end, so that the read stays within it.
        std::vector<int> values(2 * four);
        values.resize(four);
        std::cout << values[past_four] << '\n';
    } else if (fault == "copy-past-array") {
        struct {
            char text[4];  // NOLINT(modernize-avoid-c-arrays): the array whose size the fortified copy knows
            // Room for what the copy writes past the array, read only that way.
            // cppcheck-suppress unusedStructMember
            char rest[28];  // NOLINT(modernize-avoid-c-arrays)
        } record = {};
        // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.strcpy): the unbounded copy is the fault
        std::strcpy(record.text, argv[1]);
        std::cout << record.text << '\n';
    } else {
        std::cerr << "planted_fault: no such fault: " << fault << '\n';
        return 2;
    }
    return 0;
}
