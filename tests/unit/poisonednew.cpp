// The unit tests' allocator for the door's nothrow array allocations: every block comes
// filled with 0xA5 instead of the zeros a fresh heap page happens to hold, so code that
// reads a byte it never wrote (a text stored without its NUL) shows it in the tests.
#include <cstring>
#include <new>

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    void* p = nullptr;
    try {
        // Through the ordinary allocation, so the default delete[] (and a sanitizer's)
        // frees the block as its own.
        p = ::operator new[](n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::memset(p, 0xA5, n);
    return p;
}
