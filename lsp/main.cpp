// marlun-lsp: the language server for marlun scripts, over standard input and output.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "lsp/serve.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stdio") == 0) {
            continue; // the only transport, which some clients name
        }
        bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        std::fputs("usage: marlun-lsp [--stdio]\n"
                   "A language server for marlun scripts: it speaks the Language Server Protocol\n"
                   "on standard input and output. Start it from an editor: see docs/tools.md\n"
                   "(installed in /usr/share/doc/marlun/docs) and man marlun-lsp.\n",
                   help ? stdout : stderr);
        return help ? 0 : 2;
    }
#ifdef SIGPIPE
    // A client that went away shows as a failed write, which ends the server.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return marlun::serve(stdin, stdout);
}
