// How the camera manager orders the found cameras by the saved order, and
// which changed camera sets it asks the operator about.
#include <gtest/gtest.h>

#include "cameramanager.h"
#include "cameratestsupport.h"
#include "testsupport.h"

namespace {

using camtest::record;
using camtest::serials;

// Each name is a serial, or a serial and a camera kind joined by '/', so "CAM-AAAA/IRCamera" gives
// record("CAM-AAAA", "IRCamera"). A name without '/' goes to record with the serial alone.
QVector<cameraInfo> cams(const QStringList& names)
{
    QVector<cameraInfo> list;
    for (const QString& n : names) {
        const QStringList parts = n.split(QLatin1Char('/'));
        list.append(parts.size() > 1 ? record(parts[0], parts[1]) : record(n));
    }
    return list;
}

// One ordering case: the records in the saved order, the records the plug-ins found, the serials
// expected after sortCamera, and the cameraStatus expected.
struct OrderCase
{
    const char* name;
    QStringList saved;
    QStringList found;
    QStringList expected;
    int status;
};

// Serial numbers of 8 characters and more, as the saved order needs them.
const QString A = "CAM-AAAA", B = "CAM-BBBB", C = "CAM-CCCC", D = "CAM-DDDD", E = "CAM-EEEE";

// In these cases, status 0x01 comes with a saved camera replaced or missing, 0x10 with fewer found
// than saved, and 0x20 with more. For "replaced and added", A and B are saved and B, C, D are
// found. B keeps slot 2, C takes A's slot 1, and D goes last, giving C, B, D with 0x01 | 0x20 =
// 0x21.
TEST(CameraOrder, FoundCamerasFollowTheSavedOrder)
{
    const OrderCase cases[] = {
        {"same cameras, other order", {A, B}, {B, A}, {A, B}, 0},
        {"one replaced takes its place", {A, B}, {A, C}, {A, C}, 0x01},
        {"one missing closes up", {A, B, C}, {A, C}, {A, C}, 0x11},
        {"one added goes last", {A}, {B, A}, {A, B}, 0x20},
        {"nothing saved keeps found order", {}, {D, C}, {D, C}, 0x20},
        {"bi-spectrum channels keep their slots",
         {A + "/IRCamera", A}, {A, A + "/IRCamera"}, {A + "/IRCamera", A}, 0},
        {"two replaced fill the earliest places", {A, B, C}, {C, D, E}, {D, E, C}, 0x01},
        {"replaced and added", {A, B}, {B, C, D}, {C, B, D}, 0x21},
        {"only one of three left", {A, B, C}, {C}, {C}, 0x11},
        {"same serial of another kind is another camera", {A + "/IRCamera"}, {A}, {A}, 0x01},
    };
    for (const OrderCase& c : cases) {
        // A fresh manager per case, so no list or status carries over from the case before.
        CameraManager manager;
        manager.savedCameraList = cams(c.saved);
        manager.cameraList = cams(c.found);
        manager.sortCamera();
        EXPECT_EQ(serials(manager.cameraList), c.expected) << c.name;
        EXPECT_EQ(manager.cameraStatus, c.status) << c.name;
        EXPECT_FALSE(manager.isSimulateCamera) << c.name;
    }
}

// With nothing found, the manager falls back to simulated cameras. The status reports the saved
// cameras as missing (0x11) only when something was saved; with nothing saved it stays 0.
TEST(CameraOrder, NoRealCameraMeansSimulatedCameras)
{
    CameraManager saved;
    saved.savedCameraList = cams({A, B});
    saved.sortCamera();
    EXPECT_TRUE(saved.isSimulateCamera);
    EXPECT_EQ(saved.cameraStatus, 0x11);

    CameraManager fresh;
    fresh.sortCamera();
    EXPECT_TRUE(fresh.isSimulateCamera);
    EXPECT_EQ(fresh.cameraStatus, 0);
}

// Cameras match only if both serial and kind are equal, with case and length counting. The third
// record field is ignored.
TEST(CameraOrder, SerialsCompareByteForByte)
{
    EXPECT_TRUE(CameraManager::sameCamera(record("SN-12345"), record("SN-12345")));
    EXPECT_FALSE(CameraManager::sameCamera(record("SN-12345"), record("sn-12345")));
    EXPECT_FALSE(CameraManager::sameCamera(record("SN-12345"), record("SN-123456")));
    EXPECT_FALSE(CameraManager::sameCamera(record("SN-12345", "IRCamera"), record("SN-12345", "RGBCamera")));
    // The plug-in id is not part of the key.
    EXPECT_TRUE(CameraManager::sameCamera(record("SN-12345", "x", "a"), record("SN-12345", "x", "b")));
}

// The operator's answers to a changed camera set, and what they set off.
class CameraCountQuestion : public qntest::ProgramDirTest
{
protected:
    // Each test starts from an SN.db with no records.
    void SetUp() override { camtest::writeSnDb(programDir.filePath("SN.db"), {}); }

    // A manager with `saved` in SN.db that found `found`.
    void prepare(CameraManager& manager, const QStringList& saved, const QStringList& found)
    {
        // The new SN.db is written beside the old one and then renamed over it, so loadCameraSN
        // reads only the records of `saved`.
        camtest::writeSnDb(programDir.filePath("SN.db.new"), cams(saved));
        QFile::remove(programDir.filePath("SN.db"));
        QFile::rename(programDir.filePath("SN.db.new"), programDir.filePath("SN.db"));
        manager.loadCameraSN();
        manager.cameraList = cams(found);
        // sortCamera sets cameraStatus and the ordered cameraList, and checkCameraCount works from
        // both afterwards.
        manager.sortCamera();
    }

    // Slot values of SN.db in name order; the tests compare the first three as slots 0 to 2.
    QStringList savedSerials()
    {
        return camtest::sqlite(programDir.filePath("SN.db"),
                               "select value from sysparam order by name");
    }

    // Records the calls made to the main window; only the FLushAll calls are counted.
    qntest::FakeMainWindow window;
    qntest::FakeRecordSink records;
};

struct QuestionCase
{
    const char* name;
    QStringList saved;
    QStringList found;
    const char* questionPart;  // part of the question text
    bool yes;
    QStringList actions;       // flush, then restart or power-off
    QStringList savedAfter;    // SN.db slots 0 to 2 afterwards
};

// Only a yes to "replaced" or "more" rewrites SN.db and reboots. A no to "fewer" or "no camera"
// powers off and leaves SN.db as it was. For example, A, B, C saved and A, C found, answered no:
// powerOff, and the slots stay A, B, C.
TEST_F(CameraCountQuestion, AnswersDecideSavingAndRestart)
{
    const QStringList zeros = {"0", "0", "0"};
    const QuestionCase cases[] = {
        {"replaced, yes saves and restarts", {A, B}, {A, C}, "已被更换", true,
         {"reboot"}, {A, C, "0"}},
        {"replaced, no goes on", {A, B}, {A, C}, "已被更换", false, {}, {A, B, "0"}},
        {"more, yes saves and restarts", {A}, {A, B}, "数量增加", true, {"reboot"}, {A, B, "0"}},
        {"more, no goes on", {A}, {A, B}, "数量增加", false, {}, {A, "0", "0"}},
        // Powering off to look for the missing camera keeps its place.
        {"fewer, no powers off without saving", {A, B, C}, {A, C}, "数量减少", false,
         {"powerOff"}, {A, B, C}},
        {"fewer, yes goes on unsaved", {A, B, C}, {A, C}, "数量减少", true, {}, {A, B, C}},
        {"no camera, no powers off without saving", {A, B}, {}, "未检测到相机", false,
         {"powerOff"}, {A, B, "0"}},
        {"no camera, yes goes on", {A, B}, {}, "未检测到相机", true, {}, {A, B, "0"}},
    };
    for (const QuestionCase& c : cases) {
        // The recorded reboot and power-off actions are cleared, so each case sees only its own.
        qntest::actions().reset();
        CameraManager manager;
        prepare(manager, c.saved, c.found);
        // Flushes are counted as a difference, because the window's call list grows across cases.
        const QStringList flushesBefore = window.calls();
        qntest::prompts().expectQuestion(c.yes);
        manager.checkCameraCount();
        const QStringList texts = qntest::prompts().shownTexts();
        ASSERT_FALSE(texts.isEmpty()) << c.name;
        EXPECT_TRUE(texts.last().contains(QString::fromUtf8(c.questionPart))) << c.name;
        EXPECT_EQ(qntest::actions().actions(), c.actions) << c.name;
        // One flush comes before each reboot or power-off, and none when the program goes on.
        EXPECT_EQ(window.calls().count("FLushAll") - flushesBefore.count("FLushAll"),
                  c.actions.isEmpty() ? 0 : 1) << c.name;
        EXPECT_EQ(savedSerials().mid(0, 3), c.savedAfter) << c.name;
    }
}

TEST_F(CameraCountQuestion, UnchangedSetAsksNothing)
{
    CameraManager manager;
    prepare(manager, {A, B}, {B, A});
    manager.checkCameraCount();
    EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
}

// The main window keeps only the cameras that opened; the question is about
// those, so a camera that did not open is not saved away unnoticed.
TEST_F(CameraCountQuestion, CameraThatDidNotOpenCountsAsMissing)
{
    // The set matches at sort time (status 0). Shrinking cameraList afterwards shows that
    // checkCameraCount judges the list as it is when called.
    CameraManager manager;
    prepare(manager, {A, B}, {A, B});
    ASSERT_EQ(manager.cameraStatus, 0);
    manager.cameraList = cams({A});
    qntest::prompts().expectQuestion(false);
    manager.checkCameraCount();
    EXPECT_TRUE(qntest::prompts().shownTexts().value(0).contains(QString::fromUtf8("数量减少")));
    EXPECT_EQ(qntest::actions().actions(), QStringList{"powerOff"});
    EXPECT_EQ(savedSerials().mid(0, 2), (QStringList{A, B}));
}

}  // namespace
