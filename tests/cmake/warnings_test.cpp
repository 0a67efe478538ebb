// CI builds with QUARNEL_WERROR (scripts/test): a warning in the station's
// own code fails the build, while the headers of Qt, OpenCV, dlib, Boost and
// glog, which come in as system headers, do not. Tried on a small project
// that takes the tree's own build settings and dependencies.
#include <gtest/gtest.h>

#include "scratchproject.h"

namespace {

const char kProject[] = R"(cmake_minimum_required(VERSION 3.16)
project(warnings CXX)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(QUARNEL_BUILD_TESTS OFF)
set(QUARNEL_BUILD_BENCH OFF)
list(APPEND CMAKE_MODULE_PATH "@SOURCE@/cmake")
include(QuarnelBuild)
include(QuarnelDependencies)
add_library(ours STATIC ours.cpp)
target_link_libraries(ours PRIVATE Qt5::Widgets quarnel_opencv glog::glog)
)";

// Our own code, clean, over the third-party headers the station uses.
const char kOurs[] = R"(#include <QtWidgets/QWidget>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/message.hpp>
#include <dlib/matrix.h>
#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

int ours(int n)
{
    dlib::matrix<double, 2, 2> m;
    m = 1, 2, 3, 4;
    cv::Mat image(2, 2, CV_8UC1, cv::Scalar(n));
    boost::asio::io_context context;
    QWidget* none = nullptr;
    return int(dlib::sum(m)) + int(cv::sum(image)[0]) + (none ? 1 : 0) + int(context.stopped());
}
)";

// The same with a new warning: an if without braces whose else is ambiguous.
const char kWarned[] = R"(
int warned(int n)
{
    if (n > 0)
        if (n > 1)
            return 2;
    else
        return 1;
    return 0;
}
)";

class BuildWarnings : public ScratchProject
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(layOut(kProject));
        ASSERT_TRUE(write(QStringLiteral("src/ours.cpp"), kOurs));
    }
    bool configure(bool werror, QString* output)
    {
        return ScratchProject::configure(
            output, {QStringLiteral("-DQUARNEL_WERROR=") + (werror ? QStringLiteral("ON") : QStringLiteral("OFF"))});
    }
};

TEST_F(BuildWarnings, ANewWarningFailsTheBuildThirdPartyHeadersDoNot)
{
    QString output;
    ASSERT_TRUE(configure(true, &output)) << output.toStdString();
    ASSERT_TRUE(build(&output)) << "the third-party headers warn: " << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("warning:"))) << output.toStdString();

    QByteArray withWarning(kOurs);
    withWarning += kWarned;
    ASSERT_TRUE(write(QStringLiteral("src/ours.cpp"), withWarning));
    EXPECT_FALSE(build(&output)) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("-Werror=dangling-else")) ||
                output.contains(QLatin1String("-Werror=parentheses")))
        << output.toStdString();

    // Without the option (a developer's own build) it stays a warning.
    ASSERT_TRUE(configure(false, &output)) << output.toStdString();
    EXPECT_TRUE(build(&output)) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("warning:"))) << output.toStdString();
}

}  // namespace
