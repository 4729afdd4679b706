// The few string helpers the host platform needs, so that it calls nothing
// of a C library: lengths, comparisons, copies, and a text buffer that
// collects words before one write.
#ifndef SFX_PLATFORM_HOST_HOST_TEXT_H
#define SFX_PLATFORM_HOST_HOST_TEXT_H

#include <stddef.h>
#include <stdint.h>

namespace text {

inline size_t Length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

inline bool Equal(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// True when s begins with the count bytes of prefix.
inline bool StartsWith(const char* s, const char* prefix, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (s[i] != prefix[i]) return false;
    return true;
}

inline void Copy(void* to, const void* from, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    const uint8_t* s = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i < count; ++i) d[i] = s[i];
}

inline void Fill(void* to, uint8_t value, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < count; ++i) d[i] = value;
}

// The first (or last) c in s, or nullptr.
inline const char* Find(const char* s, char c) {
    for (; *s; ++s)
        if (*s == c) return s;
    return nullptr;
}
inline char* Find(char* s, char c) { return const_cast<char*>(Find(static_cast<const char*>(s), c)); }
inline const char* FindLast(const char* s, char c) {
    const char* found = nullptr;
    for (; *s; ++s)
        if (*s == c) found = s;
    return found;
}

// Collects text into a fixed buffer; what does not fit is cut.
struct Builder {
    char* out;
    size_t size;  // including the NUL
    size_t used = 0;

    Builder(char* buffer, size_t bufferSize) : out(buffer), size(bufferSize) {
        if (size) out[0] = 0;
    }
    Builder& Put(const char* s) {
        for (; *s && used + 1 < size; ++s) out[used++] = *s;
        if (size) out[used] = 0;
        return *this;
    }
    Builder& Put(const char* s, size_t count) {
        for (size_t i = 0; i < count && used + 1 < size; ++i) out[used++] = s[i];
        if (size) out[used] = 0;
        return *this;
    }
};

}  // namespace text

#endif
