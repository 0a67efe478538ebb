/*
 * Holds the per-language caption tables for machine signals, and at start fills the global UI text
 * table and loads the UI pictures. main_init copies each row that lanStrRows returns into
 * gaLanStr, decoding every language's text from UTF-8. It then loads nine pictures from the
 * program folder into their global pixmaps. Rows that lanStrRows does not list stay as empty
 * strings, and a picture that fails to load stays a null pixmap.
 */
#include "maininit.h"

#include <QtGui/QPixmap>

#include "platformpaths.h"

// Columns follow the gLan order: Simplified Chinese, English, Traditional Chinese, Japanese,
// Vietnamese, Russian, Korean. The Japanese and Vietnamese columns repeat the English
// abbreviations.
const char* gInName[kInNames][kLanguages] = {
    {"开模到位", "Mol op", "開模到位", "Mol op", "Mol op", "Форма откр.", "형개 완료"},
    {"安全门关", "clo door", "安全門關", "clo door", "clo door", "Дверь закр.", "안전문 닫힘"},
    {"安全门开", "op door", "安全門開", "op door", "op door", "Дверь откр.", "안전문 열림"},
    {"顶针退", "Thim O", "頂針退", "Thim O", "Thim O", "Выталк. наз.", "이젝터 후퇴"},
    {"顶针进", "Thim I", "頂針進", "Thim I", "Thim I", "Выталк. вп.", "이젝터 전진"},
    {"开模阀", "Mol val", "開模閥", "Mol val", "Mol val", "Клап. откр.", "형개 밸브"},
    {"机械手", "Manip", "機械手", "Manip", "Manip", "Манипулятор", "취출 로봇"},
    {"复位键", "Res but", "復位鍵", "Res but", "Res but", "Кн. сброса", "리셋 버튼"},
    {"滑块退", "Slid back", "滑塊退", "Slid back", "Slid back", "Ползун наз.", "슬라이드 후퇴"},
    {"机手上行", "Mac up", "機手上行", "Mac up", "Mac up", "Манип. вверх", "로봇 상승"},
    {"中子A进", "Neu A I", "中子A進", "Neu A I", "Neu A I", "Стерж. A вп.", "코어A 전진"},
    {"中子A退", "Neu A O", "中子A退", "Neu A O", "Neu A O", "Стерж. A наз.", "코어A 후퇴"},
    {"中子B进", "Neu B I", "中子B進", "Neu B I", "Neu B I", "Стерж. B вп.", "코어B 전진"},
    {"中子B退", "Neu B O", "中子B退", "Neu B O", "Neu B O", "Стерж. B наз.", "코어B 후퇴"},
    {"中子C进", "Neu C I", "中子C進", "Neu C I", "Neu C I", "Стерж. C вп.", "코어C 전진"},
    {"中子C退", "Neu C O", "中子C退", "Neu C O", "Neu C O", "Стерж. C наз.", "코어C 후퇴"},
};

// Output captions use the same column order; the six core rows repeat the wording of the matching
// input rows.
const char* gOutName[kOutNames][kLanguages] = {
    {"允许合模", "Al clam", "允許合模", "Al clam", "Al clam", "Разр. смык.", "형폐 허용"},
    {"允许顶针", "Al thim", "允許頂針", "Al thim", "Al thim", "Разр. выталк.", "이젝터 허용"},
    {"中子A进", "Neu A I", "中子A進", "Neu A I", "Neu A I", "Стерж. A вп.", "코어A 전진"},
    {"中子A退", "Neu A O", "中子A退", "Neu A O", "Neu A O", "Стерж. A наз.", "코어A 후퇴"},
    {"中子B进", "Neu B I", "中子B進", "Neu B I", "Neu B I", "Стерж. B вп.", "코어B 전진"},
    {"中子B退", "Neu B O", "中子B退", "Neu B O", "Neu B O", "Стерж. B наз.", "코어B 후퇴"},
    {"中子C进", "Neu C I", "中子C進", "Neu C I", "Neu C I", "Стерж. C вп.", "코어C 전진"},
    {"中子C退", "Neu C O", "中子C退", "Neu C O", "Neu C O", "Стерж. C наз.", "코어C 후퇴"},
    {"允许绞牙", "Al thread", "允許絞牙", "Al thread", "Al thread", "Разр. вывинч.", "언스크류 허용"},
    {"允许旋转", "Rot", "允許旋轉", "Rot", "Rot", "Разр. поворот", "회전 허용"},
    {"允许左移", "L shift", "允許左移", "L shift", "L shift", "Разр. влево", "좌이동 허용"},
    {"允许右移", "R shift", "允許右移", "R shift", "R shift", "Разр. вправо", "우이동 허용"},
    {"允许移模", "Mov mol", "允許移模", "Mov mol", "Mov mol", "Разр. перем.", "금형이동 허용"},
    {"机手动作", "Mac mov", "機手動作", "Mac mov", "Mac mov", "Движ. манип.", "로봇 동작"},
};

// The row order matches TriginNo, inputs 1 and 3 to 9.
const char* gCustomInputName[kCustomIONames][kLanguages] = {
    {"输入 1", "Input 1", "輸入 1", "入力 1", "Nhập 1", "Вход 1", "입력 1"},
    {"输入 3", "Input 3", "輸入 3", "入力 3", "Nhập 3", "Вход 3", "입력 3"},
    {"输入 4", "Input 4", "輸入 4", "入力 4", "Nhập 4", "Вход 4", "입력 4"},
    {"输入 5", "Input 5", "輸入 5", "入力 5", "Nhập 5", "Вход 5", "입력 5"},
    {"输入 6", "Input 6", "輸入 6", "入力 6", "Nhập 6", "Вход 6", "입력 6"},
    {"输入 7", "Input 7", "輸入 7", "入力 7", "Nhập 7", "Вход 7", "입력 7"},
    {"输入 8", "Input 8", "輸入 8", "入力 8", "Nhập 8", "Вход 8", "입력 8"},
    {"输入 9", "Input 9", "輸入 9", "入力 9", "Nhập 9", "Вход 9", "입력 9"},
};

// Rows are in ascending machine output number: 1, 2, then 4 to 9.
const char* gCustomOutputName[kCustomIONames][kLanguages] = {
    {"输出 1", "Output 1", "輸出 1", "出力 1", "Đầu ra 1", "Выход 1", "출력 1"},
    {"输出 2", "Output 2", "輸出 2", "出力 2", "Đầu ra 2", "Выход 2", "출력 2"},
    {"输出 4", "Output 4", "輸出 4", "出力 4", "Đầu ra 4", "Выход 4", "출력 4"},
    {"输出 5", "Output 5", "輸出 5", "出力 5", "Đầu ra 5", "Выход 5", "출력 5"},
    {"输出 6", "Output 6", "輸出 6", "出力 6", "Đầu ra 6", "Выход 6", "출력 6"},
    {"输出 7", "Output 7", "輸出 7", "出力 7", "Đầu ra 7", "Выход 7", "출력 7"},
    {"输出 8", "Output 8", "輸出 8", "出力 8", "Đầu ra 8", "Выход 8", "출력 8"},
    {"输出 9", "Output 9", "輸出 9", "出力 9", "Đầu ra 9", "Выход 9", "출력 9"},
};

void main_init()
{
    int count = 0;
    // count receives the number of rows. Each r.row indexes gaLanStr directly, so it must be below
    // kLanStrRows.
    const LanStrRow* rows = lanStrRows(&count);
    for (int i = 0; i < count; ++i) {
        const LanStrRow& r = rows[i];
        for (int l = 0; l < kLanguages; ++l)
            gaLanStr[r.row * kLanguages + l] = QString::fromUtf8(r.text[l]);
    }

    // Loaded once and kept for the life of the process; a missing file is a
    // null pixmap, which painters simply skip.
    const auto load = [](QPixmap*& pixmap, const char* path) {
        // Each pixmap object is made only once and then reused. Calling main_init again reloads
        // the pictures in place, so pointers held elsewhere stay valid.
        if (!pixmap)
            pixmap = new QPixmap;
        *pixmap = QPixmap(PlatformPaths::programPath(QString::fromLatin1(path)));
    };
    load(gpPixmapBG, "images/background.png");
    load(gpPixmapTitle, "images/title.png");
    load(gpPixmapLine, "images/line.png");
    load(gpPixmapEdit, "images/edit.png");
    load(gpPixmapSlideru, "images/slideru.png");
    load(gpPixmapSliderd, "images/sliderd.png");
    load(gpPixmapSlidert, "images/slidert.png");
    // Index 0 holds OUT1.png and index 1 holds OUT0.png, the reverse of the numbers in the file
    // names.
    load(gpPixmapOUT[0], "images/OUT1.png");
    load(gpPixmapOUT[1], "images/OUT0.png");
}
