// The limit on texts that operators make.
#include "expr/arithmetic.h"

#include <new>

namespace marlun {

void checkTextSize(std::size_t size, std::size_t maxTextSize) {
    if (size > maxTextSize) {
        throw std::bad_alloc();
    }
}

} // namespace marlun
