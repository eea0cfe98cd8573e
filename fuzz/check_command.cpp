// Runs marlun-check's command line on arbitrary bytes as a script file: the first byte picks the
// options (text or JSON, a --select or --ignore list), the rest is the file. Whatever the bytes,
// the command must return one of its exit codes and write what it writes without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "check/command.h"
#include "fuzz/command_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    marlun::fuzz::ScriptFile file(data + 1, size - 1);
    std::vector<std::string> args = {"marlun-check"};
    if (data[0] & 1) {
        args.emplace_back("--format=json");
    }
    if (data[0] & 2) {
        args.emplace_back("--select=M0");
    }
    if (data[0] & 4) {
        args.emplace_back("--ignore=M06,M001");
    }
    args.push_back(file.path());
    int code = marlun::fuzz::runCommand(marlun::runCheckCommand, args);
    if (code < 0 || code > 2) {
        std::abort();
    }
    return 0;
}
