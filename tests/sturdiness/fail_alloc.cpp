// Allocation failure injection for the test build marlun_fail_alloc. With MARLUN_FAIL_ALLOC=N in
// the environment, the N-th allocation of the process fails: operator new throws std::bad_alloc
// (or returns null where asked not to throw) and realloc, which the interpreter calls directly
// (linked with --wrap=realloc), returns null. With MARLUN_COUNT_ALLOC set, the number of
// allocations is written to standard error when the process ends.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <unistd.h>

extern "C" void* __real_realloc(void* block, std::size_t size);

namespace {

std::atomic<long> allocations{0};
std::atomic<long> failAt{-1}; // -1: not read yet; 0: never fail

void reportCount() {
    char line[64];
    int length = std::snprintf(line, sizeof line, "allocations: %ld\n", allocations.load());
    if (length > 0) {
        [[maybe_unused]] ssize_t written = ::write(2, line, static_cast<std::size_t>(length));
    }
}

bool failsNow() {
    if (failAt.load() < 0) {
        const char* at = std::getenv("MARLUN_FAIL_ALLOC");
        failAt = at != nullptr ? std::atol(at) : 0;
        if (std::getenv("MARLUN_COUNT_ALLOC") != nullptr) {
            std::atexit(reportCount);
        }
    }
    return ++allocations == failAt.load();
}

void* allocate(std::size_t size) noexcept {
    if (failsNow()) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    if (failsNow()) {
        return nullptr;
    }
    auto align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

} // namespace

extern "C" void* __wrap_realloc(void* block, std::size_t size) {
    if (failsNow()) {
        return nullptr;
    }
    return __real_realloc(block, size);
}

void* operator new(std::size_t size) {
    if (void* block = allocate(size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = allocateAligned(size, alignment)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
