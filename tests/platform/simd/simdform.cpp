// Runs a test program on one forced vector form: `simdform <form> <program>
// [arguments...]` starts the program with QUARNEL_SIMD=<form>, or, when this
// processor lacks part of that form, says so and ends with the skip code
// ctest is told about, so that the entry shows as skipped instead of passing
// on a narrower form. QUARNEL_SIMD_PROCESSOR (a form's name) stands for the
// processor's widest form, so that the skip itself can be tested.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "simdpath.h"

namespace {

constexpr int kSkipped = 77;  // SKIP_RETURN_CODE of the forced entries

}  // namespace

int main(int argc, char** argv)
{
    simdpath::Path form = simdpath::Path::Plain;
    if (argc < 3 || !simdpath::detail::parse(argv[1], &form)) {
        std::fprintf(stderr, "usage: simdform plain|sse|avx2|avx512 program [arguments...]\n");
        return 2;
    }
    simdpath::Path processor = simdpath::detail::processorWidest();
    bool sse41 = simdpath::detail::processorHasSse41();
    if (const char* standIn = std::getenv("QUARNEL_SIMD_PROCESSOR")) {
        if (!simdpath::detail::parse(standIn, &processor)) {
            std::fprintf(stderr, "QUARNEL_SIMD_PROCESSOR=%s is no form\n", standIn);
            return 2;
        }
        sse41 = processor >= simdpath::Path::Sse;
    }
    if (simdpath::detail::lacks(form, processor, sse41)) {
        std::printf("skipped: this processor lacks the %s form\n", argv[1]);
        return kSkipped;
    }
    setenv("QUARNEL_SIMD", argv[1], 1);
    execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
