// Every text the station shows in its message box, from the text table and
// from the translations, fits the box in every language: inside its text
// band and clear of its button; every question fits the question box the
// same way. Texts the station never shows in a box (records, captions,
// labels) are named below with what they are; their own screens measure
// them.
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QXmlStreamReader>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "dialog.h"
#include "globals.h"
#include "kittest.h"
#include "kittextfit.h"
#include "languagemanager.h"
#include "maininit.h"
#include "testsupport.h"
#include "textfit.h"

namespace {

// Rows of the table that no box shows.
struct NotInABox
{
    int row;
    const char* what;
};
const NotInABox kRowsNotInABox[] = {
    {70, "operation record"},
    {77, "record of a new spot area"},
    {78, "record of a new defect area"},
    {79, "record of a new position area"},
    {80, "record of a new area"},
    {85, "part of a change record"},
    {86, "part of a change record"},
    {87, "part of a change record"},
    {88, "part of a change record"},
    {90, "part of a change record"},
    {91, "part of a change record"},
    {92, "part of a change record"},
    {94, "part of a change record"},
    {96, "part of a change record"},
    {114, "operation record"},
    {190, "check box of the I/O page"},
    {192, "check box of the I/O page"},
    {193, "check box of the I/O page"},
    {236, "part of a change record"},
    {237, "part of a change record"},
    {238, "part of a change record"},
    {239, "part of a change record"},
    {246, "part of a change record"},
    {247, "part of a change record"},
    {286, "operation record"},
    {333, "heading of the common page"},
    {365, "part of a change record"},
    {513, "check box of the I/O page"},
    {515, "check box of the I/O page"},
    {562, "check box of the I/O page"},
    {582, "switch of the camera page"},
    {603, "link state line of the network settings"},
    {606, "link state line of the network settings"},
    {621, "switch of the camera page"},
    {659, "check box of the I/O page"},
    {697, "line of the ping panel"},
    {757, "note of the account management screen"},
};

// Rows asked in the yes/no box (the factory reset's with "?" behind it).
const int kQuestionRows[] = {38,  66,  67,  69,  72,  102, 105, 108, 113, 116, 137, 140, 234, 283,
                             284, 285, 287, 291, 293, 294, 318, 320, 323, 324, 402, 527, 551};

// Translated texts, by their Chinese source, that no box shows.
const char* const kSourcesNotInABox[] = {
    "该账号权限不足，请登录其他账号再进行操作",  // the login dialog's label
    " 当前CCD连接失败,\n请检查连线及相机连接!",  // painted on the camera view
    "%1由%2转为%3，%2的持续时间为%4秒",         // I/O record
    "存图磁盘已经插入",                           // record
    "存图磁盘已拔出或是接触不良",                 // record
    "无法找到网卡信息 请联系开发人员!!",          // kept by the card list, shown nowhere
    "操作参数时启用人脸抓拍",                     // check boxes of the settings pages
    "成品检测NG时不输出顶针，报警不停机",
    "成品模腔OK和NG时各输出脉冲",
    "复检时不检测OK相机",
    "缺陷检测边缘忽略",
    "安全门触发模腔检测",
};

// Translation contexts of dialogs made of switches only.
const char* const kContextsNotInABox[] = {"SpecialFeaturesDialog", "IOSpecialFeaturesDialog", "FeatureParamDlg"};

// Translated questions, by their Chinese source.
const char* const kQuestionSources[] = {
    "确定要同步%1参数到%2吗？",
    "找不到U盘，是否插入U盘重试？",
    "确定要导出吗",
    "系统未检测到相机，请检查连线及相机！\n是否确认进入系统？",
    "系统检测相机数量增加，\n是否重新启动确认变更？",
    "系统检测到相机数量减少，请排查原因！\n是否确认进入系统？",
    "系统检测到当前相机已被更换，\n是否重新启动进行加载？",
    "管理员未进行人脸注册，\n请管理员先通过密码登录进行注册",
    "多次识别失败，是否使用密码登录",
    "确定要删除该账号吗？",
    "确定要删除该账号人脸数据吗？",
};

struct Shown
{
    int row = -1;    // of the table; -1 for a translation
    QString where;   // "row 668" or the translation's context
    QString text;    // in the language measured
    QString source;  // the row's Chinese text, or the translation's source
    bool question = false;
};

template <typename T, size_t N>
bool listed(const T (&list)[N], const std::function<bool(const T&)>& match)
{
    return std::any_of(std::begin(list), std::end(list), match);
}

// The translations of the language's .ts file in the source tree (the
// Chinese sources for Simplified Chinese).
QVector<Shown> translatedTexts(int lan)
{
    QVector<Shown> texts;
    const QString qm = QFileInfo(LanguageManager::getInstance()->getTranslatorFileNameByIndex(lan)).fileName();
    QFile file(qntest::sourceDir() + QStringLiteral("/resources/translations/")
               + QString(qm).replace(QStringLiteral(".qm"), QStringLiteral(".ts")));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no " << file.fileName().toStdString();
        return texts;
    }
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            QString shown = xml.readElementText();
            if (shown.isEmpty())
                shown = source;
            const auto isSource = [&source](const char* const& s) { return source == QString::fromUtf8(s); };
            const auto isContext = [&context](const char* const& c) { return context == QLatin1String(c); };
            if (listed<const char*>(kSourcesNotInABox, isSource) || listed<const char*>(kContextsNotInABox, isContext))
                continue;
            texts.append({-1, context, shown, source, listed<const char*>(kQuestionSources, isSource)});
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return texts;
}

// The table's rows in language `lan`, but those no box shows.
QVector<Shown> tableTexts(int lan)
{
    QVector<Shown> texts;
    int count = 0;
    const LanStrRow* rows = lanStrRows(&count);
    for (int i = 0; i < count; ++i) {
        const int row = rows[i].row;
        if (listed<NotInABox>(kRowsNotInABox, [row](const NotInABox& n) { return n.row == row; }))
            continue;
        const bool question = listed<int>(kQuestionRows, [row](const int& q) { return q == row; });
        QString text = QString::fromUtf8(rows[i].text[lan]);
        if (row == 551)
            text += QStringLiteral("?");
        texts.append({row, QStringLiteral("row %1").arg(row), text, QString::fromUtf8(rows[i].text[0]), question});
    }
    return texts;
}

// Texts that ran into the button or out of their box once, pictured in
// every language in the box they are shown in: rows by number, translations
// by their Chinese source.
struct Fixed
{
    const char* picture;
    int row;  // -1 for a translation
    const char* source;
};
const Fixed kFixed[] = {
    {"row0", 0, nullptr},
    {"row35", 35, nullptr},
    {"row68", 68, nullptr},
    {"row102", 102, nullptr},
    {"row105", 105, nullptr},
    {"row107", 107, nullptr},
    {"row108", 108, nullptr},
    {"row115", 115, nullptr},
    {"row118", 118, nullptr},
    {"row160", 160, nullptr},
    {"row232", 232, nullptr},
    {"row234", 234, nullptr},
    {"row258", 258, nullptr},
    {"row276", 276, nullptr},
    {"row277", 277, nullptr},
    {"row282", 282, nullptr},
    {"row283", 283, nullptr},
    {"row284", 284, nullptr},
    {"row285", 285, nullptr},
    {"row309", 309, nullptr},
    {"row320", 320, nullptr},
    {"row335", 335, nullptr},
    {"row544", 544, nullptr},
    {"row653", 653, nullptr},
    {"row668", 668, nullptr},
    {"row680", 680, nullptr},
    {"row682", 682, nullptr},
    {"row683", 683, nullptr},
    {"row685", 685, nullptr},
    {"no_ai", -1, "此设备不支持AI算法功能，\n如有需求，请联系公司进行升级！"},
    {"parameters_not_restored", -1, "系统参数文件无法还原，已使用\n出厂参数，请还原参数组\n或联系供应商！"},
    {"temperature_vertices", -1, "注意：温度检测算法最多有10个顶点！"},
    {"nothing_to_export", -1, "未选择要导出的文件，请重新选择"},
    {"no_camera", -1, "系统未检测到相机，请检查连线及相机！\n是否确认进入系统？"},
    {"more_cameras", -1, "系统检测相机数量增加，\n是否重新启动确认变更？"},
    {"fewer_cameras", -1, "系统检测到相机数量减少，请排查原因！\n是否确认进入系统？"},
    {"camera_replaced", -1, "系统检测到当前相机已被更换，\n是否重新启动进行加载？"},
    {"export_started", -1, "开始数据导出,\n导出进度可在主界面右下角查看"},
    {"export_failed", -1, "导出失败，部分文件未能复制"},
    {"copy_parameters", -1, "确定要同步%1参数到%2吗？"},
    {"admin_without_face", -1, "管理员未进行人脸注册，\n请管理员先通过密码登录进行注册"},
};

QString pictureName(const Shown& shown)
{
    for (const Fixed& fixed : kFixed) {
        const bool match = fixed.source ? shown.row < 0 && shown.source == QString::fromUtf8(fixed.source)
                                        : shown.row == fixed.row;
        if (match)
            return QStringLiteral("message_") + QLatin1String(fixed.picture);
    }
    return QString();
}

class MessageRows : public qntest::KitScreenTest
{
};

TEST_F(MessageRows, EveryMessageAndQuestionFitsItsBoxInEveryLanguage)
{
    QStringList faults;
    int messages = 0;
    int questions = 0;
    int pictured = 0;
    for (int lan = 0; lan < kLanguages; ++lan) {
        setLanguage(lan);
        const QVector<Shown> texts = tableTexts(lan) + translatedTexts(lan);
        for (const Shown& shown : texts) {
            {
                WarnBox box(nullptr);
                box.setText(shown.text);
                box.show();
                QApplication::processEvents();
                for (const QString& fault : qntest::checkTextFit(&box, lan, qntest::kitPaintedTexts))
                    faults << shown.where + QStringLiteral(": ") + fault;
                if (!shown.question && !pictureName(shown).isEmpty()) {
                    render(&box, pictureName(shown));
                    ++pictured;
                }
                ++messages;
            }
            if (shown.question) {
                ChooseBox box(nullptr, WarnBox::kWidth, WarnBox::kHeight);
                box.setText(shown.text);
                box.show();
                QApplication::processEvents();
                for (const QString& fault : qntest::checkTextFit(&box, lan, qntest::kitPaintedTexts))
                    faults << shown.where + QStringLiteral(": ") + fault;
                if (!pictureName(shown).isEmpty()) {
                    render(&box, pictureName(shown));
                    ++pictured;
                }
                ++questions;
            }
        }
    }
    EXPECT_GT(messages, 7 * 400);
    EXPECT_EQ(questions, 7 * (int(std::size(kQuestionRows)) + int(std::size(kQuestionSources))));
    EXPECT_EQ(pictured, 7 * int(std::size(kFixed)));
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults\n" << faults.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
