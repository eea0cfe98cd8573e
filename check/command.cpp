// The marlun-check command line: reports the mistakes in marlun scripts that the interpreter
// passes over silently.
#include "check/command.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef MARLUN_CHECK_JSON
#include <nlohmann/json.hpp>
#endif

#include "check/checker.h"
#include "marlun/version.h"
#include "host/tool.h"

namespace {

// Codes are upper case; what the user types may not be.
std::string upperCase(std::string text) {
    // Only ASCII a–z are changed; every other byte, including UTF-8, is left as it is.
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The same text is printed for --help and after every usage error.
constexpr std::string_view kUsage =
    "usage: marlun-check [options] FILE...   (- reads standard input)\n"
    "  --format=text|json   gcc-style lines (default) or one JSON array\n"
    "  --select=CODES       report only these codes (comma-separated; a prefix such as M06 works)\n"
    "  --ignore=CODES       never report these codes\n"
    "  --list               every code with its severity and one line\n"
    "  --explain CODE       the documentation of one code\n"
    "Exit code: 1 when an error or warning was reported, 0 otherwise, 2 for a usage error, an\n"
    "unknown code or a file that cannot be read, 3 out of memory, 4 the report could not be\n"
    "written.\n";

// Returns 2 so that callers can return the result directly as the exit code.
int usageError(std::string_view message) {
    std::cerr << "marlun-check: " << message << "\n" << kUsage;
    return 2;
}

// Reads a whole file (or standard input for "-"); on failure, the reason.
bool readAll(const std::string& path, std::string& text, std::string& reason) {
    // "-" reads standard input, which is never closed here. Binary mode keeps the bytes exactly as
    // they are on every platform. The text is appended to, so callers pass an empty string.
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = marlun::systemReason(errno);
        return false;
    }
    char block[1 << 16];
    std::size_t got = 0;
    // errno is cleared so that a value left from an earlier call is not reported as this read's
    // failure.
    errno = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        text.append(block, got);
    }
    bool failed = std::ferror(file) != 0;
    // errno is saved before fclose, which may change it.
    int error = errno;
    if (file != stdin) {
        std::fclose(file);
    }
    if (failed) {
        // A directory opens on some systems and fails at the first read.
        reason = marlun::systemReason(error != 0 ? error : EIO);
        return false;
    }
    return true;
}

#ifdef MARLUN_CHECK_JSON
// Standard base64 with '=' padding: every 3 bytes become 4 digits. For example, "ab" (0x61 0x62)
// makes the group 0x616200, which gives "YWI=". Empty input gives an empty string.
std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}
#endif

// "unknown code ZZZ (did you mean M001?)": the words of a list that name no code, or empty.
std::string unknownCodes(const std::vector<std::string>& codes) {
    // Collects the words for which namesCodes is false, each cut to 20 characters by displayText,
    // joined by "; ". For example, "M6O" gives "unknown code M6O (did you mean M060?)". A list
    // whose words all name codes gives an empty string.
    std::string complaint;
    for (const std::string& code : codes) {
        if (marlun::namesCodes(code)) {
            continue;
        }
        complaint += complaint.empty() ? "unknown code " : "; unknown code ";
        complaint += marlun::displayText(code, 20);
        std::string_view near = marlun::closestCode(code);
        if (!near.empty()) {
            complaint += " (did you mean ";
            complaint += near;
            complaint += "?)";
        }
    }
    return complaint;
}

} // namespace

// Arguments are read in one pass. --help, --list, --version and --explain return as soon as they
// are reached, even when files were named. Any usage error returns 2 before a file is read.
int marlun::runCheckCommand(int argc, char** argv) {
    using namespace marlun;
    std::vector<std::string> files;
    CheckOptions options;
    bool json = false;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Accepts "--opt=value" or "--opt value". The second form consumes the next argument by
        // advancing i. Anything else gives nullopt.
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
        // "-" stands for standard input, and an empty argument is taken as a file name. After
        // "--", every argument is a file.
        if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
            files.emplace_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage
#ifdef _WIN32
                      << "More: doc\\marlun-check.html beside marlun-check.exe.\n";
#else
                      << "More: man marlun-check, and docs/tools.md (installed in "
                         "/usr/share/doc/marlun/docs).\n";
#endif
            return 0;
        } else if (arg == "--list") {
            for (const CodeInfo& info : checkCodes()) {
                std::string severity(severityName(info.severity));
                // Pads the severity to 9 columns ("warning" becomes "warning" plus two spaces), so
                // the summaries line up.
                severity.resize(9, ' ');
                std::cout << info.code << "  " << severity << info.summary << "\n";
            }
            return 0;
        } else if (arg == "--version") {
            std::cout << "marlun-check " << kMarlunVersion << "\n";
            return 0;
        } else if (arg.substr(0, 9) == "--explain") {
            std::optional<std::string> code = value("--explain");
            if (!code) {
                return usageError("--explain needs a code, e.g. --explain M001");
            }
            *code = upperCase(*code); // codes may be typed in either case
            const CodeInfo* info = findCode(*code);
            if (!info) {
                std::cerr << "marlun-check: --explain: " << unknownCodes({*code})
                          << " (see --list)\n";
                return 2;
            }
            std::cout << info->documentation;
            return 0;
        } else if (arg.substr(0, 8) == "--format") {
            std::optional<std::string> format = value("--format");
            // An empty optional compares unequal to both words, so a missing value ends at the
            // usage error.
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
            // The list is upper-cased before it is split and checked, so "--ignore=m060" works.
            // One unknown word rejects the whole option, and repeated --select or --ignore options
            // add to the same lists.
            std::vector<std::string> listed = splitCodes(upperCase(*codes));
            if (std::string complaint = unknownCodes(listed); !complaint.empty()) {
                std::cerr << "marlun-check: " << (select ? "--select: " : "--ignore: ") << complaint
                          << " (see --list)\n";
                return 2;
            }
            for (const std::string& code : listed) {
                (select ? options.select : options.ignore).push_back(code);
            }
        } else {
            return usageError("unknown option " + std::string(arg));
        }
    }
    // Checked after every option is read, so options may follow the file names.
    if (files.empty()) {
        return usageError("no file to check");
    }
#ifndef MARLUN_CHECK_JSON
    // Without JSON support, --format=json is accepted while parsing but refused here, before any
    // file is read.
    if (json) {
        std::cerr << "marlun-check: this build has no JSON output: use --format=text\n";
        return 2;
    }
#endif

    bool reported = false;
    bool unreadable = false;
    bool badIgnore = false;
#ifdef MARLUN_CHECK_JSON
    nlohmann::json all = nlohmann::json::array();
#endif
    for (const std::string& path : files) {
        std::string text;
        std::string reason;
        // An unreadable file is reported and skipped while the others are still checked; the exit
        // code becomes 2 at the end.
        if (!readAll(path, text, reason)) {
            std::cerr << "marlun-check: cannot read " << displayText(path, 200) << ": " << reason
                      << "\n";
            unreadable = true;
            continue;
        }
        SourceFile source(std::move(text));
        std::string shown = path == "-" ? "<stdin>" : path;
        // An ignore comment that names no code would hide nothing while looking as if it did.
        for (std::size_t i = 0; i < source.lineCount(); ++i) {
            const SourceLine& line = source.line(i);
            // Lines whose comment offset is at or past the end of the text have no comment text to
            // look at.
            if (line.comment >= line.text.size()) {
                continue;
            }
            std::string complaint =
                unknownCodes(ignoreCommentCodes(line.text.substr(line.comment)));
            if (!complaint.empty()) {
                // A bad ignore comment is reported with its 1-based line number and makes the exit
                // code 2, but the file's findings are still printed.
                std::cerr << displayText(shown, 200) << ":" << i + 1 << ": " << complaint
                          << " in an ignore comment (see --list)\n";
                badIgnore = true;
            }
        }
        for (const Finding& f : checkScript(source, options)) {
            // Notes never change the exit code; an error or warning makes it 1.
            if (f.severity != Severity::Note) {
                reported = true;
            }
            if (json) {
#ifdef MARLUN_CHECK_JSON
                // "replacement" is always present and stays null unless there is a UTF-8
                // replacement. When the replacement is not UTF-8, "replacementBase64" is added and
                // "replacement" stays null.
                nlohmann::json item = {
                    {"file", shown},
                    {"line", f.line},
                    {"column", f.column},
                    {"endColumn", f.endColumn},
                    {"severity", severityName(f.severity)},
                    {"code", f.code},
                    {"message", displayText(f.message)},
                    {"replacement", nullptr},
                };
                if (f.replacement) {
                    // A replacement must give back the very bytes: JSON text holds only UTF-8,
                    // so one that is not is given in base64 instead.
                    if (wellFormedUtf8(*f.replacement)) {
                        item["replacement"] = *f.replacement;
                    } else {
                        item["replacementBase64"] = base64(*f.replacement);
                    }
                }
                all.push_back(std::move(item));
#endif
            } else {
                // gcc-style "file:line:column: severity: message [code]". The message's words are
                // cut at the default 60 characters.
                std::cout << displayText(shown, 200) << ":" << f.line << ":" << f.column << ": "
                          << severityName(f.severity) << ": " << displayText(f.message) << " ["
                          << f.code << "]\n";
            }
        }
    }
#ifdef MARLUN_CHECK_JSON
    if (json) {
        // Scripts may hold any bytes; invalid UTF-8 is replaced rather than thrown on.
        std::cout << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
#endif
    // Exit code 2 takes precedence over 1, so unread files or bad ignore comments win over
    // findings.
    if (unreadable || badIgnore) {
        return 2;
    }
    return reported ? 1 : 0;
}

