#pragma once
// Runs a sanitizer canary's child program and gathers what it says: its exit status and its
// standard output and error together, where the sanitizer writes its report.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace canary {

struct Outcome {
    int status = -1;
    std::string output;
};

inline Outcome RunChild(const std::string& program, const std::string& arguments) {
    Outcome outcome;
    const std::string command = "'" + program + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    std::array<char, 4096> chunk{};
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) outcome.output.append(chunk.data(), got);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace canary
