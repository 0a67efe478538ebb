/*
 * Shows the operator's run and I/O history: a radio choice picks the RECORD or IO_RECORD table, a
 * day list is filled with that table's distinct dates, and clicking a day filters the table to
 * that date. RECORD rows pass through a column-reordering proxy while IO_RECORD rows are shown
 * straight from their model. The info button builds a record from the selected row's visible
 * columns and opens a dialog showing the photo stored for it. SlotToRecord always restarts on the
 * run records and their newest listed day.
 */
#include "wizardparawidget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSignalBlocker>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlField>
#include <QtSql/QSqlTableModel>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

#include "checkboxgroup.h"
#include "colorbutton.h"
#include "globals.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "recordspage.h"

namespace {

// Row numbers looked up with lanStr for the column captions set below.
constexpr int kRowTime = 288;
constexpr int kRowRole = 289;
constexpr int kRowContent = 290;
constexpr int kListPixels = 25;

// View column k shows "RECORD" column kColumnMap[k].
constexpr int kColumnMap[] = {0, 4, 1, 2, 3, 5, 6, 7};
constexpr int kColumnCount = int(sizeof(kColumnMap) / sizeof(kColumnMap[0]));

const char kRadioSheet[] =
    "QLabel{  font-size: 24px;  color: yellow;}QRadioButton{  font-size: 24px;  color: yellow;}"
    "QRadioButton::indicator {    width: 30px;    height: 30px;}";
const char kScrollSheet[] =
    "QScrollBar:vertical{width:30px;background:transparent;background-color:rgb(246, 248, 248);"
    "margin:2px,2px,2px,2px;padding-top:30px;padding-bottom:30px;}"
    "QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;}";

// Returns an empty string for a missing model, no selected row (-1) or a column past the model's
// end, so the info button works without a selection.
QString cellText(QAbstractItemModel* model, int row, int column)
{
    if (!model || row < 0 || column >= model->columnCount())
        return QString();
    return model->index(row, column).data(Qt::DisplayRole).toString();
}

}  // namespace

// Columns outside the map pass through unchanged; view column 1, for instance, reads source column
// 4.
int ColumnReorderProxyModel::toSource(int column)
{
    return column >= 0 && column < kColumnCount ? kColumnMap[column] : column;
}

// Linear inverse of kColumnMap: source 4 gives view 1, and a source column not in the map keeps
// its own number.
int ColumnReorderProxyModel::fromSource(int column)
{
    for (int k = 0; k < kColumnCount; ++k) {
        if (kColumnMap[k] == column)
            return k;
    }
    return column;
}

QModelIndex ColumnReorderProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return QModelIndex();
    // The source is a flat table, so the row is kept and only the column is remapped.
    return sourceModel()->index(proxyIndex.row(), toSource(proxyIndex.column()), QModelIndex());
}

QModelIndex ColumnReorderProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return QModelIndex();
    return index(sourceIndex.row(), fromSource(sourceIndex.column()), QModelIndex());
}

QVariant ColumnReorderProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Horizontal captions come from the mapped source column, so the caption set on source column
    // 4 appears above view column 1.
    if (orientation == Qt::Horizontal && sourceModel())
        return sourceModel()->headerData(toSource(section), orientation, role);
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

RecordInfoDialog::RecordInfoDialog(QWidget* parent)
    : Dialog(parent)
{
}

RecordInfoDialog::RecordInfoDialog(const stru_recordInfo& record, QWidget* parent)
    : Dialog(parent)
{
    // The label keeps its fixed size even when no photo exists or it fails to load, so the
    // dialog's size does not change.
    _photo = new QLabel(this);
    _photo->setFixedSize(kPhotoWidth, kPhotoHeight);
    const QString path = photoPath(record);
    if (QFileInfo::exists(path)) {
        const QImage image(path);
        if (!image.isNull()) {
            // The smaller of the two ratios fits the whole image inside the label without
            // distortion: an image twice the label's width and equal to its height gets factor 0.5
            // and is drawn at half the label's height.
            const float factor = qMin(float(kPhotoWidth) / image.width(), float(kPhotoHeight) / image.height());
            _photo->setPixmap(QPixmap::fromImage(image.scaled(qRound(image.width() * factor),
                                                              qRound(image.height() * factor),
                                                              Qt::IgnoreAspectRatio, Qt::FastTransformation)));
        }
    }

    auto* quit = new ColorButton(QCoreApplication::translate("RecordInfoDialog", "退出"), this, 3);
    quit->setFixedSize(150, 50);
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 20);
    layout->addWidget(_photo);
    layout->addWidget(quit, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString RecordInfoDialog::photoPath(const stru_recordInfo& record)
{
    // Photos are found by name alone: record_image/<uuid>_<recordtime>.bmp under the program
    // folder.
    return PlatformPaths::programPath(QStringLiteral("record_image/") + record.uuid + QLatin1Char('_')
                                      + record.recordtime + QStringLiteral(".bmp"));
}

void WizardParaWidget::buildRecordsPage()
{
    radioRecordType = new RadioButtonGroup(tr("记录内容"), {tr("运行记录"), tr("IO记录")}, this);
    radioRecordType->setStyleSheet(QLatin1String(kRadioSheet));
    radioRecordType->move(5, 50);
    radioRecordType->adjustSize();
    connect(radioRecordType, &RadioButtonGroup::idClicked, this, &WizardParaWidget::slotSwitchRecord);

    btnRecordInfo = new ColorButton(QString(), this, 3);
    btnRecordInfo->setGeometry(radioRecordType->geometry().right() + 1 + 10, 60, 150, 50);
    fitCaption(btnRecordInfo, tr("查看信息"));
    // The columns are read from whichever model the table shows; for run records that is the
    // proxy, so index 1 is source column 4 and the fields follow the view order.
    connect(btnRecordInfo, &QPushButton::clicked, this, [this] {
        QAbstractItemModel* model = tableRecord->model();
        const int row = tableRecord->currentIndex().isValid() ? tableRecord->currentIndex().row() : -1;
        // Without a selected row every field stays empty.
        stru_recordInfo record;
        record.recordtime = cellText(model, row, 0);
        record.accountName = cellText(model, row, 1);
        record.recordpassword = cellText(model, row, 2);
        record.remarks = cellText(model, row, 3);
        record.recordtype = cellText(model, row, 4);
        record.date = cellText(model, row, 5);
        record.uuid = cellText(model, row, 6);
        RecordInfoDialog dialog(record, this);
        dialog.exec();
    });

    QFont listFont = font();
    listFont.setPixelSize(kListPixels);

    listRecordDate = new QListWidget(this);
    listRecordDate->setGeometry(5, 120, 200, 735);
    listRecordDate->setFont(listFont);
    connect(listRecordDate, &QListWidget::itemClicked, this, &WizardParaWidget::UpdateRecord);

    tableRecord = new QTableView(this);
    tableRecord->setGeometry(205, 120, 1600, 735);
    tableRecord->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableRecord->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableRecord->setSelectionMode(QAbstractItemView::SingleSelection);
    tableRecord->setFont(listFont);
    tableRecord->verticalHeader()->hide();
    tableRecord->verticalScrollBar()->setStyleSheet(QLatin1String(kScrollSheet));

    // OnManualSubmit, together with the view's NoEditTriggers, means nothing is ever written back
    // to the database from this page.
    modelRecord = new QSqlTableModel(this, dbList);
    modelRecord->setTable(QStringLiteral("RECORD"));
    modelRecord->setEditStrategy(QSqlTableModel::OnManualSubmit);
    // Sorting on the time column, newest first.
    modelRecord->setSort(0, Qt::DescendingOrder);
    modelRecord->setHeaderData(0, Qt::Horizontal, lanStr(kRowTime));
    modelRecord->setHeaderData(1, Qt::Horizontal, lanStr(kRowRole));
    modelRecord->setHeaderData(2, Qt::Horizontal, lanStr(kRowContent));
    modelRecord->setHeaderData(4, Qt::Horizontal, tr("用户名"));
    modelRecord->setHeaderData(7, Qt::Horizontal, tr("备注"));

    auto* proxy = new ColumnReorderProxyModel;
    proxy->setSourceModel(modelRecord);
    proxyRecord = proxy;

    modelIORecord = new QSqlTableModel(this, dbList);
    modelIORecord->setTable(QStringLiteral("IO_RECORD"));
    modelIORecord->setEditStrategy(QSqlTableModel::OnManualSubmit);
    modelIORecord->setSort(1, Qt::DescendingOrder);
    modelIORecord->setHeaderData(1, Qt::Horizontal, lanStr(kRowTime));
    modelIORecord->setHeaderData(2, Qt::Horizontal, lanStr(kRowContent));

    // The run records are shown first, matching the radio's initial choice.
    tableRecord->setModel(proxyRecord);
    tableRecord->setColumnHidden(4, true);
    tableRecord->setColumnHidden(5, true);
    tableRecord->setColumnWidth(0, 120);
    tableRecord->setColumnWidth(1, 125);
    tableRecord->setColumnWidth(2, 125);
    tableRecord->setColumnWidth(3, 1200);
}

void WizardParaWidget::showRecordsPage()
{
    radioRecordType->show();
    btnRecordInfo->show();
    tableRecord->show();
    listRecordDate->show();
}

void WizardParaWidget::SlotToRecord()
{
    if (curPage == 5)
        return;
    {
        // Keeps setValue from emitting idClicked, which would switch the table a second time
        // before the explicit call below.
        const QSignalBlocker blocker(radioRecordType->buttonGroup());
        radioRecordType->setValue(0);
    }
    slotSwitchRecord(0);
    curPage = 5;
    DoChangePage();
}

void WizardParaWidget::slotSwitchRecord(int index)
{
    QString table;
    if (index == 0) {
        table = QStringLiteral("RECORD");
        tableRecord->setModel(proxyRecord);
        for (int c = 0; c < proxyRecord->columnCount(); ++c)
            tableRecord->setColumnHidden(c, c >= 4 && c <= 6);
        tableRecord->setColumnWidth(0, 120);
        tableRecord->setColumnWidth(1, 125);
        tableRecord->setColumnWidth(2, 125);
        tableRecord->setColumnWidth(3, 980);
        tableRecord->setColumnWidth(7, 210);
    } else {
        table = QStringLiteral("IO_RECORD");
        tableRecord->setModel(modelIORecord);
        for (int c = 0; c < modelIORecord->columnCount(); ++c)
            tableRecord->setColumnHidden(c, c != 1 && c != 2);
        tableRecord->setColumnWidth(1, 175);
        tableRecord->setColumnWidth(2, 1385);
    }

    const QVariantList days = ParameterManager::getInstance()->getValueFromDatabase(
        dbList, SqlStatement{QStringLiteral("select distinct date from %1 where date is not null").arg(table), {}});
    listRecordDate->clear();
    for (const QVariant& day : days) {
        const QString text = day.toString();
        if (!text.isEmpty())
            listRecordDate->insertItem(0, text);
    }
    if (listRecordDate->count() == 0) {
        // No day to choose: show nothing rather than another day's rows.
        QSqlTableModel* model = index == 0 ? modelRecord : modelIORecord;
        // A filter of "0" is a WHERE clause that matches nothing, so the table empties instead of
        // keeping the previous day's rows.
        model->setFilter(QStringLiteral("0"));
        model->select();
        return;
    }
    listRecordDate->setCurrentRow(0);
    // Emitted by hand because setCurrentRow does not emit itemClicked, and UpdateRecord is what
    // applies the day's filter.
    emit listRecordDate->itemClicked(listRecordDate->currentItem());
}

void WizardParaWidget::UpdateRecord(QListWidgetItem* item)
{
    if (!item)
        return;
    // While the proxy is shown the cast yields null, so the run choice names modelRecord directly;
    // the fallback covers any other case.
    QSqlTableModel* model = radioRecordType->getValue() == 0
                                ? modelRecord
                                : qobject_cast<QSqlTableModel*>(tableRecord->model());
    if (!model)
        model = modelIORecord;
    // The day is quoted by the driver: a list text is never SQL.
    QSqlField day(QStringLiteral("date"), QVariant::String);
    day.setValue(item->text());
    model->setFilter(QStringLiteral("date = ") + model->database().driver()->formatValue(day));
    model->select();
    // The SQL model fetches rows in batches as the view scrolls; loading them all makes the whole
    // day appear at once and the scrollbar reflect its full length.
    while (model->canFetchMore())
        model->fetchMore();
}
