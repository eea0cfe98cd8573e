// marlun-dap: the debug adapter for marlun scripts, over standard input and output.
#include <cstdio>
#include <cstring>

#include "dap/adapter.h"
#include "host/tool.h"

namespace {

// Only "--stdio" is accepted and skipped. The first other argument ends the loop: "--help" or "-h"
// prints the usage on standard output and gives 0, anything else prints it on standard error and
// gives 2. Only when every argument is "--stdio", or there are none, does the adapter run.
int adapterMain(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stdio") == 0) {
            continue; // the only transport, which some clients name
        }
        bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        std::fputs("usage: marlun-dap [--stdio]\n"
                   "A debug adapter for marlun scripts: it speaks the Debug Adapter Protocol on\n"
#ifdef _WIN32
                   "standard input and output. Start it from an editor: see\n"
                   "doc\\marlun-dap.html beside marlun-dap.exe.\n",
#else
                   "standard input and output. Start it from an editor: see docs/tools.md\n"
                   "(installed in /usr/share/doc/marlun/docs) and man marlun-dap.\n",
#endif
                   help ? stdout : stderr);
        return help ? 0 : 2;
    }
    return marlun::dap::runAdapter();
}

} // namespace

int main(int argc, char** argv) {
    // adapterMain runs through runTool, under the name "marlun-dap".
    return marlun::runTool("marlun-dap", argc, argv, adapterMain);
}
