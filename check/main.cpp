// marlun-check: reports the mistakes in marlun scripts that the interpreter passes over silently.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef MARLUN_CHECK_JSON
#include <nlohmann/json.hpp>
#endif

#include "check/checker.h"

namespace {

constexpr std::string_view kUsage =
    "usage: marlun-check [options] FILE...   (- reads standard input)\n"
    "  --format=text|json   gcc-style lines (default) or one JSON array\n"
    "  --select=CODES       report only these codes (comma-separated; a prefix such as M06 works)\n"
    "  --ignore=CODES       never report these codes\n"
    "  --list               every code with its severity and one line\n"
    "  --explain CODE       the documentation of one code\n"
    "Exit code: 1 when an error or warning was reported, 0 otherwise, 2 for a usage error or a\n"
    "file that cannot be read.\n";

int usageError(std::string_view message) {
    std::cerr << "marlun-check: " << message << "\n" << kUsage;
    return 2;
}

bool readAll(const std::string& path, std::string& text) {
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

} // namespace

int main(int argc, char** argv) {
    using namespace marlun;
    std::vector<std::string> files;
    CheckOptions options;
    bool json = false;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string_view option) -> std::optional<std::string> {
            if (arg.substr(0, option.size()) == option && arg.size() > option.size() &&
                arg[option.size()] == '=') {
                return std::string(arg.substr(option.size() + 1));
            }
            if (arg == option && i + 1 < argc) {
                return std::string(argv[++i]);
            }
            return std::nullopt;
        };
        if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
            files.emplace_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage
                      << "More: man marlun-check, and docs/tools.md (installed in "
                         "/usr/share/doc/marlun/docs).\n";
            return 0;
        } else if (arg == "--list") {
            for (const CodeInfo& info : checkCodes()) {
                std::string severity(severityName(info.severity));
                severity.resize(9, ' ');
                std::cout << info.code << "  " << severity << info.summary << "\n";
            }
            return 0;
        } else if (arg.substr(0, 9) == "--explain") {
            std::optional<std::string> code = value("--explain");
            if (!code) {
                return usageError("--explain needs a code, e.g. --explain M001");
            }
            const CodeInfo* info = findCode(*code);
            if (!info) {
                return usageError("no such code: " + *code + " (see --list)");
            }
            std::cout << info->documentation;
            return 0;
        } else if (arg.substr(0, 8) == "--format") {
            std::optional<std::string> format = value("--format");
            if (format == "json") {
                json = true;
            } else if (format == "text") {
                json = false;
            } else {
                return usageError("--format is text or json");
            }
        } else if (arg.substr(0, 8) == "--select" || arg.substr(0, 8) == "--ignore") {
            bool select = arg.substr(0, 8) == "--select";
            std::optional<std::string> codes = value(select ? "--select" : "--ignore");
            if (!codes) {
                return usageError(std::string(arg) + " needs a list of codes");
            }
            for (const std::string& code : splitCodes(*codes)) {
                (select ? options.select : options.ignore).push_back(code);
            }
        } else {
            return usageError("unknown option " + std::string(arg));
        }
    }
    if (files.empty()) {
        return usageError("no file to check");
    }
#ifndef MARLUN_CHECK_JSON
    if (json) {
        std::cerr << "marlun-check: built without JSON support (needs nlohmann-json3-dev)\n";
        return 2;
    }
#endif

    bool reported = false;
    bool unreadable = false;
#ifdef MARLUN_CHECK_JSON
    nlohmann::json all = nlohmann::json::array();
#endif
    for (const std::string& path : files) {
        std::string text;
        if (!readAll(path, text)) {
            std::cerr << "marlun-check: cannot read " << path << "\n";
            unreadable = true;
            continue;
        }
        SourceFile source(std::move(text));
        std::string shown = path == "-" ? "<stdin>" : path;
        for (const Finding& f : checkScript(source, options)) {
            if (f.severity != Severity::Note) {
                reported = true;
            }
            if (json) {
#ifdef MARLUN_CHECK_JSON
                nlohmann::json item = {
                    {"file", shown},
                    {"line", f.line},
                    {"column", f.column},
                    {"endColumn", f.endColumn},
                    {"severity", severityName(f.severity)},
                    {"code", f.code},
                    {"message", f.message},
                    {"replacement", f.replacement ? nlohmann::json(*f.replacement) : nullptr},
                };
                all.push_back(std::move(item));
#endif
            } else {
                std::cout << shown << ":" << f.line << ":" << f.column << ": "
                          << severityName(f.severity) << ": " << f.message << " [" << f.code
                          << "]\n";
            }
        }
    }
#ifdef MARLUN_CHECK_JSON
    if (json) {
        // Scripts may hold any bytes; invalid UTF-8 is replaced rather than thrown on.
        std::cout << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
#endif
    std::cout.flush();
    if (unreadable) {
        return 2;
    }
    return reported ? 1 : 0;
}
