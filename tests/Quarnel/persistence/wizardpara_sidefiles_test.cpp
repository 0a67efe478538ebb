// The parameter set's side files and the processor description.
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include "globals.h"
#include "maininit.h"
#include "passwordhash.h"
#include "recorddbfixture.h"
#include "testsupport.h"
#include "wizardpara.h"

namespace {

using rectest::LogCapture;

class SideFiles : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // Tests here run at the minimum hash iteration count and with gLan 0; TearDown restores
        // both, since some tests set gLan to 1.
        PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
        gLan = 0;
    }
    void TearDown() override
    {
        PasswordHash::setDefaultIterations(PasswordHash::kDefaultIterations);
        gLan = 0;
    }
    // An ASSERT inside this void helper returns from the helper only, so the calling test goes on
    // even if a folder could not be made.
    void makeGroups(const QStringList& names)
    {
        for (const QString& n : names)
            ASSERT_TRUE(QDir(programDir.path()).mkpath("paraGroup/" + n));
    }
};

struct GroupIndexCase
{
    const char* name;
    const char* content;  // nullptr: no file
    int index;
};

TEST_F(SideFiles, GroupIndexFileTable)
{
    // The rows pin what LoadAddFile makes of the file: missing, empty or blank text gives -1, "x"
    // gives 0, " 2\n" gives 2, "1abc" gives 1 and "-1" gives -1.
    const GroupIndexCase cases[] = {
        {"missing file", nullptr, -1},
        {"empty", "", -1},
        {"blank", "  \n\t", -1},
        {"text", "x", 0},
        {"number with white space", " 2\n", 2},
        {"number then text", "1abc", 1},
        {"minus one", "-1", -1},
    };
    for (const GroupIndexCase& c : cases) {
        QFile::remove(programDir.filePath("sysadd.txt"));
        if (c.content)
            programDir.writeFile("sysadd.txt", c.content);
        WizardPara w;
        // Setting 42 first shows that LoadAddFile overwrites the index in every case, including
        // the missing-file one.
        w.groupIndex = 42;
        w.LoadAddFile();
        EXPECT_EQ(w.groupIndex, c.index) << c.name;
        // No paraGroup folders exist in this test, so every index names "default".
        EXPECT_EQ(w.getCurGroupName(), QString("default")) << c.name;
    }
    // The missing file was made with the text -1 and no line feed.
    QFile::remove(programDir.filePath("sysadd.txt"));
    WizardPara().LoadAddFile();
    EXPECT_EQ(programDir.readFile("sysadd.txt"), QByteArray("-1"));
}

TEST_F(SideFiles, GroupNamesAreSortedByCharacterCode)
{
    // Only folders count, so ".hidden" and file.txt drop out, and sorting by character code puts
    // the upper-case "B" and "C" before "a"; an index past the end (3) or below zero gives
    // "default".
    makeGroups({"B", "a", "C", ".hidden"});
    programDir.writeFile("paraGroup/file.txt", "not a group");
    const struct { int index; const char* name; } cases[] = {
        {0, "B"}, {1, "C"}, {2, "a"}, {3, "default"}, {-1, "default"}, {-5, "default"}};
    for (const auto& c : cases) {
        WizardPara w;
        w.groupIndex = c.index;
        w.updateGroupName();
        EXPECT_EQ(w.getCurGroupName(), QString(c.name)) << c.index;
    }
}

TEST_F(SideFiles, MissingGroupFolderIsMadeAndNamesTheDefault)
{
    WizardPara w;
    w.groupIndex = 0;
    w.updateGroupName();
    EXPECT_TRUE(QDir(programDir.filePath("paraGroup")).exists());
    EXPECT_EQ(w.getCurGroupName(), QString("default"));
}

TEST_F(SideFiles, GroupNameWithQuotesIsTakenUnchanged)
{
    // The name mixes quotes, a %1 placeholder and SQL text; it must come back exactly as the
    // folder is named.
    const QString odd = "it's \"%1\"; DROP TABLE sysparam;--";
    makeGroups({odd, "default"});
    WizardPara w;
    w.groupIndex = 0;  // "default" sorts before "it's ..."
    w.updateGroupName();
    EXPECT_EQ(w.getCurGroupName(), QString("default"));
    w.groupIndex = 1;
    w.updateGroupName();
    EXPECT_EQ(w.getCurGroupName(), odd);
}

// Saving writes the index followed by a line feed ("1\n"), unlike the bare "-1" that a load writes
// when the file is missing, and it also updates the group name.
TEST_F(SideFiles, SavingTheIndexWritesItAndRenamesTheGroup)
{
    makeGroups({"alpha", "beta"});
    WizardPara w;
    w.groupIndex = 1;
    w.SaveAddFile();
    EXPECT_EQ(programDir.readFile("sysadd.txt"), QByteArray("1\n"));
    EXPECT_EQ(w.getCurGroupName(), QString("beta"));

    WizardPara next;
    next.LoadAddFile();
    EXPECT_EQ(next.groupIndex, 1);
    EXPECT_EQ(next.getCurGroupName(), QString("beta"));

    // A file that cannot be written leaves the name as it was.
    QFile::remove(programDir.filePath("sysadd.txt"));
    // A folder named sysadd.txt makes the file unwritable; saving index 0 then leaves the name at
    // "beta" instead of "alpha".
    ASSERT_TRUE(QDir(programDir.path()).mkdir("sysadd.txt"));
    w.groupIndex = 0;
    w.SaveAddFile();
    EXPECT_EQ(w.getCurGroupName(), QString("beta"));
}

TEST_F(SideFiles, NameFileFillsTheFirstEightEntries)
{
    // Pre-filling every entry shows what LoadIOName changes: the first eight entries take the
    // file's lines, with "\r\n" cut and missing lines left empty, and entries from 8 on keep their
    // old text.
    for (int i = 0; i < kIONames; ++i)
        gaName[i] = QStringLiteral("old%1").arg(i);
    programDir.writeFile("name.txt", "开模终\r\nDoor\nBack\n");
    // Both modes take their names from name.txt, so the file's names win over mode 3's signal
    // tables.
    for (int mode : {0, 3}) {
        WizardPara w;
        w.sysFun = mode;
        w.LoadIOName();
        EXPECT_EQ(gaName[0], QString("开模终"));
        EXPECT_EQ(gaName[1], QString("Door"));
        EXPECT_EQ(gaName[2], QString("Back"));
        for (int i = 3; i < 8; ++i)
            EXPECT_TRUE(gaName[i].isEmpty()) << i;
        for (int i = 8; i < kIONames; ++i)
            EXPECT_EQ(gaName[i], QStringLiteral("old%1").arg(i));
    }
}

TEST_F(SideFiles, BuiltInNamesFollowTheMachineMode)
{
    main_init();
    gLan = 1;
    // With no name.txt, the first eight names are lanStr rows chosen by sysFun; mode 7 matches no
    // row set and gets row 304 throughout, and entries from 8 on get row 304 in every mode.
    const struct { int mode; int rows[8]; } cases[] = {
        {0, {301, 302, 303, 304, 305, 306, 307, 304}},
        {1, {301, 302, 376, 377, 305, 378, 307, 304}},
        {2, {379, 380, 381, 382, 378, 306, 307, 304}},
        {7, {304, 304, 304, 304, 304, 304, 304, 304}},
    };
    for (const auto& c : cases) {
        WizardPara w;
        w.sysFun = c.mode;
        w.LoadIOName();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(gaName[i], lanStr(c.rows[i])) << "mode " << c.mode << " entry " << i;
        for (int i = 8; i < kIONames; ++i)
            EXPECT_EQ(gaName[i], lanStr(304)) << "mode " << c.mode << " entry " << i;
    }
    // With gLan 1, row 376 reads "Left mold", which ties the row numbers above to that language
    // table.
    EXPECT_EQ(lanStr(376), QString("Left mold"));
}

TEST_F(SideFiles, ModeThreeNamesComeFromTheSignalTables)
{
    main_init();
    gLan = 0;
    WizardPara w;
    w.sysFun = 3;
    // Traced from the expectations: entry 0 takes InputName[0], entry 1 is fixed to row 302, and
    // entries 2 to 8 take InputName[1..7]; entries 9 and 10 take OutputName[0..1], entry 11 is
    // fixed to row 307, and entries 12 to 17 take OutputName[2..7]; an input index of 16 or below
    // zero, or an output index of 14, gives row 304.
    const int in[8] = {0, 3, 15, 16, -1, 7, 8, 9};
    const int out[8] = {1, 0, 13, 14, 2, 3, 4, 5};
    std::copy(in, in + 8, w.InputName);
    std::copy(out, out + 8, w.OutputName);
    w.LoadIOName();
    EXPECT_EQ(gaName[0], QString::fromUtf8(gInName[0][0]));
    EXPECT_EQ(gaName[1], lanStr(302));
    EXPECT_EQ(gaName[2], QString::fromUtf8(gInName[3][0]));
    EXPECT_EQ(gaName[3], QString::fromUtf8(gInName[15][0]));
    EXPECT_EQ(gaName[4], lanStr(304));  // 16: past the table
    EXPECT_EQ(gaName[5], lanStr(304));  // -1
    EXPECT_EQ(gaName[8], QString::fromUtf8(gInName[9][0]));
    EXPECT_EQ(gaName[9], QString::fromUtf8(gOutName[1][0]));
    EXPECT_EQ(gaName[10], QString::fromUtf8(gOutName[0][0]));
    EXPECT_EQ(gaName[11], lanStr(307));
    EXPECT_EQ(gaName[12], QString::fromUtf8(gOutName[13][0]));
    EXPECT_EQ(gaName[13], lanStr(304));  // 14: past the table
    EXPECT_EQ(gaName[17], QString::fromUtf8(gOutName[5][0]));
}

struct CpuCase
{
    const char* model;
    const char* productLine;
    const char* series;
    const char* generationText;
    int generation;
};

TEST_F(SideFiles, ProcessorTable)
{
    // The rows pin the derived fields: "8250" gives generation 8 and "10700" gives 10, while
    // "N100" and "N305" give 99; models that no rule matches, such as Xeon or QEMU, leave every
    // derived field empty and the generation at 0.
    const CpuCase cases[] = {
        {"Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz", "Core", "i5", "8250", 8},
        {"Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz", "Core", "i7", "10700", 10},
        {"Intel(R) N100", "Core", "N", "N100", 99},
        {"Intel(R) Celeron(R) J1900 @ 1.99GHz", "Celeron", "Celeron J1900", "", 11},
        {"Intel(R) Celeron(R) N3350 @ 1.10GHz", "Celeron", "Celeron N3350", "", 0},
        {"Intel(R) Pentium(R) N4200 @ 1.10GHz", "Pentium", "Pentium N4200", "", 11},
        {"AMD Ryzen 5 5600G with Radeon Graphics", "Ryzen", "Ryzen 5", "", 5},
        {"Intel(R) Atom(TM) x5-E3940 CPU @ 1.60GHz", "Atom", "x5", "E3940", 0},
        {"Intel(R) Core(TM) i3-N305", "Core", "i3", "N305", 99},
        {"Intel(R) Xeon(R) Gold 6230", "", "", "", 0},  // no rule: nothing derived
        {"QEMU Virtual CPU version 2.5+", "", "", "", 0},
    };
    for (const CpuCase& c : cases) {
        // The fake root's cpuinfo holds two processor blocks with the same model name, laid out
        // with tabs and colons as the kernel writes them.
        programDir.writeFile("root/proc/cpuinfo",
                             QByteArray("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: ") + c.model +
                                 "\nflags\t\t: fpu\n\nprocessor\t: 1\nvendor_id\t: GenuineIntel\nmodel name\t: " +
                                 c.model + "\n");
        WizardPara w;
        w.loadCpuInfo();
        EXPECT_EQ(w.cpuVendor, QString("GenuineIntel")) << c.model;
        EXPECT_EQ(w.cpuModelName, QString(c.model)) << c.model;
        EXPECT_EQ(w.cpuProductLine, QString(c.productLine)) << c.model;
        EXPECT_EQ(w.cpuSeries, QString(c.series)) << c.model;
        EXPECT_EQ(w.cpuGenerationText, QString(c.generationText)) << c.model;
        EXPECT_EQ(w.cpuGeneration, c.generation) << c.model;
    }
}

TEST_F(SideFiles, UnreadableProcessorFileLeavesTheFieldsAndRefusesAi)
{
    // With no cpuinfo, one warning is logged, the model stays empty, AI is refused and screen
    // control stays allowed.
    QFile::remove(programDir.rootPath("/proc/cpuinfo"));
    LogCapture log;
    WizardPara w;
    w.loadCpuInfo();
    EXPECT_EQ(log.count(QtWarningMsg, "Failed to open /proc/cpuinfo"), 1);
    EXPECT_TRUE(w.cpuModelName.isEmpty());
    EXPECT_FALSE(w.isSupportAI());
    EXPECT_TRUE(w.isSupportLCD());

    // Text after a zero byte is not read.
    static const char withZero[] = "model name\t: Intel(R) N100\n\0model name\t: AMD Ryzen 7 5800H\n";
    programDir.writeFile("root/proc/cpuinfo", QByteArray(withZero, sizeof(withZero) - 1));
    w.loadCpuInfo();
    EXPECT_EQ(w.cpuModelName, QString("Intel(R) N100"));
    EXPECT_TRUE(w.isSupportAI());
}

TEST_F(SideFiles, ConfigFileListsProcessorsWithoutScreenControl)
{
    programDir.writeFile("root/proc/cpuinfo", "model name\t: Intel(R) Celeron(R) J1900 @ 1.99GHz\n");
    const struct
    {
        const char* name;
        const char* content;  // nullptr: no file
        bool supportLcd;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"exact model listed", R"({"not_Support_LCD_CPU": ["Intel(R) N100", "Intel(R) Celeron(R) J1900 @ 1.99GHz"], "other": 1})",
         false, nullptr},
        {"other letter case", R"({"not_Support_LCD_CPU": ["intel(r) celeron(r) j1900 @ 1.99ghz"]})", true, nullptr},
        {"extra spaces", R"({"not_Support_LCD_CPU": [" Intel(R) Celeron(R) J1900 @ 1.99GHz"]})", true, nullptr},
        {"single string", R"({"not_Support_LCD_CPU": "Intel(R) Celeron(R) J1900 @ 1.99GHz"})", true,
         "JSON does not contain 'cpu_list' array."},
        {"not an object", "[1, 2]", true, "JSON is not an object."},
        {"parse error", "{\"not_Support_LCD_CPU\": [", true, "JSON parse error:"},
        {"missing file", nullptr, true, "Failed to open file: config.json"},
    };
    for (const auto& c : cases) {
        QFile::remove(programDir.filePath("config.json"));
        if (c.content)
            programDir.writeFile("config.json", c.content);
        LogCapture log;
        WizardPara w;
        w.loadCpuInfo();
        // loadCpuInfo runs first so the model name is known when the JSON list is compared against
        // it.
        w.loadConfigFromJson();
        EXPECT_EQ(w.isSupportLCD(), c.supportLcd) << c.name;
        const int expected = c.warning ? 1 : 0;
        EXPECT_EQ(log.count(QtWarningMsg, c.warning ? c.warning : ""), expected) << c.name;
    }
}

TEST_F(SideFiles, VersionText)
{
    EXPECT_EQ(WizardPara::getVersion(), QString("18.0.2.9-1"));
}

}  // namespace
