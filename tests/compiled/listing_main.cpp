// Prints the compiled form of a script file, for the listing tests.
#include <fstream>
#include <iostream>
#include <sstream>

#include "interp/interpreter.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: marlun_listing script.mrl\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string source = text.str();
    marlun::Interpreter interpreter(std::cin, std::cout);
    std::vector<std::string_view> lines = marlun::splitSourceLines(source);
    std::cout << interpreter.disassemble(interpreter.tokenizeProgram(lines), true);
    return 0;
}
