/*
 * A dialog that puts a BaseCustomPlot chart beside camera, detection and ROI filter boxes, a start
 * and end time picker with a search button, a regular-recording checkbox with a minutes field, and
 * export and exit buttons. It announces searches through sigSearchData, and finished searches and
 * exports through its two finish signals.
 */
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include "basecustomplot.h"
#include "temperaturedata.h"

class ColorButton;
class ComboBox;
class CheckBox;
class Edit;
class QDateTimeEdit;

// The full-screen temperature chart: filters, search, the regular-recording
// period and the export.
class BaseTemperatureCharDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BaseTemperatureCharDialog(QWidget* parent = nullptr);

    void initWgt();
    void updateChart();

    ComboBox* cameraBox = nullptr;
    ComboBox* detectBox = nullptr;
    ComboBox* roiBox = nullptr;
    BaseCustomPlot* chart = nullptr;
    bool searching = false;
    bool exporting = false;

    QDateTimeEdit* startPicker = nullptr;
    QDateTimeEdit* endPicker = nullptr;
    ColorButton* searchButton = nullptr;
    CheckBox* regularBox = nullptr;
    Edit* minutesEdit = nullptr;
    ColorButton* exportButton = nullptr;
    ColorButton* exitButton = nullptr;

signals:
    // Carries numbers counted from 1, with 0 meaning all, and a time range that includes both
    // ends.
    void sigSearchData(const struc_SearchCondition& info);
    void sigSearchFinish();
    // sigExpotFinish: spelling kept on purpose, other code relies on it.
    void sigExpotFinish();

private:
    struc_SearchCondition condition() const;
    void onFilter();
    void onSearch();
    void onSearchResult(const TemperatureSeries& series);
    void onSavePeriod();
    void onExport();
    void onExportEnd(bool ok);
};
