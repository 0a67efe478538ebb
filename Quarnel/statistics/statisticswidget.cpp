/*
 * Builds the statistics page from the ResStatisticsParam singleton: a list of days, an outer tab
 * per camera (plus an all-cameras tab), and in each an inner tab per detection showing morning,
 * night and whole-day counts with two hour charts. Picking a day emits sigUpdateRecord;
 * slotUpdateRecord then refreshes the group box and only the visible detection page. The
 * shift-hour boxes reach the model only through SlotConfirm, when the page is left with the return
 * button. Exports run on a worker moved to a thread of its own. createWidget must run before the
 * page shows; until then the null checks make the refresh methods return early.
 */
#include "statisticswidget.h"

#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <QtGui/QFont>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include "colorbutton.h"
#include "dialog.h"
#include "globals.h"
#include "platformpaths.h"
#include "textrows.h"

namespace {

// Row numbers of the text table handed to lanStr, not values shown on screen.
constexpr int kRowExport = 326;
constexpr int kRowOkTotal = 542;
constexpr int kRowMorning = 545;
constexpr int kRowNight = 546;
constexpr int kRowTotalCount = 547;
constexpr int kRowDayTotal = 587;
constexpr int kRowPassRate = 588;

constexpr int kPageWidth = 1920;
constexpr int kPageHeight = 1080;
constexpr int kTabsHeight = 980;
constexpr int kChartHeight = 420;
// Caps both tab levels, and with them the indexes written into cameraPages and detectPages.
constexpr int kMaxTabs = 9;

ResStatisticsParam* model()
{
    return ResStatisticsParam::getInstance();
}

QFont pixelFont(int pixels)
{
    QFont f;
    f.setPixelSize(pixels);
    return f;
}

// Both ends are included, so hours(8, 19) gives twelve hours, 8 through 19.
QList<int> hours(int from, int to)
{
    QList<int> list;
    for (int h = from; h <= to; ++h)
        list.append(h);
    return list;
}

// ok x 100 / (ok + ng); a block without detections has no rate to show.
QString passRate(int ok, int ng)
{
    if (ok + ng == 0)
        return QStringLiteral("-");
    // Four significant digits: ok 2 and ng 1 give "66.67%", ok 3 and ng 1 give "75%".
    return QString::number(double(ok) * 100.0 / double(ok + ng), 'g', 4) + QLatin1Char('%');
}

QLabel* fixedLabel(const QString& text, int w, int h, Qt::Alignment align, const QFont& font,
                   QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(w, h);
    label->setAlignment(align);
    label->setFont(font);
    return label;
}

ComboBox* hourBox(const QFont& font, int current, QWidget* parent)
{
    auto* box = new ComboBox(parent);
    box->setFixedSize(100, 60);
    box->setFont(font);
    box->view()->setFont(font);
    box->setItemHeight(60);
    for (int h = 0; h < 24; ++h)
        box->addItem(QString::number(h), h);
    // The items are the hours 0 to 23 in order, so an item's index is its hour; SlotConfirm and
    // initWidget rely on this.
    box->setCurrentIndex(current);
    return box;
}

}  // namespace

// --- CameraStatisticsWidget -------------------------------------------------

CameraStatisticsWidget::CameraStatisticsWidget(int camera, int detect, QWidget* parent)
    : QWidget(parent), detectIndex(detect), cameraIndex(camera)
{
    const QFont font = pixelFont(25);

    // Adds a title and three caption/value pairs to a new column, and hands the value labels back
    // through the reference arguments so that updateData can fill them.
    auto block = [&](int titleRow, QLabel*& total, QLabel*& ok, QLabel*& rate) {
        auto* layout = new QVBoxLayout;
        layout->setSpacing(3);
        layout->addWidget(fixedLabel(lanStr(titleRow), 150, 50, Qt::AlignCenter, font, this), 0,
                          Qt::AlignCenter);
        auto pair = [&](int captionRow, QLabel*& value) {
            layout->addWidget(fixedLabel(lanStr(captionRow), 120, 35,
                                         Qt::AlignRight | Qt::AlignVCenter, font, this),
                              0, Qt::AlignRight);
            value = fixedLabel(QString(), 120, 35, Qt::AlignRight | Qt::AlignVCenter, font, this);
            value->setStyleSheet(QStringLiteral("color:green;"));
            layout->addWidget(value, 0, Qt::AlignRight);
        };
        pair(kRowTotalCount, total);
        pair(kRowOkTotal, ok);
        pair(kRowPassRate, rate);
        layout->addStretch();
        return layout;
    };

    auto* left = new QVBoxLayout;
    left->setSpacing(1);
    left->addLayout(block(kRowMorning, morningTotal, morningOk, morningRate));
    left->addLayout(block(kRowNight, nightTotal, nightOk, nightRate));
    left->addLayout(block(kRowDayTotal, dayTotal, dayOk, dayRate));
    left->addStretch();

    // Filled below by updateData; until the page first shows, the axes are
    // the default shift hours.
    morningChart = new Histogram(this, {}, {}, {});
    morningChart->setFixedHeight(kChartHeight);
    nightChart = new Histogram(this, {}, {}, {});
    nightChart->setFixedHeight(kChartHeight);

    auto* right = new QVBoxLayout;
    right->setSpacing(5);
    right->addWidget(morningChart);
    right->addWidget(nightChart);
    right->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(left);
    layout->addLayout(right);
    layout->addStretch();

    updateData();
    // These fixed axes replace the model's shift hours that updateData has just set; showEvent
    // calls updateData again, which puts the model's hours back. With the default hours 8 and 20,
    // both charts show twelve hours.
    morningChart->modifyDataAxisX(hours(8, 19));
    nightChart->modifyDataAxisX(hours(20, 23) + hours(0, 7));
}

void CameraStatisticsWidget::updateData()
{
    ResStatisticsParam* m = model();
    const struct
    {
        ShiftType shift;
        QLabel* total;
        QLabel* ok;
        QLabel* rate;
    } blocks[] = {{Morning, morningTotal, morningOk, morningRate},
                  {Night, nightTotal, nightOk, nightRate},
                  {AllDay, dayTotal, dayOk, dayRate}};
    for (const auto& b : blocks) {
        // Total is ok plus not-ok, so the three labels of a block always agree with each other.
        const int ok = m->getCount(b.shift, true, cameraIndex, detectIndex);
        const int ng = m->getCount(b.shift, false, cameraIndex, detectIndex);
        b.total->setText(QString::number(ok + ng));
        b.ok->setText(QString::number(ok));
        b.rate->setText(passRate(ok, ng));
    }

    morningChart->modifyDataAxisY(m->getRes(Morning, true, cameraIndex, detectIndex),
                                  m->getRes(Morning, false, cameraIndex, detectIndex));
    morningChart->modifyDataAxisX(m->getShiftTimeList(Morning));
    nightChart->modifyDataAxisY(m->getRes(Night, true, cameraIndex, detectIndex),
                                m->getRes(Night, false, cameraIndex, detectIndex));
    nightChart->modifyDataAxisX(m->getShiftTimeList(Night));
    update();
}

void CameraStatisticsWidget::showEvent(QShowEvent* event)
{
    updateData();
    QWidget::showEvent(event);
}

// --- CamereaTabWidget -------------------------------------------------------

CamereaTabWidget::CamereaTabWidget(int camera, QStringList names, QWidget* parent)
    : QTabWidget(parent)
{
    for (int k = 1; k <= names.size() && k <= kMaxTabs; ++k) {
        // The first tab gets detection 8, the aggregate index in statisticsfiles; the tabs after
        // it get 0, 1, 2 and so on. For example, k = 2 gives (2 + 7) % 9 = 0.
        auto* page = new CameraStatisticsWidget(camera, (k + 7) % 9, this);
        detectPages[k - 1] = page;
        addTab(page, names[k - 1]);
    }
}

void CamereaTabWidget::updateData()
{
    if (auto* page = qobject_cast<CameraStatisticsWidget*>(currentWidget()))
        page->updateData();
}

// --- StatisticsWidget -------------------------------------------------------

StatisticsWidget* StatisticsWidget::instance = nullptr;

// Created on first use with no parent; the destructor clears the pointer so a later call builds a
// fresh page.
StatisticsWidget* StatisticsWidget::getInstance()
{
    if (!instance)
        instance = new StatisticsWidget;
    return instance;
}

StatisticsWidget::StatisticsWidget(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kPageWidth, kPageHeight);

    // Registered by name so the pair type can be carried by queued signals across the export
    // thread.
    qRegisterMetaType<QPair<QString, QString>>("QPair<QString,QString>");
    exportThread = new QThread;
    exportWorker = new ExportResultWorker;
    exportWorker->moveToThread(exportThread);
    // Connected before the worker so that, at each export request, the direct call stopping the
    // model's day timer runs in this thread before the queued work starts in the export thread.
    connect(this, &StatisticsWidget::sigExportData, this,
            [] { model()->setTimer(false); });
    connect(this, &StatisticsWidget::sigExportData, exportWorker, &ExportResultWorker::work,
            Qt::QueuedConnection);
    // A signal-to-signal connection: progress from the worker thread is re-emitted by this widget.
    connect(exportWorker, &ExportResultWorker::exportProgress, this,
            &StatisticsWidget::sigExportProgress);
    connect(exportWorker, &ExportResultWorker::finish, this, &StatisticsWidget::onExportFinished);
    // The thread itself goes in the destructor, once its loop has ended.
    exportThread->start(QThread::InheritPriority);

    setStyleSheet(QStringLiteral(
        "StatisticsWidget{background-color: #FFFFFF;background: #FFFFFF;}"
        "QListWidget {font-size:22px;}QListWidget::item { height: 50px; }"));
    setAttribute(Qt::WA_StyledBackground, true);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    hide();
}

StatisticsWidget::~StatisticsWidget()
{
    if (instance == this)
        instance = nullptr;
    // The worker may be inside an export: its loop ends after it.
    exportThread->quit();
    exportThread->wait();
    // Deleted only after wait() returns, so the worker is never destroyed while its thread is
    // still running it.
    delete exportWorker;
    exportWorker = nullptr;
    delete exportThread;
}

void StatisticsWidget::createWidget(QStringList names)
{
    const QFont font = pixelFont(33);
    // Integer division: 1920 / 11 = 174, so the tabs are 174 × 10 − 2 = 1738 pixels wide, leaving
    // the rest of the row to the day list.
    const int tabsWidth = (width() / 11) * 10 - 2;

    cameraTabs = new QTabWidget(this);
    cameraTabs->setFixedSize(tabsWidth, kTabsHeight);
    cameraTabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab {   width: 200px;   height: 50px;   font-size: 25px;}"
        "QTabBar::tab:selected {    background: #ff9900;    color: white;}"));
    for (int j = 0; j <= numCamera && j < kMaxTabs; ++j) {
        // Tab 0 ("all cameras") gets camera 8, the aggregate index of statisticsfiles; tab j = 1
        // gets camera 0, and so on. The label number therefore runs one ahead of the camera index.
        auto* page = new CamereaTabWidget((j + 8) % 9, names, this);
        cameraPages[j] = page;
        page->setFixedSize(tabsWidth, kTabsHeight);
        page->setStyleSheet(
            QStringLiteral("QTabBar::tab{width: 230px; height: 50px; font-size: 25px;}"));
        cameraTabs->addTab(page, j == 0 ? lanStr(textrow::kAllCameras)
                                        : lanStr(textrow::kCameraN).arg(j));
    }

    dayList = new QListWidget(this);
    dayList->setFixedHeight(kTabsHeight);
    connect(dayList, &QListWidget::itemClicked, this, &StatisticsWidget::UpdateRecord);

    groupBox = new ComboBox(this);
    groupBox->setFixedSize(300, 60);
    groupBox->setFont(font);
    groupBox->view()->setFont(font);
    groupBox->setItemHeight(60);
    connect(groupBox, &QComboBox::currentTextChanged, this, &StatisticsWidget::onGroupChanged);

    ResStatisticsParam* m = model();
    auto shiftRow = [&](const QString& caption, ComboBox*& startBox, int start, ComboBox*& endBox,
                        int end) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(fixedLabel(caption, 180, 60, Qt::AlignRight | Qt::AlignVCenter, font, this),
                       0, Qt::AlignRight);
        row->addSpacing(15);
        // The box opens on the model's stored hour, because an item's index equals its hour.
        startBox = hourBox(font, start, this);
        row->addWidget(startBox, 0, Qt::AlignLeft);
        row->addWidget(fixedLabel(tr("到"), 80, 60, Qt::AlignCenter, font, this), 0,
                       Qt::AlignRight);
        endBox = hourBox(font, end, this);
        row->addWidget(endBox, 0, Qt::AlignLeft);
        row->addStretch();
        return row;
    };
    QHBoxLayout* morningRow =
        shiftRow(tr("早班: 从"), morningStartBox, m->morningsStart, morningEndBox, m->morningsEnd);
    QHBoxLayout* nightRow =
        shiftRow(tr("晚班: 从"), nightStartBox, m->nightStart, nightEndBox, m->nightEnd);

    auto* returnButton = new ColorButton(lanStr(textrow::kReturn), this, 3);
    returnButton->setFixedSize(280, 60);
    connect(returnButton, &QPushButton::clicked, this, &StatisticsWidget::SlotConfirm);
    auto* exportButton = new ColorButton(lanStr(kRowExport), this, 3);
    exportButton->setFixedSize(280, 60);
    connect(exportButton, &QPushButton::clicked, this, &StatisticsWidget::SlotExportData);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(groupBox);
    top->addStretch();
    top->addLayout(morningRow);
    top->addStretch();
    top->addLayout(nightRow);
    top->addStretch();
    top->addWidget(returnButton);
    top->addWidget(exportButton);

    auto* middle = new QHBoxLayout;
    middle->addWidget(dayList);
    middle->addWidget(cameraTabs);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(top);
    layout->addLayout(middle);
    layout->addStretch();
}

void StatisticsWidget::showEvent(QShowEvent* event)
{
    initWidget();
    QWidget::showEvent(event);
}

void StatisticsWidget::initWidget()
{
    ResStatisticsParam* m = model();
    if (morningStartBox) {
        morningStartBox->setCurrentIndex(m->morningsStart);
        morningEndBox->setCurrentIndex(m->morningsEnd);
        nightStartBox->setCurrentIndex(m->nightStart);
        nightEndBox->setCurrentIndex(m->nightEnd);
    }
    updateList();
    updateGroupsList(true);
}

void StatisticsWidget::updateList()
{
    if (!dayList)
        return;
    // Row 0 is always the running day, taken from the model; every later row is a day file, and
    // checkUpdate and updateGroupsList treat row 0 as "live".
    if (dayList->count() > 0)
        dayList->clear();
    dayList->addItem(model()->getCurDBDate());

    const QDir folder(PlatformPaths::programPath(QStringLiteral("ResStatistics")));
    const QStringList files = folder.entryList({QStringLiteral("*.db")},
                                               QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // Day files are named yyyy-MM-dd, so name order is date order; walking the list backwards puts
    // the newest file first.
    for (int i = files.size() - 1; i >= 0; --i)
        dayList->addItem(QString(files[i]).remove(QStringLiteral(".db")));

    // Selects the running day and loads it directly, because setCurrentRow does not emit
    // itemClicked.
    dayList->setCurrentRow(0);
    UpdateRecord(dayList->item(0));
}

void StatisticsWidget::UpdateRecord(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString folder =
        QDir(PlatformPaths::programPath(QStringLiteral("ResStatistics"))).absolutePath();
    // The receiver gets the row alongside the path; row 0 also gets a path built from the running
    // day's date.
    emit sigUpdateRecord(dayList->currentRow(),
                         QStringLiteral("%1//%2.db").arg(folder, item->text()));
}

void StatisticsWidget::slotUpdateRecord(bool)
{
    updateGroupsList(true);
    if (auto* page = qobject_cast<CamereaTabWidget*>(cameraTabs ? cameraTabs->currentWidget()
                                                                : nullptr))
        page->updateData();
}

void StatisticsWidget::updateGroupsList(bool block)
{
    if (!groupBox)
        return;
    ResStatisticsParam* m = model();
    // The previous blocking state is restored rather than forced off, so a caller that had already
    // blocked the box keeps it blocked.
    const bool wasBlocked = groupBox->signalsBlocked();
    if (block)
        groupBox->blockSignals(true);
    groupBox->clear();
    groupBox->addItems(m->getGroups());
    // After clear and addItems the current text is the first group, or empty when the model has
    // none; this happens while signals are blocked, so onGroupChanged does not run here.
    m->showGroupName = groupBox->currentText();
    groupBox->blockSignals(wasBlocked);

    // Only for the running day is the active group selected. Signals are live again at this point,
    // so a change of index reaches onGroupChanged. A name that is not found gives index −1, which
    // leaves nothing selected.
    if (dayList && dayList->currentRow() == 0)
        groupBox->setCurrentIndex(groupBox->findText(m->getCurGroupName(),
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void StatisticsWidget::onGroupChanged(const QString& text)
{
    model()->showGroupName = text;
    if (auto* page = qobject_cast<CamereaTabWidget*>(cameraTabs ? cameraTabs->currentWidget()
                                                                : nullptr))
        page->updateData();
}

void StatisticsWidget::checkUpdate()
{
    if (!dayList || dayList->currentRow() != 0)
        return;
    if (auto* page = qobject_cast<CamereaTabWidget*>(cameraTabs ? cameraTabs->currentWidget()
                                                                : nullptr))
        page->updateData();
}

void StatisticsWidget::SlotConfirm()
{
    if (morningStartBox) {
        // The box indexes are the hours themselves, written under the same keys that saveConfig
        // and laodConfigFromJson use.
        QJsonObject json{{QStringLiteral("morningsStart"), morningStartBox->currentIndex()},
                         {QStringLiteral("morningsEnd"), morningEndBox->currentIndex()},
                         {QStringLiteral("nightStart"), nightStartBox->currentIndex()},
                         {QStringLiteral("nightEnd"), nightEndBox->currentIndex()}};
        ResStatisticsParam* m = model();
        // checkParam also writes the current day start into the object as "time", so the load
        // below keeps the running day instead of resetting it. It returns true only when an hour
        // differs from the model's.
        if (m->checkParam(json)) {
            ChooseBox box(this, 750, 370);
            box.setText(lanStr(textrow::kAskSaveSystem));
            if (box.exec() == 1) {
                m->laodConfigFromJson(json);
                m->setCurGroup();
                // With the new morning hour, checkDate may end the day at once. For example, the
                // day began yesterday at 8:00, the morning start is moved to 6 and it is now 7:00:
                // the day ends at today's 6:00, is filed, and the new day starts at today's 6:00.
                m->checkDate();
                m->saveConfig();
            }
        }
    }
    // The page closes whether or not the hours changed or the question was declined.
    hide();
}
