#pragma once
#include "host/reports/ReportDefinition.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tavrel {

class ReportRenderer;

// The access level the designer asks before it saves a report, and before its
// live preview runs the report's query.
inline constexpr int kReportDesignerSaveLevel = 2;

// The report designer's editing surface: what a report definition holds (its
// title, page orientation, page header and footer, query, formula fields,
// columns, groups, totals and subreports) in boxes and grids, with a live
// preview of the report on the rows it selects now. A subreport's panel shows
// only what a subreport holds (query, formula fields, columns) and no preview.
class ReportDesignerPanel : public QWidget {
    Q_OBJECT
public:
    explicit ReportDesignerPanel(bool subreport = false, QWidget* parent = nullptr);
    ~ReportDesignerPanel() override;

    // Shows the definition; origin names it in the preview's error texts.
    void setDefinition(const ReportDefinition& definition, const QString& origin = {});
    // The definition as the panel holds it now.
    ReportDefinition definition() const;

    // Lays the report out again on its rows and repaints the preview; a report
    // that cannot run shows why in place of the pages. Runs by itself shortly
    // after each change.
    void refreshPreview();
    // Lets the live preview's report and pages go, and their memory back to
    // the system; the preview shows nothing until the next refresh.
    void releasePreview();
    // Why the last preview could not be shown; empty when it was.
    QString previewError() const { return mPreviewError; }
    QPrinter* previewPrinter() const { return mPrinter.get(); }

    // Appends a grid row with the given cell texts.
    static void addRow(QTableWidget* grid, const QStringList& cells);

    QLineEdit* txtTitle = nullptr;
    QComboBox* cboOrientation = nullptr;
    QLineEdit* txtPageHeader = nullptr;
    QLineEdit* txtPageFooter = nullptr;
    QPlainTextEdit* txtQuery = nullptr;
    QTableWidget* grdFormulas = nullptr;
    QTableWidget* grdColumns = nullptr;
    QTableWidget* grdGroups = nullptr;
    QTableWidget* grdTotals = nullptr;
    QListWidget* lstSubreports = nullptr;
    QLineEdit* txtSubreportName = nullptr;
    QTableWidget* grdLinks = nullptr;
    ReportDesignerPanel* subreportPanel = nullptr;
    QPushButton* cmdAddSubreport = nullptr;
    QPushButton* cmdRemoveSubreport = nullptr;
    QPrintPreviewWidget* preview = nullptr;
    QLabel* lblPreviewStatus = nullptr;

signals:
    void changed();

private:
    QWidget* gridPage(QTableWidget*& grid, const char* name, const QStringList& headings, const QStringList& newRow);
    QWidget* subreportsPage();
    // Keeps the subreport panel's edits in the subreport being shown, then shows the chosen one.
    void storeShownSubreport();
    void showSubreport(int index);
    void addSubreport();
    void removeSubreport();
    void scheduleRefresh();
    // Lets the laid-out report go and gives its memory back to the system.
    void releaseRenderer();

    bool mSubreport;
    ReportDefinition mBase;   // what the boxes do not show passes through unchanged
    std::vector<ReportSubreport> mSubreports;
    int mShownSubreport = -1;
    bool mLoading = false;
    QTimer* mRefreshTimer = nullptr;
    std::unique_ptr<QPrinter> mPrinter;
    std::unique_ptr<ReportRenderer> mRenderer;
    QString mPreviewError;
    QString mOrigin;
};

} // namespace tavrel
