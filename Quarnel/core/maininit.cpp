#include "maininit.h"

#include <QtGui/QPixmap>

const char* gInName[kInNames][kLanguages] = {
    {"开模到位", "Mol op", "開模到位", "Mol op", "Mol op", nullptr, nullptr},
    {"安全门关", "clo door", "安全門關", "clo door", "clo door", nullptr, nullptr},
    {"安全门开", "op door", "安全門開", "op door", "op door", nullptr, nullptr},
    {"顶针退", "Thim O", "頂針退", "Thim O", "Thim O", nullptr, nullptr},
    {"顶针进", "Thim I", "頂針進", "Thim I", "Thim I", nullptr, nullptr},
    {"开模阀", "Mol val", "開模閥", "Mol val", "Mol val", nullptr, nullptr},
    {"机械手", "Manip", "機械手", "Manip", "Manip", nullptr, nullptr},
    {"复位键", "Res but", "復位鍵", "Res but", "Res but", nullptr, nullptr},
    {"滑块退", "Slid back", "滑塊退", "Slid back", "Slid back", nullptr, nullptr},
    {"机手上行", "Mac up", "機手上行", "Mac up", "Mac up", nullptr, nullptr},
    {"中子A进", "Neu A I", "中子A進", "Neu A I", "Neu A I", nullptr, nullptr},
    {"中子A退", "Neu A O", "中子A退", "Neu A O", "Neu A O", nullptr, nullptr},
    {"中子B进", "Neu B I", "中子B進", "Neu B I", "Neu B I", nullptr, nullptr},
    {"中子B退", "Neu B O", "中子B退", "Neu B O", "Neu B O", nullptr, nullptr},
    {"中子C进", "Neu C I", "中子C進", "Neu C I", "Neu C I", nullptr, nullptr},
    {"中子C退", "Neu C O", "中子C退", "Neu C O", "Neu C O", nullptr, nullptr},
};

const char* gOutName[kOutNames][kLanguages] = {
    {"允许合模", "Al clam", "允許合模", "Al clam", "Al clam", nullptr, nullptr},
    {"允许顶针", "Al thim", "允許頂針", "Al thim", "Al thim", nullptr, nullptr},
    {"中子A进", "Neu A I", "中子A進", "Neu A I", "Neu A I", nullptr, nullptr},
    {"中子A退", "Neu A O", "中子A退", "Neu A O", "Neu A O", nullptr, nullptr},
    {"中子B进", "Neu B I", "中子B進", "Neu B I", "Neu B I", nullptr, nullptr},
    {"中子B退", "Neu B O", "中子B退", "Neu B O", "Neu B O", nullptr, nullptr},
    {"中子C进", "Neu C I", "中子C進", "Neu C I", "Neu C I", nullptr, nullptr},
    {"中子C退", "Neu C O", "中子C退", "Neu C O", "Neu C O", nullptr, nullptr},
    {"允许绞牙", "Al thread", "允許絞牙", "Al thread", "Al thread", nullptr, nullptr},
    {"允许旋转", "Rot", "允許旋轉", "Rot", "Rot", nullptr, nullptr},
    {"允许左移", "L shift", "允許左移", "L shift", "L shift", nullptr, nullptr},
    {"允许右移", "R shift", "允許右移", "R shift", "R shift", nullptr, nullptr},
    {"允许移模", "Mov mol", "允許移模", "Mov mol", "Mov mol", nullptr, nullptr},
    {"机手动作", "Mac mov", "機手動作", "Mac mov", "Mac mov", nullptr, nullptr},
};

void main_init()
{
    int count = 0;
    const LanStrRow* rows = lanStrRows(&count);
    for (int i = 0; i < count; ++i) {
        const LanStrRow& r = rows[i];
        for (int l = 0; l < kLanguages; ++l)
            gaLanStr[r.row * kLanguages + l] = QString::fromUtf8(r.text[l]);
    }

    // Loaded once and kept for the life of the process; a missing file is a
    // null pixmap, which painters simply skip.
    const auto load = [](QPixmap*& pixmap, const char* path) {
        if (!pixmap)
            pixmap = new QPixmap;
        *pixmap = QPixmap(QString::fromLatin1(path));
    };
    load(gpPixmapBG, "./images/background.png");
    load(gpPixmapTitle, "./images/title.png");
    load(gpPixmapLine, "./images/line.png");
    load(gpPixmapEdit, "./images/edit.png");
    load(gpPixmapSlideru, "./images/slideru.png");
    load(gpPixmapSliderd, "./images/sliderd.png");
    load(gpPixmapSlidert, "./images/slidert.png");
    load(gpPixmapOUT[0], "./images/OUT1.png");
    load(gpPixmapOUT[1], "./images/OUT0.png");
}
