/*
 * Builds the full-screen temperature waveform dialog: a title row, a filter row, and a plot.
 * initWgt must run before anything else, because it creates every child widget and connects them
 * to the TemperatureData singleton. Searches go out as sigSearchData and come back through
 * sigDataReady. Exports go through exportData and end with sigExportFinish. The searching and
 * exporting flags block repeated requests and decide whether a WaitDialog is needed.
 * sigSearchFinish and sigExpotFinish close that wait.
 */
#include "temperaturechardialog.h"

#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtGui/QFontMetrics>
#include <QtGui/QIntValidator>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "colorbutton.h"
#include "dialog.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "panels.h"
#include "stationclock.h"
#include "textrows.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcTempChart, "quarnel.statistics.chart")

namespace {

constexpr int kDialogWidth = 1920;
constexpr int kDialogHeight = 1080;
constexpr int kFontPixels = 23;
constexpr int kRowHeight = 50;
// The number of numbered area entries offered in the area filter.
constexpr int kRoiItems = 20;
constexpr int kFilterBoxWidth = 109;
// Drop-down arrow, frame and the text's side bearings.
constexpr int kFilterBoxChrome = 28;
// The largest timed-recording period accepted, used both by the validator and when saving.
constexpr int kMaxMinutes = 100;
const QString kRegularTimeKey = QStringLiteral("regularTime");
const QString kPickerFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QFont rowFont()
{
    QFont font;
    font.setPixelSize(kFontPixels);
    return font;
}

// Entry 0 is "all", and entries 1..count come from item.arg(i), so `item` must contain %1. The
// combo index therefore equals the number, with 0 meaning all; count 3 gives four entries.
ComboBox* filterBox(QWidget* parent, const QString& all, const QString& item, int count)
{
    auto* box = new ComboBox(parent);
    box->setItemHeight(kRowHeight);
    box->setFont(rowFont());
    box->view()->setFont(rowFont());
    box->addItem(all);
    for (int i = 1; i <= count; ++i)
        box->addItem(item.arg(i));
    // 109 px holds "全部" but not "10 号区域" or "Detection 8": the box grows
    // to its widest item, arrow and frame included.
    const QFontMetrics metrics(rowFont());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(box->itemText(i)));
    // With a widest text of 120 pixels the box becomes 148 pixels wide. Narrow texts keep the
    // 109-pixel minimum.
    box->setFixedSize(qMax(kFilterBoxWidth, widest + kFilterBoxChrome), kRowHeight);
    return box;
}

// A height of 0 leaves the label at its natural height.
QLabel* rowLabel(const QString& text, QWidget* parent, int height = 0)
{
    auto* label = new QLabel(text, parent);
    if (height > 0)
        label->setFixedHeight(height);
    return label;
}

QDateTimeEdit* picker(const QDateTime& now, QWidget* parent)
{
    auto* edit = new QDateTimeEdit(now, parent);
    edit->setDisplayFormat(kPickerFormat);
    return edit;
}

// The stored period of the live set, 0 when it has none.
int storedMinutes(const QJsonObject& params)
{
    return params.value(kRegularTimeKey).toInt(0);
}

}  // namespace

// The picture lives in this static library; the linker keeps it only when asked.
static void initPicture()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this helper sits at file scope,
    // outside the anonymous namespace.
    Q_INIT_RESOURCE(temperaturechart);
}

BaseTemperatureCharDialog::BaseTemperatureCharDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

void BaseTemperatureCharDialog::initWgt()
{
    // Registers the resource before the ":/img/..." pixmap below is loaded.
    initPicture();
    setFixedSize(kDialogWidth, kDialogHeight);
    const QFont font = rowFont();

    // Title row.
    auto* title = new QWidget(this);
    title->setFixedWidth(kDialogWidth);
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(20, 10, 20, 0);
    titleLayout->addStretch();
    auto* picture = new QLabel(title);
    picture->setFixedSize(20, 20);
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap(QStringLiteral(":/img/TemperatureChart.png")));
    titleLayout->addWidget(picture);
    auto* caption = new QLabel(tr("温度波形图"), title);
    caption->setStyleSheet(QStringLiteral("QLabel {     font-size: 30px;}"));
    titleLayout->addWidget(caption);
    titleLayout->addStretch();
    exitButton = new ColorButton(tr("退出"), title, 3);
    exitButton->setFixedSize(109, kRowHeight);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::accept);
    titleLayout->addWidget(exitButton);

    // Filter row.
    auto* filters = new QWidget(this);
    filters->setFixedSize(kDialogWidth, 60);
    auto* row = new QHBoxLayout(filters);
    row->setSpacing(2);
    row->setContentsMargins(20, 0, 20, 0);
    const QString all = tr("全部");
    cameraBox = filterBox(filters, all, lanStr(textrow::kCameraN), numCamera);
    detectBox = filterBox(filters, all, lanStr(591), gDNum);
    roiBox = filterBox(filters, all, lanStr(592), kRoiItems);
    const QDateTime now = StationClock::currentDateTime();
    startPicker = picker(now, filters);
    endPicker = picker(now, filters);
    searchButton = new ColorButton(tr("确认"), filters, 3);
    searchButton->setFixedSize(109, kRowHeight);
    searchButton->setFont(font);
    regularBox = new CheckBox(filters, QString());
    regularBox->setFixedHeight(kRowHeight);
    minutesEdit = new Edit(9, filters, 1);
    minutesEdit->setFixedSize(80, kRowHeight);
    minutesEdit->setAlignment(Qt::AlignCenter);
    minutesEdit->setValidator(new QIntValidator(0, kMaxMinutes, minutesEdit));
    minutesEdit->setFont(font);
    // Shows the stored period, or 0 when there are no parameters.
    minutesEdit->setText(QString::number(gpWPara ? gpWPara->regularTime : 0));
    QLabel* minutesLabel = rowLabel(tr("分钟"), filters, kRowHeight);
    minutesLabel->setFont(font);
    exportButton = new ColorButton(tr("导出数据"), filters, 3);
    exportButton->setFixedSize(160, kRowHeight);

    row->addStretch();
    row->addWidget(rowLabel(tr("相机号"), filters));
    row->addWidget(cameraBox);
    row->addWidget(rowLabel(tr("检测号"), filters));
    row->addWidget(detectBox);
    row->addWidget(rowLabel(tr("区域号"), filters));
    row->addWidget(roiBox);
    row->addWidget(rowLabel(tr("日期时间"), filters));
    row->addWidget(startPicker);
    row->addWidget(endPicker);
    row->addWidget(searchButton);
    row->addStretch();
    row->addWidget(rowLabel(tr("定时记录"), filters, kRowHeight));
    row->addWidget(regularBox);
    row->addWidget(minutesEdit);
    row->addWidget(minutesLabel);
    row->addWidget(exportButton);
    row->addStretch();

    // Chart row.
    chart = new BaseCustomPlot(this);
    chart->setFixedSize(1864, 904);
    auto* chartRow = new QHBoxLayout;
    chartRow->setSpacing(0);
    chartRow->addWidget(chart);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 20);
    main->addWidget(title);
    main->addWidget(filters);
    main->addLayout(chartRow);
    main->addStretch();

    // %1 is the 23-pixel font and %2 the 50-pixel row height used for the date pickers and their
    // arrow buttons.
    setStyleSheet(QStringLiteral(
                      "QLabel {     font-size:%1px;}QComboBox {     font-size:%1px;}QDateTimeEdit {    height: %2px;    "
                      "width:  240px;    font:   20px;}QDateTimeEdit::up-button{subcontrol-origin:border;"
                      "subcontrol-position:right;image: url(./images/right.png);width: %2px;height: %2px;}"
                      "QDateTimeEdit::down-button {subcontrol-origin:border;subcontrol-position:left;image: "
                      "url(./images/left.png);width: %2px;height: %2px;}")
                      .arg(kFontPixels)
                      .arg(kRowHeight));

    // Changing a filter only hides or shows series already plotted; new data needs the search
    // button.
    for (ComboBox* box : {cameraBox, detectBox, roiBox})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) { onFilter(); });
    connect(searchButton, &QPushButton::clicked, this, [this] { onSearch(); });
    TemperatureData* data = TemperatureData::getInstance();
    // Signal-to-signal connection: the request is passed on as the data object's own
    // sigSearchData.
    connect(this, &BaseTemperatureCharDialog::sigSearchData, data, &TemperatureData::sigSearchData);
    connect(data, &TemperatureData::sigDataReady, this, [this](const TemperatureSeries& s) { onSearchResult(s); });
    // The period is saved when the field loses focus, not on every keystroke.
    connect(minutesEdit, &Edit::focusOut, this, [this] { onSavePeriod(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { onExport(); });
    connect(data, &TemperatureData::sigExportFinish, this, [this](bool ok) { onExportEnd(ok); });
}

// Resets the plot to its default view. The data is cleared and refilled before the legend, range
// and scrolling are set.
void BaseTemperatureCharDialog::updateChart()
{
    qCDebug(lcTempChart) << "start updateChart";
    chart->clearAll();
    chart->initValues();
    chart->setLegendVisible();
    chart->setXYRange();
    chart->startScroll();
    qCDebug(lcTempChart) << "end updateChart";
}

struc_SearchCondition BaseTemperatureCharDialog::condition() const
{
    // The indexes follow filterBox numbering, so 0 in any of them means all.
    struc_SearchCondition c;
    c.camera = cameraBox->currentIndex();
    c.detect = detectBox->currentIndex();
    c.roi = roiBox->currentIndex();
    c.startTime = startPicker->dateTime();
    c.endTime = endPicker->dateTime();
    return c;
}

void BaseTemperatureCharDialog::onFilter()
{
    chart->hideSeries(cameraBox->currentIndex(), detectBox->currentIndex(), roiBox->currentIndex());
}

void BaseTemperatureCharDialog::onSearch()
{
    // Set until onSearchResult arrives, so further clicks during a search are ignored.
    if (searching)
        return;
    searching = true;
    const struc_SearchCondition c = condition();
    if (!c.startTime.isValid() || !c.endTime.isValid()) {
        WarnBox box(this);
        box.setText(tr("时间检索不能为空"));
        box.exec();
        // Reset here because no answer will come to clear the flag.
        searching = false;
        return;
    }
    // The plot range and search mode are set before the request goes out.
    chart->resetDateTime(c.startTime, c.endTime);
    chart->displayMode(PLOT_SEARCH);
    emit sigSearchData(c);
    // The answer comes queued from the search thread, so it cannot arrive
    // before this wait runs; one already given needs no wait.
    if (!searching)
        return;
    WaitDialog wait(this);
    // onSearchResult emits sigSearchFinish, which closes this wait.
    connect(this, &BaseTemperatureCharDialog::sigSearchFinish, &wait, &QDialog::accept);
    wait.exec();
}

void BaseTemperatureCharDialog::onSearchResult(const TemperatureSeries& series)
{
    // Emitted first, so the wait dialog closes before the plot is redrawn.
    emit sigSearchFinish();
    searching = false;
    chart->clearAll();
    chart->initValues(series);
    chart->setXYRange();
    chart->setLegendVisible();
}

void BaseTemperatureCharDialog::onSavePeriod()
{
    if (!gpWPara)
        return;
    QJsonObject params;
    gpWPara->GetParamstoJson(params);
    const QString text = minutesEdit->text().trimmed();
    // An emptied field shows the stored value again and saves nothing.
    if (text.isEmpty()) {
        minutesEdit->setText(QString::number(storedMinutes(params)));
        return;
    }
    const int minutes = minutesEdit->value();
    // The validator lets a three-digit number above the range stand while it
    // is typed; it must not become the period.
    if (minutes > kMaxMinutes || minutes < 0) {
        minutesEdit->setText(QString::number(storedMinutes(params)));
        // A negative value is replaced without a warning; only a value above the limit, such as
        // 150, warns.
        if (minutes > kMaxMinutes) {
            WarnBox box(this);
            box.setText(tr("定时记录最多%1分钟").arg(kMaxMinutes));
            box.exec();
        }
        return;
    }
    // The value is written into the whole parameter set, which is then applied and saved.
    params.insert(kRegularTimeKey, minutes);
    gpWPara->SetParamfromJson(params);
    const bool saved = gpWPara->SaveDatatoDB();
    // The running period changes even when the save fails, so it may differ from what is stored
    // until the next save.
    TemperatureData::getInstance()->setTime(minutes);
    qCInfo(lcTempChart) << "set regularTime";
    if (!saved) {
        qCWarning(lcTempChart) << "regularTime not saved to PARAM.db";
        WarnBox box(this);
        box.setText(tr("定时记录时间保存失败"));
        box.exec();
    }
}

void BaseTemperatureCharDialog::onExport()
{
    TemperatureData* data = TemperatureData::getInstance();
    // The store refuses a second export without a word; say so here instead
    // of waiting for an end that would never come.
    if (exporting || data->isExporting) {
        // Shown without blocking and deleted when it closes.
        auto* busy = new WarnBox(this);
        busy->setAttribute(Qt::WA_DeleteOnClose);
        busy->setText(tr("上一个导出任务未完成"));
        busy->show();
        return;
    }
    {
        ChooseBox ask(this, 750, 370);
        ask.setText(tr("确定要导出吗"));
        // Any answer other than 1 cancels before the flag is set.
        if (ask.exec() != 1)
            return;
    }
    exporting = true;
    // A checked timed-recording box exports only the timed records; otherwise all records go.
    const ExportType type = regularBox->isChecked() ? ExportRegularRecords : ExportAllRecords;
    data->exportData(condition(), type);
    // A declined stick question or an exporter that could not start ends the
    // export inside that call; then there is nothing to wait for.
    if (!exporting)
        return;
    WaitDialog wait(this);
    // onExportEnd emits sigExpotFinish, which closes this wait.
    connect(this, &BaseTemperatureCharDialog::sigExpotFinish, &wait, &QDialog::accept);
    wait.exec();
}

void BaseTemperatureCharDialog::onExportEnd(bool ok)
{
    // Cleared before emitting, so an end reached inside exportData is seen by the check in
    // onExport, and no wait is started.
    exporting = false;
    emit sigExpotFinish();
    // A separate, non-blocking box reports the result and deletes itself when closed.
    auto* done = new WarnBox(this);
    done->setAttribute(Qt::WA_DeleteOnClose);
    done->setText(ok ? tr("导出完成") : tr("导出失败"));
    done->show();
}
