#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QDate>
#include <optional>
#include <vector>

class QChartView;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tavrel {

class DataCombo;
class NullableDateBox;

// One day of the census: the infants in the unit's services that day.
struct CensusDay {
    QDate date;
    double census = 0;
};

// The figures of a census range.
struct CensusFigures {
    std::vector<CensusDay> days;
    int minimum = 0, maximum = 0;
    QDate minimumDay, maximumDay;
    double average = 0;
    long admissions = 0, discharges = 0;
};

// The refusal of a census range, or empty when the range is acceptable.
QString censusRangeRefusal(const std::optional<QDate>& start, const std::optional<QDate>& end);
// The census of every day of the range at the site, with its statistics.
CensusFigures calculateCensus(const QDate& start, const QDate& end);
// "###.##": at most two decimals, the point always shown ("12.", "12.35", ".5").
QString censusAverageText(double average);

// The census statistics screen: the daily census of the unit's services over
// a range of at most about a year, with its graph.
class rptAvgDailyCensus : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit rptAvgDailyCensus(QWidget* parent = nullptr);

    void Form_Load() override;
    void cmdStart_Click();
    void cmdGraph_Click();
    void cmdPrint_Click();
    void cmdClose_Click();
    QString helpKey() const override { return QStringLiteral("rptavgdailycensus"); }

    NullableDateBox* dtDateStarted;
    NullableDateBox* dtDateEnded;
    DataCombo* cmbDepartment;
    QLabel* lblStart;
    QLabel* lblEnd;
    QLabel* lblMin;
    QLabel* lblMax;
    QLabel* lblAvg;
    QLabel* lblAdmits;
    QLabel* lblDischarges;
    QProgressBar* ProgressBar1;
    QPushButton* cmdStart;
    QPushButton* cmdGraph;
    QPushButton* cmdPrint;
    QPushButton* cmdClose;

    // The days of the last computation, read by the graph.
    std::vector<CensusDay> rstDays;

private:
    void clearOutputs();
};

// The census graph: the days of the census screen as a line chart.
class frmCensusGraph : public Screen {
    Q_OBJECT
public:
    frmCensusGraph(const std::vector<CensusDay>& days, const QDate& start, const QDate& end, QWidget* parent = nullptr);

    void cmdColor_Click();
    void cmdPrint_Click();
    bool isGray() const { return mGray; }

    QChartView* pego1;
    QPushButton* cmdColor;
    QPushButton* cmdPrint;

protected:
    bool allowUnrequestedClose() const override { return true; }

private:
    void setGray(bool gray);
    bool mGray = false;
};

// Makes "rptAvgDailyCensus" known to the screen registry.
void registerRptAvgDailyCensus();

} // namespace tavrel
