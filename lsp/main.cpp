// marlun-lsp: the language server for marlun scripts, over standard input and output.
#include <cstdio>
#include <cstring>

#include "host/tool.h"
#include "lsp/serve.h"
#include "marlun/version.h"

namespace {

int serveMain(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stdio") == 0) {
            continue; // the only transport, which some clients name
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("marlun-lsp %s\n", marlun::kMarlunVersion);
            return 0;
        }
        bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        std::fputs("usage: marlun-lsp [--stdio] | --help | --version\n"
                   "A language server for marlun scripts: it speaks the Language Server Protocol\n"
#ifdef _WIN32
                   "on standard input and output. Start it from an editor: see\n"
                   "doc\\marlun-lsp.html beside marlun-lsp.exe.\n"
#else
                   "on standard input and output. Start it from an editor: see docs/tools.md\n"
                   "(installed in /usr/share/doc/marlun/docs) and man marlun-lsp.\n"
#endif
                   "Exit status: 0 after the client's shutdown and exit, 1 when the input ended or\n"
                   "the client went away first, 2 a bad command line, 3 out of memory, 4 a failed\n"
                   "write to standard output.\n",
                   help ? stdout : stderr);
        return help ? 0 : 2;
    }
    // A client that went away shows as a failed write (the contract ignores SIGPIPE).
    int writeError = 0;
    int code = marlun::serve(stdin, stdout, &writeError);
    if (writeError != 0) {
        return marlun::reportWriteError(writeError);
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    return marlun::runTool("marlun-lsp", argc, argv, serveMain);
}
