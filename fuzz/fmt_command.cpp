// Runs marlun-fmt's command line on arbitrary bytes as a script file, printing it and rewriting
// it in place (-i): the command must return one of its exit codes, and -i must leave the file
// either as it was or as the formatter prints it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "format/command.h"
#include "format/formatter.h"
#include "fuzz/command_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    marlun::fuzz::ScriptFile file(data, size);
    int printed = marlun::fuzz::runCommand(marlun::runFormatCommand, {"marlun-fmt", file.path()});
    int rewritten =
        marlun::fuzz::runCommand(marlun::runFormatCommand, {"marlun-fmt", "-i", file.path()});
    if (printed != 0 || rewritten != 0) {
        std::abort();
    }
    std::ifstream in(file.path(), std::ios::binary);
    std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    marlun::SourceFile source(std::string(reinterpret_cast<const char*>(data), size));
    if (now != marlun::formatScript(source).text) {
        std::abort();
    }
    return 0;
}
