// marlun-check: reports the mistakes in marlun scripts that the interpreter passes over silently.
#include "check/command.h"
#include "host/tool.h"

int main(int argc, char** argv) {
    return marlun::runTool("marlun-check", argc, argv, marlun::runCheckCommand);
}
