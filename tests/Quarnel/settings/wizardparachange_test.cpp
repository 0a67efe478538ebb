// The remarks of the "set" record: which changes are named, with which
// texts, in which order and language.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "globals.h"
#include "maininit.h"
#include "wizardpara.h"
#include "wizardparachange.h"

namespace {

// Fixture for the change-text tests: every test runs in language 0, the language the expected
// literals are written in, and gets the earlier language back afterwards, so suites that run later
// keep theirs.
class WizardParaChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called before each test, ahead of pinning the language, so every test starts from the
        // same global setup.
        main_init();
        // Saved so TearDown can put it back; otherwise a later suite's language would depend on
        // whether this one ran.
        _savedLan = gLan;
        gLan = 0;
    }
    // Restores only gLan; whatever main_init set up is left in place for the next test.
    void TearDown() override { gLan = _savedLan; }

    int _savedLan = 0;
};

// Every result opens with this heading, also when no watched value changed (see "nothing changed"
// below).
const QString kHeading = QStringLiteral("修改了系统参数");

// One row of the watched-change table: a name for failure reports, an edit made on a
// default-constructed set, and the single entry that edit must produce.
struct Entry
{
    const char* name;
    // Each edit touches only its own fields, so the edits can be applied in any order and still
    // add up.
    std::function<void(WizardPara&)> edit;
    // UTF-8 bytes, turned into a QString with fromUtf8; each text carries its own leading
    // separator, so the heading plus the entries concatenate into the full record.
    const char* text;  // the entry that follows the heading
};

// One change per watched parameter, in the order the record lists them.
std::vector<Entry> watchedEntries()
{
    // The "from" values in the texts are those of a default-constructed WizardPara, for example 32
    // for the gain of camera 1 and 8000 for the largest offset. Changing a default means updating
    // these rows. Array index k is named as camera k + 1, so exposeTime[2] appears as camera 3.
    return {
        {"product delay", [](WizardPara& w) { w.trigInDelay[0] = 5; }, "，成品延时从0改为5"},
        {"cavity delay", [](WizardPara& w) { w.trigInDelay[1] = 7; }, "，模腔延时从0改为7"},
        {"cavity re-checks", [](WizardPara& w) { w.reCheckTimes[1] = 2; }, "，模腔检测自动重检次数从0改为2"},
        {"defect filter", [](WizardPara& w) { w.defect_minWH = 4; }, "，过滤尺寸从3改为4"},
        {"defect area", [](WizardPara& w) { w.defect_areaMin = 250; }, "，报警面积从100改为250"},
        {"half-automatic", [](WizardPara& w) { w.isHalfAuto = 1; }, "，半自动 改为启用"},
        {"product detection", [](WizardPara& w) { w.isUse0 = 1; }, "，启用成品检测 改为启用"},
        {"motion correction", [](WizardPara& w) { w.isFindShape = 1; }, "，运动矫正 改为启用"},
        {"template update", [](WizardPara& w) { w.isUpdateTemp = 1; }, "，模板自动更新 改为启用"},
        {"camera 1 gain", [](WizardPara& w) { w.gain[0] = 40; }, "，1号相机增益从32改为40"},
        {"camera 1 gamma", [](WizardPara& w) { w.gamma[0] = 100; }, "，1号相机Gamma从120改为100"},
        {"camera 3 exposure", [](WizardPara& w) { w.exposeTime[2] = 45; }, "，3号相机曝光时间从30改为45"},
        {"camera 3 sharpness", [](WizardPara& w) { w.sharp[2] = 2; }, "，3号相机清晰度从0改为2"},
        {"camera 8 contrast", [](WizardPara& w) { w.contrast[7] = 90; }, "，8号相机真实度从120改为90"},
        {"speed", [](WizardPara& w) { w.speed = 20; }, "，采集速度从12改为20"},
        {"colour camera",
         [](WizardPara& w) {
             // Both switches are set: a case below shows that the global isColor alone gives no
             // entry, so the per-camera switch is what makes this row appear.
             w.isColors[5] = 1;
             w.isColor = 1;
         },
         "，彩色相机代替黑白相机 改为启用"},
        {"grey channel", [](WizardPara& w) { w.isGrayHue = 1; }, "，灰度通道替代颜色通道 改为启用"},
        {"brightness matching", [](WizardPara& w) { w.isImageNormalize = 1; }, "，匹配模板亮度算法 改为启用"},
        {"automatic brightness", [](WizardPara& w) { w.isAutoWDR = 1; }, "，自动明暗调节 改为启用"},
        {"external trigger", [](WizardPara& w) { w.sysUsage = 1; }, "，使用相机外部触发 改为启用"},
        {"defect algorithm", [](WizardPara& w) { w.isUseTempMatch = 1; }, "，缺陷检测算法 改为启用"},
        {"spot algorithm", [](WizardPara& w) { w.isUseThreshold = 1; }, "，斑点检测算法 改为启用"},
        {"ignore areas", [](WizardPara& w) { w.isUseIngore = 1; }, "，忽略区域算法 改为启用"},
        {"manual position", [](WizardPara& w) { w.isUseFindShape = 1; }, "，手动编辑定位 改为启用"},
        {"all parameters", [](WizardPara& w) { w.isShowAll = 1; }, "，显示算法详细参数 改为启用"},
        {"black area", [](WizardPara& w) { w.isUseBlackArea = 1; }, "，黑斑面积算法 改为启用"},
        {"white area", [](WizardPara& w) { w.isUseWhiteArea = 1; }, "，白斑面积算法 改为启用"},
        {"white count", [](WizardPara& w) { w.isUseWhiteNumber = 1; }, "，白斑个数算法 改为启用"},
        {"black count", [](WizardPara& w) { w.isUseBlackNumber = 1; }, "，黑斑个数算法 改为启用"},
        {"similarity", [](WizardPara& w) { w.isUseSURF = 1; }, "，相似度算法 改为启用"},
        {"I/O port", [](WizardPara& w) { w.isCom = 2; }, "，IO通讯口从0改为2"},
        {"input timeout", [](WizardPara& w) { w.inTime = 60; }, "，输入超时从0改为60"},
        {"pre-cut", [](WizardPara& w) { w.preCut = 3; }, "，前切合模从0改为3"},
        {"ejector pulse", [](WizardPara& w) { w.pulse0 = 5; }, "，顶针脉冲从0改为5"},
        {"clamp pulse", [](WizardPara& w) { w.pulse1 = 6; }, "，合模脉冲从0改为6"},
        {"spare input", [](WizardPara& w) { w.isUseBackIn = 2; }, "，备用输入从0改为2"},
        {"spare output", [](WizardPara& w) { w.isUseBackOut = 1; }, "，备用输出从0改为1"},
        {"output 1 state", [](WizardPara& w) { w.trigOut[0] = 1; }, "，输出1默认状态从0改为1"},
        {"output 2 state", [](WizardPara& w) { w.trigOut[1] = 1; }, "，输出2默认状态从0改为1"},
        {"alarm state", [](WizardPara& w) { w.trigOut[2] = 1; }, "，警报默认状态从0改为1"},
        {"output 4 state", [](WizardPara& w) { w.trigOut[3] = 1; }, "，输出4默认状态从0改为1"},
        {"mould side", [](WizardPara& w) { w.isLeftR = 2; }, "，左右模选择从0改为2"},
        {"cut ejector on close", [](WizardPara& w) { w.isCloseCut = 1; }, "，合模时切断顶针 改为启用"},
        {"close while stopped", [](WizardPara& w) { w.isCloseAllow = 1; }, "，停止检测时禁止合模 改为禁止合模"},
        {"product NG no cut", [](WizardPara& w) { w.isNG0NoCut = 1; }, "，成品检测不控制顶针信号 改为启用"},
        {"product NG pulse", [](WizardPara& w) { w.isNG0Pulse = 1; },
         "，成品检测NG时顶针输出脉冲，不报警停机 改为启用"},
        {"cavity NG pulse", [](WizardPara& w) { w.isNG1Pulse = 1; },
         "，模腔检测NG时合模输出脉冲，不报警停机 改为启用"},
        {"timed clamp cut", [](WizardPara& w) { w.isClosePulse = 1; }, "，模腔检测OK后定时切断合模 改为启用"},
        {"door clears alarm", [](WizardPara& w) { w.isSafeDoorDealAlarm = 1; }, "，先开安全门才能解除警报 改为启用"},
        {"door triggers", [](WizardPara& w) { w.isAllSafeDoor = 1; }, "，安全门触发检测 改为启用"},
        {"OK and NG pulses", [](WizardPara& w) { w.isNG1OK2 = 1; }, "，OK和NG各输出脉冲 改为启用"},
        {"templates", [](WizardPara& w) { w.numTemp = 20; }, "，模板张数从10改为20"},
        {"NG pictures", [](WizardPara& w) { w.numPicNG = 100; }, "，NG图记录从0改为100"},
        {"OK pictures", [](WizardPara& w) { w.numPicOK = 50; }, "，OK图记录从0改为50"},
        {"difference factor", [](WizardPara& w) { w.diffAmpl = 2; }, "，差异倍数从0改为2"},
        {"largest offset", [](WizardPara& w) { w.cannyT = 6000; }, "，最大偏移从8000改为6000"},
        {"screen off", [](WizardPara& w) { w.pydNum = 0; }, "，屏幕息屏从600改为0"},
        {"smallest spot", [](WizardPara& w) { w.minSpot = 5; }, "，最小斑点从3改为5"},
        {"rotation", [](WizardPara& w) { w.angle = 30; }, "，旋转矫正从0改为30"},
        {"re-check skips OK", [](WizardPara& w) { w.isRecheckNotDetectOK = 1; }, "，复检时不检测OK相机 改为启用"},
        {"defect edges", [](WizardPara& w) { w.isDefectCannyIngore = 1; }, "，缺陷检测边缘忽略 改为启用"},
        {"face capture", [](WizardPara& w) { w.isOperateCaptureImage = 1; }, "，操作参数时启用人脸抓拍 改为启用"},
        {"password protection", [](WizardPara& w) { w.isPswUsed = 1; }, "，启用密码保护 改为启用"},
        {"password", [](WizardPara& w) { ASSERT_TRUE(w.setPassword("2468")); }, "，密码已被修改"},
    };
}

TEST_F(WizardParaChangeTest, EachWatchedChangeAddsItsEntry)
{
    // One default-constructed set serves as the live set for all rows.
    const WizardPara live;
    for (const Entry& e : watchedEntries()) {
        // A fresh copy per row, so each comparison sees exactly one change and the result must be
        // the heading plus that row's text alone.
        WizardPara edited = live;
        e.edit(edited);
        // The row name goes into the failure message, since all rows share this one assertion.
        EXPECT_EQ(wizardParaChangeText(live, edited), kHeading + QString::fromUtf8(e.text)) << e.name;
    }
}

TEST_F(WizardParaChangeTest, ChangesAreListedInTheirFixedOrder)
{
    const WizardPara live;
    WizardPara edited = live;
    // Built up in table order while the edits below are applied in reverse.
    QString expected = kHeading;
    // Edited in reverse, listed in order all the same.
    const std::vector<Entry> entries = watchedEntries();
    // Reverse application shows that the listing order comes from wizardParaChangeText itself, not
    // from the order in which fields were changed.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        it->edit(edited);
    for (const Entry& e : entries)
        expected += QString::fromUtf8(e.text);
    // All rows at once: the heading followed by every entry, none dropped or merged.
    EXPECT_EQ(wizardParaChangeText(live, edited), expected);
}

TEST_F(WizardParaChangeTest, ExamplesAndStatesOff)
{
    // Each case prepares both sets: live is a default set plus its setter, edited starts as a copy
    // of that live set, so only the fields of the second setter differ.
    const struct
    {
        const char* name;
        std::function<void(WizardPara&)> live;
        std::function<void(WizardPara&)> edited;
        const char* text;
    } cases[] = {
        {"exposure of camera 3 from 30 to 45", [](WizardPara&) {},
         [](WizardPara& w) { w.exposeTime[2] = 45; }, "修改了系统参数，3号相机曝光时间从30改为45"},
        {"nothing changed", [](WizardPara&) {}, [](WizardPara&) {}, "修改了系统参数"},
        {"spot algorithm switched off", [](WizardPara& w) { w.isUseThreshold = 1; },
         [](WizardPara& w) { w.isUseThreshold = 0; }, "修改了系统参数，斑点检测算法 改为不用"},
        {"closing allowed again", [](WizardPara& w) { w.isCloseAllow = 1; },
         [](WizardPara& w) { w.isCloseAllow = 0; }, "修改了系统参数，停止检测时禁止合模 改为允许合模"},
        {"colour camera given up: the shown camera's switch decides",
         [](WizardPara& w) {
             w.isColors[1] = 1;
             w.isColor = 1;
         },
         [](WizardPara& w) {
             w.isColors[1] = 0;
             w.isColor = 0;
         },
         "修改了系统参数，彩色相机代替黑白相机 改为不用"},
        {"colour switch alone is no entry", [](WizardPara&) {}, [](WizardPara& w) { w.isColor = 1; },
         "修改了系统参数"},
        {"output 4 state and mould side, each with its values",
         [](WizardPara& w) {
             w.trigOut[3] = 1;
             w.isLeftR = 1;
         },
         [](WizardPara& w) {
             w.trigOut[3] = 0;
             w.isLeftR = 3;
         },
         "修改了系统参数，输出4默认状态从1改为0，左右模选择从1改为3"},
        {"negative delay", [](WizardPara&) {}, [](WizardPara& w) { w.trigInDelay[0] = -1; },
         "修改了系统参数，成品延时从0改为-1"},
    };
    for (const auto& c : cases) {
        WizardPara live;
        c.live(live);
        // Copied after c.live ran, so every field that c.edited leaves alone compares equal.
        WizardPara edited = live;
        c.edited(edited);
        // The cases cover the "off" wording, which differs from the one used for switching on;
        // isCloseAllow with a pair of texts of its own; two valued entries listed in table order;
        // and a negative value printed with its sign.
        EXPECT_EQ(wizardParaChangeText(live, edited), QString::fromUtf8(c.text)) << c.name;
    }
}

// Unwatched parameters change without an entry, the machine mode included:
// the record names none of them.
TEST_F(WizardParaChangeTest, UnwatchedChangesLeaveTheHeadingAlone)
{
    const WizardPara live;
    WizardPara edited = live;
    edited.sysFunNext = 3;
    edited.saturation[2] = 80;
    edited.isCameraEnable[0] = 0;
    edited.isSyncBackIn = 1;
    edited.isThimblePulse = 1;
    edited.accuracy = 8;
    edited.zoomLayers = 2;
    edited.isShowGrid = 1;
    // Neighbours of watched fields: reCheckTimes[1], trigInDelay[0] and [1] and trigOut[0] to [3]
    // are watched, while these indices are not.
    edited.reCheckTimes[0] = 4;
    edited.trigInDelay[2] = 9;
    edited.trigOut[4] = 1;
    edited.twoDNoise[1] = 1;
    edited.detectNum = 6;
    edited.CurOutDetectNo[0] = 3;
    edited.InputName[2] = 5;
    edited.saveImageDays = 7;
    // Guards the assertion below: the sets really differ, so a heading-only result shows these
    // changes were ignored, not missing.
    ASSERT_TRUE(edited != live);
    EXPECT_EQ(wizardParaChangeText(live, edited), kHeading);
}

TEST_F(WizardParaChangeTest, TextsFollowTheCurrentLanguage)
{
    const WizardPara live;
    WizardPara edited = live;
    edited.exposeTime[2] = 45;
    edited.isCloseAllow = 1;
    edited.isLeftR = 2;
    // Switched after the sets are built; the text is taken from the language current at the call.
    gLan = 1;
    // The expected literal matches the language-1 texts character for character, spacing included.
    // The entries follow table order, mould side before close-while-stopped, although isCloseAllow
    // was edited first.
    EXPECT_EQ(wizardParaChangeText(live, edited),
              QStringLiteral("Modify the system parameters, The exposure time of camera 3is changed from 30 to 45 "
                             ", Mold side is changed from 0 to 2"
                             ", Stop clamping when stopping detection is changed to Prohibit to clamp"));
    // In every language the text opens with heading row 235, contains row 686, from which one of
    // the entries is built, and has every placeholder filled, so no '%' is left.
    for (int lan = 0; lan < kLanguages; ++lan) {
        gLan = lan;
        const QString text = wizardParaChangeText(live, edited);
        EXPECT_TRUE(text.startsWith(lanStr(235))) << lan;
        EXPECT_TRUE(text.contains(lanStr(686))) << lan;
        EXPECT_FALSE(text.contains(QLatin1Char('%'))) << lan;
    }
}

}  // namespace
