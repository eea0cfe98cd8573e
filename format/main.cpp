/*
 * Starts marlun-fmt by passing its arguments and runFormatCommand to runTool.
 */
#include "format/command.h"
#include "host/tool.h"

int main(int argc, char** argv) {
    return marlun::runTool("marlun-fmt", argc, argv, marlun::runFormatCommand);
}
