// The configure step refuses the flags that would let the compiler change the
// station's arithmetic (fast math, approximate reciprocals), wherever they
// are given, and accepts their "no" forms.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

// The project builds one static library and can take a flag in three places: a -D cache variable
// such as CMAKE_CXX_FLAGS, the target's own options through TARGET_OPTION, or the inner folder's
// add_compile_options through DIRECTORY_OPTION. quarnel_refuse_unsafe_math() is called after the
// target and the inner folder are defined, so the options given in both already exist when it
// runs.
const char kProject[] = R"(cmake_minimum_required(VERSION 3.16)
project(floatflags CXX)
list(APPEND CMAKE_MODULE_PATH "@SOURCE@/cmake")
include(QuarnelFloatCheck)
add_library(sums STATIC sums.cpp)
if(TARGET_OPTION)
  target_compile_options(sums PRIVATE ${TARGET_OPTION})
endif()
if(DIRECTORY_OPTION)
  add_subdirectory(inner)
endif()
quarnel_refuse_unsafe_math()
)";

// One configure case. The name also becomes the gtest parameter name, so it may hold only letters,
// digits and underscores.
struct FlagRow {
    const char* name;
    QStringList definitions;  // -D arguments of the configure step
    const char* refused;      // the flag named in the refusal; empty when accepted
};

// Prints only the name, so gtest messages show the row's name instead of the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const FlagRow& row)
{
    return os << row.name;
}

class FloatFlags : public ::testing::TestWithParam<FlagRow>
{
};

TEST_P(FloatFlags, UnsafeMathIsRefusedAtConfigure)
{
    const FlagRow& row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // src/inner is always created because its CMakeLists.txt is always written, though the project
    // adds it only when DIRECTORY_OPTION is set.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src/inner")));
    const auto write = [&](const QString& relative, const QByteArray& content) {
        QFile file(dir.filePath(relative));
        // Fails on a short write as well as on a failed open.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    };
    QByteArray project(kProject);
    // Points CMAKE_MODULE_PATH at the tree's own cmake/ folder, so include(QuarnelFloatCheck)
    // finds the module under test.
    project.replace("@SOURCE@", qntest::sourceDir().toUtf8());
    ASSERT_TRUE(write(QStringLiteral("src/CMakeLists.txt"), project));
    ASSERT_TRUE(write(QStringLiteral("src/sums.cpp"), "int sums() { return 0; }\n"));
    ASSERT_TRUE(write(QStringLiteral("src/inner/CMakeLists.txt"), "add_compile_options(${DIRECTORY_OPTION})\n"));

    QStringList arguments{QStringLiteral("-S"), dir.filePath(QStringLiteral("src")), QStringLiteral("-B"),
                          dir.filePath(QStringLiteral("build")), QStringLiteral("-G"),
                          QStringLiteral(QUARNEL_CMAKE_GENERATOR),
                          QStringLiteral("-DCMAKE_MAKE_PROGRAM=") + QStringLiteral(QUARNEL_MAKE_PROGRAM)};
    // Each definition gets its -D here, so the row {"TARGET_OPTION=-Ofast"} becomes
    // -DTARGET_OPTION=-Ofast.
    for (const QString& definition : row.definitions)
        arguments << QStringLiteral("-D") + definition;
    QProcess cmake;
    // CMake writes its error messages to stderr, and merging the channels puts them into the
    // output checked below.
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(QUARNEL_CMAKE_COMMAND), arguments);
    // Only configure runs, never a build, so the refusal must come from the configure step itself.
    ASSERT_TRUE(cmake.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(cmake.readAll());
    // An empty refused text marks a row that must configure cleanly.
    if (*row.refused == '\0') {
        EXPECT_EQ(cmake.exitCode(), 0) << output.toStdString();
    } else {
        EXPECT_NE(cmake.exitCode(), 0) << output.toStdString();
        // CMake wraps its messages: compare with the line breaks as spaces.
        EXPECT_TRUE(output.simplified().contains(QStringLiteral("holds ") + QLatin1String(row.refused)))
            << output.toStdString();
    }
}

// The name lambda gives each case a readable suffix, for example
// Rows/FloatFlags.UnsafeMathIsRefusedAtConfigure/recip_alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, FloatFlags,
    ::testing::Values(FlagRow{"plain", {}, ""},
                      FlagRow{"no_fast_math", {QStringLiteral("CMAKE_CXX_FLAGS=-O2 -fno-fast-math")}, ""},
                      FlagRow{"fast_math_in_flags", {QStringLiteral("CMAKE_CXX_FLAGS=-O2 -ffast-math")}, "-ffast-math"},
                      FlagRow{"recip_in_release_flags",
                              {QStringLiteral("CMAKE_BUILD_TYPE=Release"),
                               QStringLiteral("CMAKE_CXX_FLAGS_RELEASE=-O2 -mrecip=all")},
                              "-mrecip=all"},
                      FlagRow{"recip_alone", {QStringLiteral("CMAKE_C_FLAGS=-mrecip")}, "-mrecip"},
                      FlagRow{"ofast_on_a_target", {QStringLiteral("TARGET_OPTION=-Ofast")}, "-Ofast"},
                      FlagRow{"fast_math_in_a_directory", {QStringLiteral("DIRECTORY_OPTION=-ffast-math")},
                              "-ffast-math"}),
    [](const ::testing::TestParamInfo<FlagRow>& info) { return std::string(info.param.name); });

}  // namespace
