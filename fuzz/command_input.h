// For the fuzz targets of the tools' command lines: the input as a file on disk, and a command
// run on it with its standard output discarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace marlun::fuzz {

/// The bytes written to a file of their own, removed again at the end.
class ScriptFile {
  public:
    ScriptFile(const std::uint8_t* data, std::size_t size) {
        const char* base = std::getenv("TMPDIR");
        name = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
               "/marlun-fuzz-XXXXXX.mrl";
        int fd = ::mkstemps(name.data(), 4);
        if (fd < 0) {
            std::abort();
        }
        while (size > 0) {
            ssize_t put = ::write(fd, data, size);
            if (put <= 0) {
                std::abort();
            }
            data += put;
            size -= static_cast<std::size_t>(put);
        }
        ::close(fd);
    }
    ~ScriptFile() { ::unlink(name.c_str()); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    const std::string& path() const { return name; }

  private:
    std::string name;
};

/// Runs a command's entry point with these arguments, standard input empty and standard output
/// (std::cout) and standard error (std::cerr) discarded.
inline int runCommand(int (*command)(int, char**), std::vector<std::string> args) {
    static std::ostream* discard = [] {
        if (std::freopen("/dev/null", "r", stdin) == nullptr) {
            std::abort();
        }
        return new std::ostream(nullptr);
    }();
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::streambuf* out = std::cout.rdbuf(discard->rdbuf());
    std::streambuf* err = std::cerr.rdbuf(discard->rdbuf());
    int code = command(static_cast<int>(args.size()), argv.data());
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::cout.clear();
    std::cerr.clear();
    return code;
}

} // namespace marlun::fuzz
