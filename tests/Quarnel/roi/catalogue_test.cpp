/*
 * Tests the function catalogue kept by CammerSingleton. Function numbers map to a name in the
 * current language and to a record key. Names map back to numbers only in the current language.
 * Each function's parameters have a caption and a min/max range, and a stored entry's parameters
 * can be unpacked into descriptions. Each roitest::Language object sets the language for its own
 * block, so the Chinese and English checks stay separate.
 */
#include <QtCore/QString>

#include <gtest/gtest.h>

#include "cammersingleton.h"
#include "testchannel.h"
#include "roitestsupport.h"

namespace {

using roitest::operator<<;

// One function per row. chinese and english are the names expected under languages 0 and 1, and
// recordKey is the save name, empty where there is none.
struct NameRow {
    const char* name;
    int number;
    const char* chinese;
    const char* english;
    const char* recordKey;
};

class FunctionNames : public ::testing::TestWithParam<NameRow>
{
};

TEST_P(FunctionNames, FollowTheCurrentLanguage)
{
    const NameRow& row = GetParam();
    {
        const roitest::Language language(0);
        EXPECT_EQ(CammerSingleton::GetFuncNameFromIndex(row.number), QString::fromUtf8(row.chinese));
    }
    {
        const roitest::Language language(1);
        EXPECT_EQ(CammerSingleton::GetFuncNameFromIndex(row.number), QString::fromUtf8(row.english));
    }
    // Checked after both language blocks have closed, because the record key is the same in either
    // language.
    EXPECT_EQ(CammerSingleton::GetFuncSaveNameFromIndex(row.number), QString::fromUtf8(row.recordKey));
}

// Without a translator loaded the translated names are their Chinese sources.
INSTANTIATE_TEST_SUITE_P(
    Rows, FunctionNames,
    ::testing::Values(NameRow{"defect", 0, "缺陷检测", "Defect", "flaw"},
                      NameRow{"spot", 1, "斑点检测", "Spot Det", "spot"},
                      NameRow{"ignore", 2, "忽略区域", "Ignore Area", "ignore"},
                      NameRow{"position", 3, "目标定位", "Position", "location"},
                      NameRow{"black_area", 4, "黑斑面积", "black area", ""},
                      NameRow{"white_area", 5, "白斑面积", "white area", ""},
                      NameRow{"similarity", 6, "相似度", "Similarity", ""},
                      NameRow{"white_count", 7, "白斑个数", "white num", ""},
                      NameRow{"black_count", 8, "黑斑个数", "black num", ""},
                      NameRow{"colour_spot", 9, "颜色斑点", "颜色斑点", ""},
                      NameRow{"ai_defect", 10, "AI缺陷", "AI缺陷", ""},
                      NameRow{"temperature", 11, "温度检测", "温度检测", "temperature"},
                      NameRow{"number_12_reads_as_0", 12, "缺陷检测", "Defect", ""},
                      NameRow{"minus_1_reads_as_0", -1, "缺陷检测", "Defect", ""}));

// Only the English names map back here. "相似度", the lower-case spelling and an empty string all
// give 0, the same number as function 0, so 0 also means no match. "温度检测" still maps to 11 because
// function 11's English name is that same text.
TEST(FunctionCatalogue, NameToNumberOnlyKnowsTheCurrentLanguage)
{
    const roitest::Language english(1);
    EXPECT_EQ(CammerSingleton::SetFuncNameToIndex(QStringLiteral("Similarity")), 6);
    EXPECT_EQ(CammerSingleton::SetFuncNameToIndex(QStringLiteral("black num")), 8);
    EXPECT_EQ(CammerSingleton::SetFuncNameToIndex(QString::fromUtf8("温度检测")), 11);
    EXPECT_EQ(CammerSingleton::SetFuncNameToIndex(QString::fromUtf8("相似度")), 0);
    EXPECT_EQ(CammerSingleton::SetFuncNameToIndex(QStringLiteral("similarity")), 0);
    EXPECT_EQ(CammerSingleton::SetFuncNameToIndex(QString()), 0);
}

// k is the parameter's position within the function. min and max are what selectors 0 and 1
// return. A k past the function's last parameter gives an empty caption and a 0..0 range.
struct CaptionRow {
    const char* name;
    int number;
    int k;
    const char* caption;
    int min;
    int max;
};

class ParameterCaptions : public ::testing::TestWithParam<CaptionRow>
{
};

TEST_P(ParameterCaptions, GiveCaptionAndRangeOfEachValue)
{
    const CaptionRow& row = GetParam();
    EXPECT_EQ(getFuncName(row.number, row.k), QString::fromUtf8(row.caption));
    EXPECT_EQ(CammerSingleton::getAlgParamRange(row.number, row.k, 0), row.min);
    EXPECT_EQ(CammerSingleton::getAlgParamRange(row.number, row.k, 1), row.max);
}

// Function 11 and the unknown function 42 take function 0's captions and ranges.
INSTANTIATE_TEST_SUITE_P(Rows, ParameterCaptions,
                         ::testing::Values(CaptionRow{"spot_min_area", 1, 0, "最小面积", 0, 50000},
                                           CaptionRow{"spot_max_area", 1, 1, "最大面积", 0, 50000},
                                           CaptionRow{"spot_min_grey", 1, 2, "最小灰度", 0, 255},
                                           CaptionRow{"spot_max_grey", 1, 3, "最大灰度", 0, 255},
                                           CaptionRow{"spot_has_no_fifth", 1, 4, "", 0, 0},
                                           CaptionRow{"defect_sensitivity", 0, 0, "灵敏度", 0, 255},
                                           CaptionRow{"defect_area", 0, 1, "报警面积", 1, 1000},
                                           CaptionRow{"defect_filter", 0, 2, "过滤尺寸", 1, 10},
                                           CaptionRow{"defect_has_no_fourth", 0, 3, "", 0, 0},
                                           CaptionRow{"temperature_like_general", 11, 1, "报警面积", 1, 1000},
                                           CaptionRow{"unknown_function_like_general", 42, 2, "过滤尺寸", 1, 10},
                                           CaptionRow{"negative_k", 0, -1, "", 0, 0}));

TEST(FunctionCatalogue, RangeSelectorOtherThanMinOrMaxGivesZero)
{
    // A selector of 2 or -1 is neither min nor max, so the result is 0.
    EXPECT_EQ(CammerSingleton::getAlgParamRange(1, 0, 2), 0);
    EXPECT_EQ(CammerSingleton::getAlgParamRange(0, 1, -1), 0);
}

TEST(FunctionCatalogue, SpotDescriptionUnpacksTheGreyLimitsFromBytesZeroAndOne)
{
    qntest::TestChannel view(0, 1280, 1024, 1920, 1080);
    CammerSingleton store(&view, 0);
    // funcIndex 1 makes this entry a spot function, so four values are described instead of three.
    store.funcIndex[2][5] = 1;
    store.funcParam1[2][5] = 80;
    store.funcParam2[2][5] = 500;
    store.funcParam3[2][5] = 200 * 256 + 50;  // minimum grey 50, maximum grey 200

    const QVector<algorithm_param> described = store.getAlgParamsDesc(2, 5);
    ASSERT_EQ(described.size(), 4);
    const int values[] = {80, 500, 50, 200};
    const int maxima[] = {50000, 50000, 255, 255};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(described[k].name, getFuncName(1, k));
        EXPECT_EQ(described[k].min, 0);
        EXPECT_EQ(described[k].value, values[k]) << k;
        EXPECT_EQ(described[k].max, maxima[k]);
    }

    // The parameter panel's initial spot parameter: grey 0 to 50.
    store.funcParam3[2][5] = 12800;
    // 12800 is 50*256 + 0, so byte 0 gives a minimum of 0 and byte 1 gives a maximum of 50.
    EXPECT_EQ(store.getAlgParamsDesc(2, 5)[2].value, 0);
    EXPECT_EQ(store.getAlgParamsDesc(2, 5)[3].value, 50);
    // Bits above byte 1 are not grey limits.
    store.funcParam3[2][5] = int(0xFFFF0000u | (60u << 8) | 7u);
    // Byte 0 holds 7 and byte 1 holds 60. The 0xFFFF0000 bits above them are dropped.
    EXPECT_EQ(store.getAlgParamsDesc(2, 5)[2].value, 7);
    EXPECT_EQ(store.getAlgParamsDesc(2, 5)[3].value, 60);
}

TEST(FunctionCatalogue, OtherFunctionsDescribeThreeValues)
{
    qntest::TestChannel view(0, 1280, 1024, 1920, 1080);
    CammerSingleton store(&view, 0);
    store.funcIndex[0][0] = 6;
    store.funcParam1[0][0] = 75;
    store.funcParam2[0][0] = 12;
    // 65539 is reported unchanged in the third description, because only the spot function splits
    // funcParam3 into bytes. funcParam4 is not described at all.
    store.funcParam3[0][0] = 65539;
    store.funcParam4[0][0] = 9;
    const QVector<algorithm_param> described = store.getAlgParamsDesc(0, 0);
    ASSERT_EQ(described.size(), 3);
    EXPECT_EQ(described[0].value, 75);
    EXPECT_EQ(described[1].value, 12);
    EXPECT_EQ(described[2].value, 65539);
    EXPECT_EQ(described[1].min, 1);
    EXPECT_EQ(described[1].max, 1000);

    // Index 8 and slot 100 lie outside the stored entries, so an empty vector comes back rather
    // than a failure.
    EXPECT_TRUE(store.getAlgParamsDesc(8, 0).isEmpty());
    EXPECT_TRUE(store.getAlgParamsDesc(0, 100).isEmpty());
    // Judgment range for this similarity entry is (0, 0).
    EXPECT_EQ(store.getAlgJudgmentRange(0, 0), qMakePair(0, 0));
}

TEST(FunctionCatalogue, NewParameterDescriptionHasTheWideDefaultRange)
{
    // A default-built description keeps min 0 and max 99999 until a catalogue range replaces them.
    const algorithm_param param;
    EXPECT_TRUE(param.name.isEmpty());
    EXPECT_EQ(param.min, 0);
    EXPECT_EQ(param.value, 0);
    EXPECT_EQ(param.max, 99999);
}

}  // namespace
