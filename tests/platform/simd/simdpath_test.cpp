/*
 * Tests the simdpath form selection: parsing form names, the QUARNEL_SIMD switch capped at the
 * processor's widest form, scoped restrictions and how they nest and end, the rule for when a
 * forced form is lacking, and the simdform launcher run as a child process. The two parameterised
 * suites take their cases from rows that hold an input and its expected result. The launcher test
 * starts the program that the QUARNEL_SIMDFORM macro names, and sets QUARNEL_SIMD_PROCESSOR so
 * that its outcome does not depend on the build machine.
 */
#include <cstdlib>
#include <ostream>
#include <string>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

#include "simdpath.h"

namespace {

using simdpath::Path;

// One parse case: the case name, the text handed to parse (which may be null), whether parse must
// accept it, and the form it must then yield.
struct NameRow {
    const char* name;
    const char* text;
    bool known;
    Path path;
};

// gtest prints a failing parameter through this, so only the row's name appears.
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
    // Starts on the widest form so that a rejected name can be seen to leave the output untouched,
    // while an accepted one must overwrite it.
    Path path = Path::Avx512;
    EXPECT_EQ(simdpath::detail::parse(row.text, &path), row.known);
    EXPECT_EQ(path, row.known ? row.path : Path::Avx512);
}

// The lambda names each instance after its row, which is why the row names use only letters,
// digits and underscores.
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
    // Only a known name narrower than the processor's form changes the expectation. With
    // QUARNEL_SIMD=sse on an avx2 processor the expected form is Sse, while avx512, an unknown
    // name or no variable at all leaves Avx2.
    if (text && simdpath::detail::parse(text, &wanted) && wanted < processor)
        expected = wanted;
    EXPECT_EQ(simdpath::widest(), expected) << "QUARNEL_SIMD=" << (text ? text : "(unset)");
    EXPECT_EQ(simdpath::hasAvx2(), expected >= Path::Avx2);
    EXPECT_EQ(simdpath::hasAvx512bw(), expected >= Path::Avx512);
    // Only the plain form fixes what hasSse41 reports; on wider forms this test asserts nothing
    // about it.
    if (expected == Path::Plain) {
        EXPECT_FALSE(simdpath::hasSse41());
    }
}

TEST(SimdPath, ARestrictionNarrowsEveryQueryUntilItEnds)
{
    // Taken before any restriction, since QUARNEL_SIMD may already narrow it, so that the end of
    // the restriction can be checked against it.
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
            // The inner restriction is not held to the outer plain one; asking for avx512 reaches
            // exactly the processor's widest form.
            EXPECT_EQ(simdpath::widest(), simdpath::detail::processorWidest());
        }
        // Ending the inner restriction brings back the outer one.
        EXPECT_EQ(simdpath::widest(), Path::Plain);
    }
    EXPECT_EQ(simdpath::widest(), before);
}

struct LackRow {
    const char* name;
    Path form;
    Path processor;
    bool sse41;
    bool lacks;
};

std::ostream& operator<<(std::ostream& os, const LackRow& row)
{
    return os << row.name;
}

class SimdPathLacks : public ::testing::TestWithParam<LackRow>
{
};

// A forced form is run only where the processor has all of it.
TEST_P(SimdPathLacks, AFormWiderThanTheProcessorOrSseWithoutSse41)
{
    const LackRow& row = GetParam();
    // A form is lacking when it is wider than the processor's, or when it is sse and the processor
    // has no SSE4.1.
    EXPECT_EQ(simdpath::detail::lacks(row.form, row.processor, row.sse41), row.lacks);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimdPathLacks,
    ::testing::Values(LackRow{"plain_anywhere", Path::Plain, Path::Plain, false, false},
                      LackRow{"sse_on_sse41", Path::Sse, Path::Sse, true, false},
                      LackRow{"sse_on_sse2_only", Path::Sse, Path::Sse, false, true},
                      LackRow{"avx2_on_sse", Path::Avx2, Path::Sse, true, true},
                      LackRow{"avx2_on_avx2", Path::Avx2, Path::Avx2, true, false},
                      LackRow{"avx2_on_avx512", Path::Avx2, Path::Avx512, true, false},
                      LackRow{"avx512_on_avx2", Path::Avx512, Path::Avx2, true, true},
                      LackRow{"avx512_on_avx512", Path::Avx512, Path::Avx512, true, false}),
    [](const ::testing::TestParamInfo<LackRow>& info) { return std::string(info.param.name); });

struct Started {
    // Stays -1 when the child hangs, crashes or never starts, so every exit-code check on it
    // fails.
    int exitCode = -1;
    QString output;
};

// simdform as ctest starts it, with a stand-in for the processor's widest form.
Started simdform(const QString& processor, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Drops any inherited switch so that the environment the child prints shows only what simdform
    // set.
    environment.remove(QStringLiteral("QUARNEL_SIMD"));
    environment.insert(QStringLiteral("QUARNEL_SIMD_PROCESSOR"), processor);
    process.setProcessEnvironment(environment);
    // Merges the two channels so that the launcher's own text and its perror message are both
    // read.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(QUARNEL_SIMDFORM), arguments);
    Started started;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return started;
    started.exitCode = process.exitCode();
    started.output = QString::fromLocal8Bit(process.readAll());
    return started;
}

// A forced entry on a processor without that form ends with ctest's skip code
// and says why, instead of running the test on a narrower form; on one with
// it, the test runs with the form forced.
TEST(SimdPath, AForcedFormTheProcessorLacksIsReportedSkipped)
{
    const Started lacking = simdform(QStringLiteral("sse"), {QStringLiteral("avx2"), QStringLiteral("/usr/bin/env")});
    EXPECT_EQ(lacking.exitCode, 77);
    EXPECT_TRUE(lacking.output.contains(QStringLiteral("skipped: this processor lacks the avx2 form")))
        << lacking.output.toStdString();
    // No environment listing shows that env was never started.
    EXPECT_FALSE(lacking.output.contains(QStringLiteral("QUARNEL_SIMD=")));

    // Here env runs and prints its environment, one variable per line; the exit code 0 is env's
    // own.
    const Started having = simdform(QStringLiteral("avx2"), {QStringLiteral("avx2"), QStringLiteral("/usr/bin/env")});
    EXPECT_EQ(having.exitCode, 0);
    EXPECT_TRUE(having.output.split(QLatin1Char('\n')).contains(QStringLiteral("QUARNEL_SIMD=avx2")))
        << having.output.toStdString();

    // neon is no form, so the usage message is printed and the code is 2.
    const Started unknown = simdform(QStringLiteral("avx2"), {QStringLiteral("neon"), QStringLiteral("/usr/bin/env")});
    EXPECT_EQ(unknown.exitCode, 2);
}

}  // namespace
