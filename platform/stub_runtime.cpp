// The C library routines that the compiler emits calls to on its own (block
// copies, fills and comparisons of structs and arrays, and loops it
// recognises as such), for every stub: none of them has a C library. Built
// with -fno-builtin (or -ffreestanding) and without loop-pattern
// recognition, so that none of them turns into a call to itself.
//
// The stubs built for size (the DOS and Windows images, -Os) take the
// byte loops; the static Linux stubs, built for speed, copy and fill in
// wide steps, since their expansion loops copy through these.
#include <stddef.h>
#include <stdint.h>

#if !defined(__OPTIMIZE_SIZE__) && __SIZEOF_POINTER__ == 8
#define SFX_RUNTIME_WIDE 1
#else
#define SFX_RUNTIME_WIDE 0
#endif

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
#if SFX_RUNTIME_WIDE && defined(__x86_64__)
    void* d = to;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
#elif SFX_RUNTIME_WIDE
    uint8_t* d = static_cast<uint8_t*>(to);
    const uint8_t* s = static_cast<const uint8_t*>(from);
    for (; count >= 16; count -= 16, d += 16, s += 16) {
        uint64_t a, b;
        __builtin_memcpy(&a, s, 8);
        __builtin_memcpy(&b, s + 8, 8);
        __builtin_memcpy(d, &a, 8);
        __builtin_memcpy(d + 8, &b, 8);
    }
    while (count--) *d++ = *s++;
#else
    uint8_t* d = static_cast<uint8_t*>(to);
    const uint8_t* s = static_cast<const uint8_t*>(from);
    while (count--) *d++ = *s++;
#endif
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    const uint8_t* s = static_cast<const uint8_t*>(from);
    if (d <= s || d >= s + count) {
#if SFX_RUNTIME_WIDE
        return memcpy(to, from, count);
#else
        while (count--) *d++ = *s++;
        return to;
#endif
    }
    d += count;
    s += count;
    while (count--) *--d = *--s;
    return to;
}

void* memset(void* to, int value, size_t count) {
#if SFX_RUNTIME_WIDE && defined(__x86_64__)
    void* d = to;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
#else
    uint8_t* d = static_cast<uint8_t*>(to);
    while (count--) *d++ = static_cast<uint8_t>(value);
#endif
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (; count; --count, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

}
