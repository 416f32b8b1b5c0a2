#pragma once

// The Windows console operations the program uses, for systems that have none. The text is taken
// to be stored in Windows-1251 and shown in code page 866, as on a Windows console set up for
// Russian.
//
// The program calls them by their Windows names, as it does on Windows: members of an inline
// namespace are found from the global namespace as if they were declared there, while no name
// with a leading underscore, which the global namespace keeps for the implementation, is.
inline namespace windows_names {

// Translates the NUL-terminated Windows-1251 text `ansi` into code page 866 at `oem`, one byte for
// each byte, and ends it with NUL. A character 866 lacks becomes the lookalike that CharToOemA gives
// under wine, or '?'. Returns nonzero, or 0 when either pointer is null.
int CharToOemA(const char* ansi, char* oem);

// Waits for one keystroke on standard input and returns its first byte, without echo and without
// waiting for Enter; a key that sends several bytes is taken whole. When standard input is no
// terminal, takes one byte, and returns -1 at once when there is none to come.
int _getch();

}  // namespace windows_names
