/*
 * Counts the infants on service for each day of a chosen period, shows the figures drawn from
 * those counts and plots them as a line. Start checks the two dates, has calculateCensus query the
 * database and keeps the daily counts in rstDays. Graph passes these kept counts to frmCensusGraph
 * without a new query, so a Start has to come first. Changing a date clears the figures and
 * disables Graph, which keeps the kept counts and the dates in the boxes together. Both windows
 * can print what they show.
 */
#include "reports/rptAvgDailyCensus.h"

#include "core/DataBoundControls.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ScreenRegistry.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/modDBFunctions.h"
#include "platform/UiSeam.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

namespace {
const QString kModule = QStringLiteral("rptAvgDailyCensus");
const QString kNoPrinter = QStringLiteral("Could not send screen print to default printer.  Your PC may not have a default "
                                          "printer established or the printer may not be connected.");
// Compared with the days between the two dates, not with the number of days counted: 1 January
// 2023 to 3 January 2024 is 367 and passes, one day more is refused.
constexpr int kMaxRangeDays = 367;

QString shortDate(const QDate& d) { return d.toString(QStringLiteral("MM/dd/yy")); }

// Paints the window as it shows now, scaled to fit, on the printer's page. It
// is drawn rather than copied as a picture, so that its figures print sharp
// and a PDF of it holds them as text.
bool printWidget(QWidget& widget, QPrinter& printer) {
    // Qt draws a widget straight onto a printer only as a picture of pixels;
    // recorded first, its drawing replays on the page as lines and text.
    QPicture drawing;
    widget.render(&drawing, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QRect page = painter.viewport();
    QSize size = widget.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    // The replay itself enlarges the drawing from the screen's resolution to
    // the printer's.
    const double replayed = double(printer.logicalDpiX()) / std::max(1, drawing.logicalDpiX());
    // drawPicture already enlarges by the ratio of the resolutions, so that factor is divided out.
    // A window 800 wide on a page 4800 wide needs a factor of 6; from 96 to 600 dots per inch the
    // replay gives 6.25, so the painter is set to 6 / 6.25 = 0.96. The floors of 1 prevent a
    // division by zero.
    const double scale = double(size.width()) / std::max(1, widget.width()) / replayed;
    painter.translate(page.topLeft());
    painter.scale(scale, scale);
    painter.drawPicture(0, 0, drawing);
    return painter.end();
}
} // namespace

// An empty answer means the range is accepted. The missing dates are tested first because the
// later tests read both values. The same day at both ends is allowed.
QString censusRangeRefusal(const std::optional<QDate>& start, const std::optional<QDate>& end) {
    if (!start) return QStringLiteral("Start date must be entered.");
    if (!end) return QStringLiteral("End date must be entered.");
    if (*end < *start) return QStringLiteral("Date ended cannot be earlier than date started.");
    if (start->daysTo(*end) > kMaxRangeDays) return QStringLiteral("Date range cannot be greater than one year.");
    return {};
}

// A stay from 3 to 5 March counts on the 3rd, 4th and 5th, as both its ends belong to it. Stays of
// one infant that overlap on a day count once. A day without infants still has its row, with 0,
// because the days come from generate_series and not from the stays.
CensusFigures calculateCensus(const QDate& start, const QDate& end) {
    CensusFigures f;
    // One row per day: the distinct infants with a service stay that began by that day and had not ended before it.
    auto days = OpenReadOnly(
        QStringLiteral("select d.day, (select count(distinct s.PatientID) from ListInfantDepartmentStays s where s.OurService <> 0 "
                       "and s.OrgID = $3 and s.DateStarted::date <= d.day and (s.DateEnded is null or s.DateEnded::date >= d.day)) "
                       "as Census from (select generate_series($1::date, $2::date, interval '1 day')::date as day) d order by d.day"),
        {makeDateTime(start), makeDateTime(end), gOrgID});
    double total = 0;
    for (; !days->eof(); days->MoveNext()) {
        const CensusDay day{(*days)["day"].toDateTime().date(), (*days)["Census"].toDouble()};
        // An empty f.days marks the first row, which sets both extremes, so the push_back has to
        // stay at the end of the loop. The strict comparisons keep the earliest day of a tie:
        // counts of 12, 10, 10 and 14 give a minimum of 10 on the second day and an average of 46
        // / 4 = 11.5.
        if (f.days.empty() || day.census < f.minimum) f.minimum = int(day.census), f.minimumDay = day.date;
        if (f.days.empty() || day.census > f.maximum) f.maximum = int(day.census), f.maximumDay = day.date;
        total += day.census;
        f.days.push_back(day);
    }
    // Without rows the average is 0 instead of a division by zero.
    f.average = f.days.empty() ? 0 : total / double(f.days.size());
    // Counts stays and not infants, so one infant admitted twice in the period adds two. The
    // column name is written into the SQL and comes only from the two calls below. Both end days
    // are included, and a stay whose date is Null is left out.
    auto count = [&](const char* column) {
        auto rs = OpenReadOnly(QStringLiteral("select count(*) from ListInfantHospitalStays where OrgID = $1 and "
                                              "%1::date >= $2::date and %1::date <= $3::date")
                                   .arg(QLatin1String(column)),
                               {gOrgID, makeDateTime(start), makeDateTime(end)});
        return long(rs->field(0).Value().toLongLong());
    };
    f.admissions = count("AdmitDate");
    f.discharges = count("DischargeDate");
    return f;
}

QString censusAverageText(double average) {
    QString text = QString::number(average, 'f', 2);
    while (text.endsWith(u'0')) text.chop(1);
    if (text.startsWith(QLatin1String("0."))) text.remove(0, 1);
    return text;
}

rptAvgDailyCensus::rptAvgDailyCensus(QWidget* parent) : Screen(parent) {
    setObjectName(kModule);
    setWindowTitle(QStringLiteral("Departmental Average Daily Census"));
    auto* heading = new QLabel(QStringLiteral("Census Statistics"), this);
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    heading->setFont(big);
    dtDateStarted = createControl<NullableDateBox>("dtDateStarted");
    dtDateEnded = createControl<NullableDateBox>("dtDateEnded");
    cmbDepartment = createControl<DataCombo>("cmbDepartment");
    lblStart = createControl<QLabel>("lblStart");
    lblEnd = createControl<QLabel>("lblEnd");
    lblMin = createControl<QLabel>("lblMin");
    lblMax = createControl<QLabel>("lblMax");
    lblAvg = createControl<QLabel>("lblAvg");
    lblAdmits = createControl<QLabel>("lblAdmits");
    lblDischarges = createControl<QLabel>("lblDischarges");
    ProgressBar1 = createControl<QProgressBar>("ProgressBar1");
    cmdStart = createControl<QPushButton>("cmdStart", QStringLiteral("Start"));
    cmdGraph = createControl<QPushButton>("cmdGraph", QStringLiteral("Graph"));
    cmdPrint = createControl<QPushButton>("cmdPrint", QStringLiteral("Print Screen"));
    cmdClose = createControl<QPushButton>("cmdClose", QStringLiteral("Close"));
    createHelpButton();
    cmdHelp->setText(QStringLiteral("Help"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    auto* inputs = new QGridLayout;
    addLabelledRow(inputs, 0, new QLabel(QStringLiteral("Start Date: "), this), dtDateStarted);
    addLabelledRow(inputs, 1, new QLabel(QStringLiteral("End Date:"), this), dtDateEnded);
    addLabelledRow(inputs, 2, new QLabel(QStringLiteral("Department:"), this), cmbDepartment);
    layout->addLayout(inputs);
    auto* outputs = new QGridLayout;
    const std::pair<const char*, QLabel*> rows[] = {
        {"Census at Start of Time Period:", lblStart}, {"Census at End of Time Period:", lblEnd}, {"Minimum Census:", lblMin},
        {"Maximum Census:", lblMax}, {"Average Daily Census:", lblAvg}, {"Admissions:", lblAdmits},
        {"Discharges:", lblDischarges}};
    int r = 0;
    for (const auto& [caption, label] : rows) addLabelledRow(outputs, r++, new QLabel(QString::fromLatin1(caption), this), label);
    layout->addLayout(outputs);
    layout->addWidget(ProgressBar1);
    layout->addLayout(createButtonRow({cmdStart, cmdGraph, cmdPrint, cmdClose}));

    // textChanged is sent for typing and for changes made by code alike, so figures never stay
    // beside dates they were not counted for.
    for (NullableDateBox* box : {dtDateStarted, dtDateEnded})
        connect(box->lineEdit(), &QLineEdit::textChanged, this, [this] {
            clearOutputs();
            cmdGraph->setEnabled(false);
        });
    connect(cmdStart, &QPushButton::clicked, this, [this] { cmdStart_Click(); });
    connect(cmdGraph, &QPushButton::clicked, this, [this] { cmdGraph_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

void rptAvgDailyCensus::Form_Load() {
    RunGuarded(kModule, QStringLiteral("Form_Load"), [this] {
        // There is nothing to plot or print until Start has accepted a range.
        cmdGraph->setEnabled(false);
        cmdPrint->setEnabled(false);
        // The list shows what the command "Departments" holds now; the figures cover every service.
        Recordset& departments = DE1().rs(QStringLiteral("Departments"));
        // A recordset that is not open leaves the list unfilled and the screen usable, as the
        // calculation does not read the chosen department.
        if (departments.isOpen()) fillCombo(cmbDepartment, departments, QStringLiteral("DeptName"), QStringLiteral("DepartmentID"));
    });
}

void rptAvgDailyCensus::clearOutputs() {
    for (QLabel* l : {lblStart, lblEnd, lblMin, lblMax, lblAvg, lblAdmits, lblDischarges}) l->clear();
}

void rptAvgDailyCensus::cmdStart_Click() {
    RunGuarded(kModule, QStringLiteral("cmdStart_Click"), [this] {
        if (!NullableDateBox::checkBoxes({dtDateStarted, dtDateEnded})) return;
        // An empty box becomes nullopt, which lets censusRangeRefusal tell a missing date from an
        // entered one.
        auto date = [](NullableDateBox* box) { return box->isEmpty() ? std::nullopt : std::optional<QDate>(box->date()); };
        const std::optional<QDate> start = date(dtDateStarted), end = date(dtDateEnded);
        // After a refusal the cursor goes to the start date only when that is missing; an end date
        // that is missing, too early or too far away gets it otherwise.
        if (const QString refusal = censusRangeRefusal(start, end); !refusal.isEmpty()) {
            MsgBox(refusal, vbOKOnly, QStringLiteral("Error Message"));
            (start ? dtDateEnded : dtDateStarted)->lineEdit()->setFocus();
            return;
        }
        cmdGraph->setEnabled(true);
        cmdPrint->setEnabled(true);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Both end days count, so 3 to 5 March gives a range of 3. The bar goes from empty to full
        // in one step, because all days come from one query.
        ProgressBar1->setRange(0, int(start->daysTo(*end) + 1));
        ProgressBar1->setValue(0);
        CensusFigures f;
        // Override cursors are stacked, so the one set above must be taken off on the failing path
        // too, or the wait cursor would stay. The error is then passed on to RunGuarded.
        try {
            f = calculateCensus(*start, *end);
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        ProgressBar1->setValue(ProgressBar1->maximum());
        // Kept for the graph, which is opened by a later click.
        rstDays = f.days;
        if (f.days.empty()) {
            // No day was counted: nothing to show, and nothing for the graph.
            clearOutputs();
            cmdGraph->setEnabled(false);
            return;
        }
        // The query sorts by day, so the first element is the start date and the last the end
        // date.
        lblStart->setText(QString::number(f.days.front().census));
        lblEnd->setText(QString::number(f.days.back().census));
        lblMin->setText(QString::number(f.minimum) + QStringLiteral(" on ") + shortDate(f.minimumDay));
        lblMax->setText(QString::number(f.maximum) + QStringLiteral(" on ") + shortDate(f.maximumDay));
        lblAvg->setText(censusAverageText(f.average));
        lblAdmits->setText(QString::number(f.admissions));
        lblDischarges->setText(QString::number(f.discharges));
    });
}

void rptAvgDailyCensus::cmdGraph_Click() {
    RunGuarded(kModule, QStringLiteral("cmdGraph_Click"), [this] {
        // The dates are read from the boxes again and still belong to rstDays, as any change to
        // them would have disabled this button. The graph window lives on the stack and must stay
        // there until ShowModal returns.
        frmCensusGraph graph(rstDays, dtDateStarted->date(), dtDateEnded->date(), this);
        ui().ShowModal(graph);
    });
}

void rptAvgDailyCensus::cmdPrint_Click() {
    RunGuarded(kModule, QStringLiteral("cmdPrint_Click"), [this] {
        const QPrinterInfo standard = QPrinterInfo::defaultPrinter();
        // A null printer info means that no default printer is set up. With one, the page is
        // printed without asking.
        if (!standard.isNull()) {
            QPrinter printer(standard, QPrinter::HighResolution);
            if (!printWidget(*this, printer)) MsgBox(kNoPrinter, vbOKOnly);
            return;
        }
        // A workstation without a default printer picks a printer or a PDF file
        // rather than being stopped.
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("Census Statistics"));
        // When no printer is chosen the click ends here without a message.
        if (!ui().ChoosePrinter(printer)) return;
        if (!printWidget(*this, printer)) MsgBox(kNoPrinter, vbOKOnly);
    });
}

void rptAvgDailyCensus::cmdClose_Click() { Unload(); }

// ---------------------------------------------------------------- the graph

frmCensusGraph::frmCensusGraph(const std::vector<CensusDay>& days, const QDate& start, const QDate& end, QWidget* parent)
    : Screen(parent) {
    setObjectName(QStringLiteral("frmCensusGraph"));
    setWindowTitle(QStringLiteral("Daily Census Graph"));
    // Created without a parent on purpose: the chart takes over the series and the axes when they
    // are added, and the chart view takes over the chart.
    auto* series = new QLineSeries;
    series->setName(QStringLiteral("Census"));
    // The axis writes its moments on the process's local clock (the unit's):
    // each day is placed at its own local noon, so that it stands under its
    // own date whatever the zone, also on a day the clocks change.
    const auto onAxis = [](const QDate& day) { return QDateTime(day, QTime(12, 0)); };
    // The date axis measures in milliseconds since the epoch, so the days are plotted in that
    // unit.
    for (const CensusDay& d : days) series->append(double(onAxis(d.date).toMSecsSinceEpoch()), float(d.census));
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(QStringLiteral("<b>Daily Census</b><br>") + shortDate(start) + QStringLiteral(" - ") + shortDate(end));
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("MM/dd/yy"));
    x->setTitleText(QString());
    // As many dates as fit under the graph at the window's width, each written whole.
    x->setTickCount(std::clamp<int>(int(days.size()), 2, 8));
    if (days.size() == 1) {
        // A single day still spans a visible axis.
        const QDateTime d = onAxis(days.front().date);
        // 43200 seconds are 12 hours, so the axis runs from half a day before noon to half a day
        // after it, with the single point in the middle.
        x->setRange(d.addSecs(-43200), d.addSecs(43200));
    }
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("Census"));
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // A series can be attached only to an axis that its chart already holds, so this has to follow
    // addSeries and addAxis.
    series->attachAxis(x);
    series->attachAxis(y);
    double top = 0;
    for (const CensusDay& d : days) top = std::max(top, d.census);
    // Leaves a tenth of room above the highest day, so 20 infants ask for an axis up to 22. The
    // floor of 1 keeps the axis from shrinking to nothing when every count is 0.
    y->setRange(0, std::max(1.0, top * 1.1));
    // Whole numbers of infants at the ticks.
    y->applyNiceNumbers();
    // Up to 62 days each day gets a visible point; from 63 on only the line is drawn.
    series->setPointsVisible(days.size() <= 62);

    pego1 = new QChartView(chart, this);
    pego1->setObjectName(QStringLiteral("pego1"));
    pego1->setRenderHint(QPainter::Antialiasing);
    cmdColor = createControl<QPushButton>("cmdColor", QStringLiteral("Gray"));
    cmdPrint = createControl<QPushButton>("cmdPrint", QStringLiteral("Print"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pego1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdColor);
    buttons->addWidget(cmdPrint);
    buttons->addStretch();
    layout->addLayout(buttons);
    resize(775, 606);
    // Sets the first colours and the button's caption, so it must come after both pego1 and
    // cmdColor have been created.
    setGray(false);
    connect(cmdColor, &QPushButton::clicked, this, [this] { cmdColor_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
}

// The caption names the mode the next press leads to: "Color" while the graph is gray, "Gray"
// while it is coloured.
void frmCensusGraph::setGray(bool gray) {
    mGray = gray;
    QChart* chart = pego1->chart();
    // Relies on the constructor having added exactly this one line series; the cast is not
    // checked, so another kind of series in first place would break it.
    auto* series = static_cast<QLineSeries*>(chart->series().front());
    QPen pen(gray ? QColor(96, 96, 96) : QColor(0, 198, 198));
    pen.setWidthF(2);
    series->setPen(pen);
    chart->setBackgroundBrush(gray ? QBrush(Qt::white) : QBrush(QColor(255, 255, 240)));
    cmdColor->setText(gray ? QStringLiteral("Color") : QStringLiteral("Gray"));
}

// The caption itself is the state that is read here, so changing the text in setGray means
// changing it here as well.
void frmCensusGraph::cmdColor_Click() { setGray(cmdColor->text() != QLatin1String("Color")); }

void frmCensusGraph::cmdPrint_Click() {
    RunGuarded(QStringLiteral("frmCensusGraph"), QStringLiteral("cmdPrint_Click"), [this] {
        // Switches the window itself, before the printer is chosen. The graph stays gray
        // afterwards, also when the choice is cancelled, until the colour button is pressed.
        setGray(true);
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setDocName(QStringLiteral("Daily Census Graph"));
        if (!ui().ChoosePrinter(printer)) return;
        // The chart is drawn at a page-like size, whatever the window's size.
        QChart* chart = pego1->chart();
        // The chart on screen is the one being printed, so its size is noted and put back below,
        // whether or not the painter could start.
        const QSizeF shown = chart->size();
        chart->resize(QSizeF(1100, 750));
        QPainter painter;
        if (painter.begin(&printer)) {
            // Only the chart's own rectangle of the scene is drawn, fitted to the page with its
            // proportions kept.
            chart->scene()->render(&painter, QRectF(painter.viewport()), chart->sceneBoundingRect());
            painter.end();
        }
        chart->resize(shown);
    });
}

void registerRptAvgDailyCensus() {
    // Hands over a function that builds a new screen at each call. frmCensusGraph is not
    // registered here, as cmdGraph_Click creates it directly with the counts it needs.
    RegisterScreen(QStringLiteral("rptAvgDailyCensus"), [] { return std::make_unique<rptAvgDailyCensus>(); });
}

} // namespace tavrel
