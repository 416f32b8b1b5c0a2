// Runs the program named by its argument with the console's input as that program's standard
// output: a handle that is a console, which refuses to be written to. Ends with that program's
// status; 2 where it cannot run it.

#include "console.h"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        return 2;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE console_input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                    OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = console_input;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (console_input == INVALID_HANDLE_VALUE || CreateProcessA(argv[1], nullptr, nullptr, nullptr, TRUE, 0,
                                                                nullptr, nullptr, &startup, &process) == 0) {
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
