// The twelve detection functions: names, record keys and the captions and
// ranges of their parameters.
#include "cammersingleton.h"

#include <iterator>

#include "globals.h"

namespace {

// Inclusive lower and upper bound of one value in the parameter panel; getAlgParamRange hands out
// one end of it.
struct ParamRange
{
    int min;
    int max;
};

// Spot (1): minimum and maximum area, minimum and maximum grey.
constexpr ParamRange kSpotRanges[] = {{0, 50000}, {0, 50000}, {0, 255}, {0, 255}};
// Every other function: sensitivity, alarm area, filter size.
constexpr ParamRange kGeneralRanges[] = {{0, 255}, {1, 1000}, {1, 10}};
// These counts equal the lengths of kSpotRanges and kGeneralRanges, and getAlgParamRange checks k
// against them before indexing either array.
constexpr int kSpotValues = 4;
constexpr int kGeneralValues = 3;

// Text-table rows of the names of functions 0 to 8.
constexpr int kNameRows[] = {25, 15, 17, 21, 392, 393, 398, 521, 626};

// Only kFuncSpot has four values; every other number, including one outside the twelve functions,
// counts three.
int valueCount(int number)
{
    return number == CammerSingleton::kFuncSpot ? kSpotValues : kGeneralValues;
}

}  // namespace

// Functions 9 to 11 have captions of their own, and 0 to 8 come from the text table through
// kNameRows.
QString CammerSingleton::GetFuncNameFromIndex(int number)
{
    switch (number) {
    case 9:
        return tr("颜色斑点");
    case 10:
        return tr("AI缺陷");
    case 11:
        return tr("温度检测");
    default:
        break;
    }
    // Any number below 0 or past 8 that is not 9 to 11 takes the name of function 0; for example,
    // 12 reads row 25.
    if (number < 0 || number >= int(std::size(kNameRows)))
        number = 0;
    return lanStr(kNameRows[number]);
}

// The search compares each of the kFunctions captions in turn and returns the first match. An
// unknown name also gives 0, the same result as a match of function 0.
int CammerSingleton::SetFuncNameToIndex(QString name)
{
    for (int number = 0; number < kFunctions; ++number) {
        if (GetFuncNameFromIndex(number) == name)
            return number;
    }
    return 0;
}

// Only functions 0 to 3 and 11 have record keys; every other number gives an empty string.
QString CammerSingleton::GetFuncSaveNameFromIndex(int number)
{
    switch (number) {
    case 0:
        return QStringLiteral("flaw");
    case 1:
        return QStringLiteral("spot");
    case 2:
        return QStringLiteral("ignore");
    case 3:
        return QStringLiteral("location");
    case 11:
        return QStringLiteral("temperature");
    default:
        return QString();
    }
}

// Gives the caption of value k in the order getAlgParamsDesc lists values, and an empty string for
// any k past the function's count.
QString getFuncName(int number, int k)
{
    if (number == CammerSingleton::kFuncSpot) {
        switch (k) {
        case 0:
            return QCoreApplication::translate("CammerSingleton", "最小面积");
        case 1:
            return QCoreApplication::translate("CammerSingleton", "最大面积");
        case 2:
            return QCoreApplication::translate("CammerSingleton", "最小灰度");
        case 3:
            return QCoreApplication::translate("CammerSingleton", "最大灰度");
        default:
            return QString();
        }
    }
    switch (k) {
    case 0:
        return QCoreApplication::translate("CammerSingleton", "灵敏度");
    case 1:
        return QCoreApplication::translate("CammerSingleton", "报警面积");
    case 2:
        return QCoreApplication::translate("CammerSingleton", "过滤尺寸");
    default:
        return QString();
    }
}

// A `which` of 0 asks for the minimum and 1 for the maximum. A bad k or `which` gives 0; for
// example, spot k 3 with `which` 1 gives 255, and a general k of 3 gives 0.
int CammerSingleton::getAlgParamRange(int number, int k, int which)
{
    if (k < 0 || k >= valueCount(number) || (which != 0 && which != 1))
        return 0;
    const ParamRange& range = number == kFuncSpot ? kSpotRanges[k] : kGeneralRanges[k];
    return which == 0 ? range.min : range.max;
}

// Returns an empty vector for an invalid slot; otherwise it lists param1, param2 and then param3.
QVector<algorithm_param> CammerSingleton::getAlgParamsDesc(int detect, int roi) const
{
    QVector<algorithm_param> described;
    if (!validSlot(detect, roi))
        return described;
    const int number = funcIndex[detect][roi];
    const int p3 = funcParam3[detect][roi];
    QVector<int> values{funcParam1[detect][roi], funcParam2[detect][roi]};
    // For example, a param3 of 0x1E0A yields a minimum grey of 10 and a maximum grey of 30.
    if (number == kFuncSpot) {
        // The grey limits sit in bytes 0 and 1 of the third parameter, where
        // the parameter panel writes them and the spot check reads them.
        values << (p3 & 0xFF) << ((p3 >> 8) & 0xFF);
    } else {
        values << p3;
    }
    // The values are reported as stored, without clamping them to their ranges.
    for (int k = 0; k < values.size(); ++k) {
        algorithm_param param;
        param.name = getFuncName(number, k);
        param.min = getAlgParamRange(number, k, 0);
        param.value = values.at(k);
        param.max = getAlgParamRange(number, k, 1);
        described.append(param);
    }
    return described;
}

// Both arguments are ignored, so every slot gets (0, 0).
QPair<int, int> CammerSingleton::getAlgJudgmentRange(int, int) const
{
    return qMakePair(0, 0);
}
