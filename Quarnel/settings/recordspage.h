#pragma once

#include <QtCore/QSortFilterProxyModel>

#include "dialog.h"
#include "recordtypes.h"

class QLabel;

// Shows the run records' columns in the order the operator reads them: time,
// account, role, text, then the hidden ones and the remark. Rows pass through.
class ColumnReorderProxyModel : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    // Captions follow the same map as the cells.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // View column -> "RECORD" column, and back.
    static int toSource(int column);
    static int fromSource(int column);
};

// The face photo taken for one operation record, scaled to fit 640 x 480.
class RecordInfoDialog : public Dialog
{
public:
    static constexpr int kPhotoWidth = 640;
    static constexpr int kPhotoHeight = 480;

    explicit RecordInfoDialog(QWidget* parent);
    RecordInfoDialog(const stru_recordInfo& record, QWidget* parent);

    QLabel* photoLabel() const { return _photo; }
    // "record_image/<uuid>_<recordtime>.bmp" in the program folder
    static QString photoPath(const stru_recordInfo& record);

private:
    QLabel* _photo = nullptr;
};
