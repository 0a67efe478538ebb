#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Which vector forms the frame loops may take: every one the processor has,
// or fewer when the environment variable QUARNEL_SIMD names the widest one
// allowed ("plain", "sse", "avx2", "avx512"), so that each form can be run and
// compared on one machine. The variable is read once, at the first question.
//
// Header only, so that the thermal plug-in carries its own copy without
// linking a station library. The state is one object for the whole process:
// the station, the vision library and a loaded plug-in share it, because a
// visible static of an inline function is unified by the dynamic linker.
namespace simdpath {

enum class Path : int {
    Plain = 0,   // the loops as written, at the compiler's baseline
    Sse = 1,     // hand-written SSE2 to SSE4.1 forms
    Avx2 = 2,
    Avx512 = 3,
};

namespace detail {

inline Path processorWidest()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx512bw"))
        return Path::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return Path::Avx2;
    return Path::Sse;
#else
    return Path::Plain;
#endif
}

// Unknown names do not narrow anything.
inline bool parse(const char* text, Path* path)
{
    static const struct {
        const char* name;
        Path path;
    } kNames[] = {{"plain", Path::Plain}, {"sse", Path::Sse}, {"avx2", Path::Avx2}, {"avx512", Path::Avx512}};
    for (const auto& n : kNames) {
        if (text && std::strcmp(text, n.name) == 0) {
            *path = n.path;
            return true;
        }
    }
    return false;
}

// Whether a processor whose widest form is `processor` (and that has SSE4.1
// or not) lacks part of `form`: the SSE forms go as far as SSE4.1.
inline bool lacks(Path form, Path processor, bool sse41)
{
    if (form > processor)
        return true;
    return form >= Path::Sse && !sse41;
}

inline bool processorHasSse41()
{
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

inline Path startingLimit()
{
    const Path widest = processorWidest();
    const char* text = std::getenv("QUARNEL_SIMD");
    if (!text || !*text)
        return widest;
    Path wanted = widest;
    if (!parse(text, &wanted)) {
        std::fprintf(stderr, "QUARNEL_SIMD=%s is none of plain, sse, avx2, avx512; every vector form is used\n",
                     text);
        return widest;
    }
    return wanted < widest ? wanted : widest;
}

__attribute__((visibility("default"))) inline std::atomic<int>& limit()
{
    static std::atomic<int> value(static_cast<int>(startingLimit()));
    return value;
}

}  // namespace detail

// The widest form the frame loops take now.
inline Path widest()
{
    return static_cast<Path>(detail::limit().load(std::memory_order_relaxed));
}

inline bool allows(Path path)
{
    return widest() >= path;
}

// The SSE forms beyond SSE2 also need the processor to have SSE4.1.
inline bool hasSse41()
{
    static const bool has = detail::processorHasSse41();
    return has && allows(Path::Sse);
}


inline bool hasAvx2()
{
    return allows(Path::Avx2);
}

inline bool hasAvx512bw()
{
    return allows(Path::Avx512);
}

// The AVX-512 forms that count bits also need the processor's VPOPCNTQ.
inline bool hasAvx512Popcount()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx512vpopcntdq");
    return has && allows(Path::Avx512);
#else
    return false;
#endif
}

// Narrows (never widens past the processor) the forms for the whole process
// and returns the previous limit; for comparing the forms with each other.
inline Path restrictTo(Path path)
{
    const Path widest = detail::processorWidest();
    const Path next = path < widest ? path : widest;
    return static_cast<Path>(detail::limit().exchange(static_cast<int>(next)));
}

// Restricts the forms for as long as it lives.
class ScopedPath
{
public:
    explicit ScopedPath(Path path) : _previous(restrictTo(path)) {}
    ~ScopedPath() { detail::limit().store(static_cast<int>(_previous)); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    Path _previous;
};

}  // namespace simdpath
