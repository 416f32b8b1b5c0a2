// Writes its standard input to std::cout in one piece, through the console output the program has:
// text longer than std::cout's buffer there, for the checks of where the buffer ends.

#include <iostream>

int main()
{
    std::cout << std::cin.rdbuf() << std::flush;
    return std::cout ? 0 : 1;
}
