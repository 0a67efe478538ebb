// The parameter editors, the painted slider, the check-box groups, the splash
// and the small panels in the seven languages: pictures for a person to
// look at, no text without glyphs, and the font sizes that follow the language.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTextBrowser>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "checkboxgroup.h"
#include "colorbutton.h"
#include "editbox.h"
#include "globals.h"
#include "kittest.h"
#include "panels.h"
#include "slider.h"
#include "splashframe.h"
#include "testsupport.h"
#include "textrows.h"

namespace {

constexpr int kRowExposure = 164;
constexpr int kRowGain = 165;
constexpr int kRowPreCut = 166;
constexpr int kRowRunRecord = 206;
constexpr int kRowOkRecord = 207;
constexpr int kRowNgRecord = 208;
// Slider captions of the ROI parameter panel, the slider's only user.
constexpr int kRowSensitivity = 23;
constexpr int kRowAlarmArea = 24;
// Permission names come with the account screens; these main-screen
// commands stand in for them.
constexpr int kRowMultiScreen = 126;
constexpr int kRowResample = 129;
constexpr int kRowStartDetection = 136;
constexpr int kRowLoadPlugins = 651;
constexpr int kRowDone = 652;

// A dark page like the station's screens, painted by the palette so that no
// style sheet reaches the widgets under test.
void darken(QWidget* page)
{
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x28, 0x30));
    page->setPalette(palette);
    page->setAutoFillBackground(true);
}

class KitPanelsRender : public qntest::KitScreenTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        setLanguage(GetParam());
    }

    // `fit`: whether every text under the widget must fit its box.
    QImage check(QWidget* widget, const QString& name, bool fit = true)
    {
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget)) << name.toStdString();
        const QImage image = render(widget, name);
        EXPECT_EQ(image.size(), widget->size() * widget->devicePixelRatioF());
        EXPECT_EQ(textsWithoutGlyphs(widget), QStringList()) << name.toStdString();
        if (fit) {
            EXPECT_EQ(textFitFailures(widget), "") << name.toStdString();
        }
        return image;
    }

    // Style 3 keys: 27 px in Simplified Chinese, 22 px in the other languages.
    static int keyPixels() { return gLan == 0 ? 27 : 22; }
};

TEST_P(KitPanelsRender, ParameterEditors)
{
    QWidget panel;
    darken(&panel);
    panel.resize(1000, 340);
    auto* box = new EditBox(0, 1000, &panel, lanStr(kRowExposure), QStringLiteral("ms"), 2, 10);
    box->setGeometry(10, 10, 980, 50);
    box->setValue(125);
    auto* sample = new EditBox(0, 100, &panel, lanStr(kRowGain), QString(), 0, 1);
    sample->setGeometry(10, 70, 600, 50);
    sample->setSampleMode();
    sample->setValue(42);
    auto* check = new CheckBox(&panel, lanStr(kRowRunRecord));
    check->setGeometry(10, 130, 400, 50);
    check->setChecked(true);
    auto* temp = new EditTempBox(0, 100, 0, 0, &panel, lanStr(kRowGain), QStringLiteral("C"), 0, 1);
    temp->move(10, 190);
    temp->setValueRange(20, 80);
    temp->setValue(55);
    auto* zoom = new EditAutoFocusBox(lanStr(kRowPreCut), &panel);
    zoom->move(10, 260);
    zoom->field()->setText(QStringLiteral("150"));

    // No screen builds the minimum/maximum pair or the zoom stepper, so their
    // captions here are only samples: the boxes the screens use must fit.
    const QImage image = this->check(&panel, QStringLiteral("editbox"), false);
    for (QWidget* used : std::initializer_list<QWidget*>{box, sample, check})
        EXPECT_EQ(textFitFailures(used), "") << used->metaObject()->className();
    EXPECT_EQ(box->field()->text(), QStringLiteral("12.5"));
    EXPECT_EQ(fontPixelSize(box->addOneKey()), keyPixels());
    EXPECT_EQ(fontPixelSize(box->captionLabel()), 27);
    EXPECT_EQ(fontPixelSize(check), 28);
    // Under a styled page too, the labels keep the boxes' 27 px.
    EXPECT_EQ(fontPixelSize(temp->captionLabel()), 27);
    EXPECT_EQ(fontPixelSize(temp->valueLabel()), 27);
    EXPECT_EQ(fontPixelSize(zoom->findChild<QLabel*>()), 27);
    EXPECT_EQ(fontPixelSize(zoom->field()), 27);
    // The caption is yellow: some of its pixels are.
    const QRect caption = box->captionLabel()->geometry().translated(box->pos());
    int yellow = 0;
    for (int y = caption.top(); y <= caption.bottom(); ++y)
        for (int x = caption.left(); x <= caption.right(); ++x) {
            const QColor c = qntest::rgbAt(image, x, y);
            yellow += c.red() > 220 && c.green() > 220 && c.blue() < 60;
        }
    EXPECT_GT(yellow, 20);
}

TEST_P(KitPanelsRender, PaintedSlider)
{
    QWidget panel;
    darken(&panel);
    panel.resize(920, 160);
    auto* sensitivity = new Slider(0, 100, 1, 50, &panel, lanStr(kRowSensitivity));
    sensitivity->setGeometry(10, 10, 895, 60);
    auto* area = new Slider(0, 255, 1, 255, &panel, lanStr(kRowAlarmArea));
    area->setGeometry(10, 85, 895, 60);
    check(&panel, QStringLiteral("slider"));
    EXPECT_EQ(fontPixelSize(sensitivity->plusButton()), keyPixels());
    // The caption is painted, not a child: its glyphs in the 30 px font.
    QFont font = sensitivity->font();
    font.setPixelSize(Slider::kFontPixels);
    EXPECT_EQ(missingGlyphs(font, lanStr(kRowSensitivity) + lanStr(kRowAlarmArea)), QString());
    EXPECT_EQ(area->handleRect().x(), 330 + 465);
}

TEST_P(KitPanelsRender, CheckBoxGroupsAndRadioButtons)
{
    QWidget panel;
    darken(&panel);
    panel.resize(1500, 260);
    QJsonArray childs;
    for (int row : {kRowMultiScreen, kRowResample, kRowStartDetection, kRowOkRecord, kRowNgRecord}) {
        childs.append(QJsonObject{{"textName", lanStr(row)},
                                  {"objectName", QString::number(row)},
                                  {"value", row == kRowOkRecord}});
    }
    auto* group = new CheckBoxGroup(
        QJsonObject{{"textName", lanStr(textrow::kSystemParameters)}, {"objectName", "g"}, {"childs", childs}},
        &panel);
    group->move(0, 0);
    auto* radios =
        new RadioButtonGroup(lanStr(kRowRunRecord), {lanStr(kRowOkRecord), lanStr(kRowNgRecord)},
                             &panel);
    radios->setGeometry(10, 190, 800, 50);
    radios->setValue(1);
    check(&panel, QStringLiteral("checkboxgroup"));
    EXPECT_TRUE(group->masterBox()->isChecked());
}

TEST_P(KitPanelsRender, ExportSelection)
{
    ExportDataSelectDlg dialog({lanStr(kRowRunRecord), lanStr(kRowOkRecord), lanStr(kRowNgRecord),
                                lanStr(kRowExposure), lanStr(kRowGain)},
                               lanStr(kRowPreCut), nullptr);
    dialog.resize(1200, 360);
    dialog.itemBoxes()[1]->setChecked(true);
    check(&dialog, QStringLiteral("exportselect"));
    EXPECT_EQ(dialog.masterBox()->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(fontPixelSize(dialog.exportButton()), keyPixels());
}

TEST_P(KitPanelsRender, Splash)
{
    SplashFrame splash;
    splash.flushstep(90, lanStr(kRowLoadPlugins));
    const QImage image = check(&splash, QStringLiteral("splash"));
    EXPECT_EQ(image.size(), QSize(1924, 1084));
    QLabel* label = splash.findChild<QLabel*>(QStringLiteral("loadlabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), lanStr(kRowLoadPlugins));
    splash.flushstep(100, lanStr(kRowDone));
    EXPECT_EQ(splash.panel(), nullptr);
}

TEST_P(KitPanelsRender, WaitDialogTextPanelGridAndZoomSlider)
{
    QWidget parent;
    parent.resize(400, 300);
    WaitDialog wait(&parent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wait.label()->text().isEmpty(); }, 2000));
    check(&wait, QStringLiteral("waitdialog"));

    TextShowWidget text(nullptr);
    text.textBrowser()->setText(lanStr(kRowLoadPlugins) + QStringLiteral("\nPING 127.0.0.1: 64 bytes"));
    check(&text, QStringLiteral("textshow"));

    QWidget strip;
    darken(&strip);
    strip.resize(100, 330);
    auto* grid = new GridWidget(&strip);
    grid->move(5, 5);
    grid->findChildren<ColorButton*>().first()->setChecked(true);
    check(&strip, QStringLiteral("gridwidget"));

    QWidget bar;
    darken(&bar);
    bar.resize(1040, 60);
    auto* zoom = new FloatSlider(&bar);
    zoom->setFixedSize(1000, 35);
    zoom->move(20, 12);
    zoom->setScale(100.0f);
    zoom->slider()->setRange(100, 500);
    zoom->setValue(2.5f);
    const QImage image = check(&bar, QStringLiteral("floatslider"));
    // The value label is green.
    const QRect label = zoom->valueLabel()->geometry().translated(zoom->pos());
    int green = 0;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            green += qntest::rgbAt(image, x, y) == QColor(0, 255, 0);
    EXPECT_GT(green, 10);
}

INSTANTIATE_TEST_SUITE_P(Languages, KitPanelsRender, ::testing::Range(0, kLanguages),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "lang" + std::to_string(info.param);
                         });

}  // namespace
