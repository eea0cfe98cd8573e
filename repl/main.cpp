#include "repl/console.h"

int main(int argc, char** argv) {
    return marlun::runReplCommand(argc, argv);
}
