#include <cstdlib>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "simdpath.h"

namespace {

using simdpath::Path;

struct NameRow {
    const char* name;
    const char* text;
    bool known;
    Path path;
};

std::ostream& operator<<(std::ostream& os, const NameRow& row)
{
    return os << row.name;
}

class SimdPathNames : public ::testing::TestWithParam<NameRow>
{
};

TEST_P(SimdPathNames, NameAFormOrNarrowNothing)
{
    const NameRow& row = GetParam();
    Path path = Path::Avx512;
    EXPECT_EQ(simdpath::detail::parse(row.text, &path), row.known);
    EXPECT_EQ(path, row.known ? row.path : Path::Avx512);
}

INSTANTIATE_TEST_SUITE_P(Rows, SimdPathNames,
                         ::testing::Values(NameRow{"plain", "plain", true, Path::Plain},
                                           NameRow{"sse", "sse", true, Path::Sse},
                                           NameRow{"avx2", "avx2", true, Path::Avx2},
                                           NameRow{"avx512", "avx512", true, Path::Avx512},
                                           NameRow{"upper_case", "AVX2", false, Path::Plain},
                                           NameRow{"trailing_space", "sse ", false, Path::Plain},
                                           NameRow{"other_extension", "neon", false, Path::Plain},
                                           NameRow{"empty", "", false, Path::Plain},
                                           NameRow{"missing", nullptr, false, Path::Plain}),
                         [](const ::testing::TestParamInfo<NameRow>& info) { return std::string(info.param.name); });

// Run once per form by ctest: the switch decides the widest form, never
// wider than the processor's.
TEST(SimdPath, TheEnvironmentNamesTheWidestFormTheProcessorRuns)
{
    const Path processor = simdpath::detail::processorWidest();
    Path expected = processor;
    Path wanted = processor;
    const char* text = std::getenv("QUARNEL_SIMD");
    if (text && simdpath::detail::parse(text, &wanted) && wanted < processor)
        expected = wanted;
    EXPECT_EQ(simdpath::widest(), expected) << "QUARNEL_SIMD=" << (text ? text : "(unset)");
    EXPECT_EQ(simdpath::hasAvx2(), expected >= Path::Avx2);
    EXPECT_EQ(simdpath::hasAvx512bw(), expected >= Path::Avx512);
    if (expected == Path::Plain) {
        EXPECT_FALSE(simdpath::hasSse41());
    }
}

TEST(SimdPath, ARestrictionNarrowsEveryQueryUntilItEnds)
{
    const Path before = simdpath::widest();
    {
        simdpath::ScopedPath plain(Path::Plain);
        EXPECT_EQ(simdpath::widest(), Path::Plain);
        EXPECT_FALSE(simdpath::allows(Path::Sse));
        EXPECT_FALSE(simdpath::hasSse41());
        EXPECT_FALSE(simdpath::hasAvx2());
        EXPECT_FALSE(simdpath::hasAvx512bw());
        {
            // Nested: never past the processor.
            simdpath::ScopedPath widest(Path::Avx512);
            EXPECT_EQ(simdpath::widest(), simdpath::detail::processorWidest());
        }
        EXPECT_EQ(simdpath::widest(), Path::Plain);
    }
    EXPECT_EQ(simdpath::widest(), before);
}

}  // namespace
