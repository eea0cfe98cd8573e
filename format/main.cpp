#include "format/command.h"

int main(int argc, char** argv) {
    return marlun::runFormatCommand(argc, argv);
}
