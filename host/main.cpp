/*
 * Runs the marlun command line; its result becomes the process exit code.
 */
#include "host/driver.h"

int main(int argc, char** argv) {
    return marlun::runCommandLine(argc, argv);
}
