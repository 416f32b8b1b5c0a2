// Writes its standard input to std::cout in one piece, through the program's own terminal output
// (the console's on Windows, the converting one on a terminal elsewhere): text longer than
// std::cout's buffer there, for the checks of where the buffer ends.

#include <iostream>
#include <iterator>
#include <string>

int main()
{
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::cout << text << std::flush;
    return std::cout ? 0 : 1;
}
