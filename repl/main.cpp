/*
 * Returns, as the exit status, what runTool gives for runReplCommand.
 */
#include "host/tool.h"
#include "repl/console.h"

int main(int argc, char** argv) {
    return marlun::runTool("marlun-repl", argc, argv, marlun::runReplCommand);
}
