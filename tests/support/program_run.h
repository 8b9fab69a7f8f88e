#pragma once

#include <string>

namespace vistrel::test {

// What a program run printed and how it ended.
struct ProgramRun {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs a shell command line to its end, capturing both outputs.
ProgramRun RunProgram(const std::string& commandLine);

}  // namespace vistrel::test
