#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QSet>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

class DataGrid;

// The infant the finder returned; 0 when the user chose nothing.
inline std::int32_t gSelectedInfantID = 0;

// Returns the band number in the display format of setting BandNoFormat
// ("@" and "&" text places, "0" and "#" digit places, "\" a literal); the
// text unchanged when the format is blank.
QString FormatBandNumber(const QString& bandNumber, const QString& format);

// Lets another screen choose one infant of the site by name range, birth-date
// range, one identifier or an open hospital stay; the choice is left in
// gSelectedInfantID.
class frmInfantFindID : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmInfantFindID(QWidget* parent = nullptr);

    // Loads the screen, shows it modally and returns when it has closed.
    int ShowModal();

    QLabel* lblEntity = nullptr;
    QLineEdit* txtNameFrom = nullptr;
    QLineEdit* txtNameTo = nullptr;
    QLineEdit* txtBirthDateFrom = nullptr;
    QLineEdit* txtBirthDateTo = nullptr;
    QLabel* lblBandNumber = nullptr;
    QLineEdit* txtInfantBandNumber = nullptr;
    QLineEdit* txtInfantMedRecordNum = nullptr;
    QLineEdit* txtMotherId = nullptr;
    QCheckBox* chkNotDischarged = nullptr;
    QPushButton* cmdGenerate = nullptr;
    QPushButton* cmdSelect = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdPrint = nullptr;
    DataGrid* Tgrid1 = nullptr;

    void Form_Load() override;
    void Form_Unload();
    void cmdGenerate_Click();
    void cmdSelect_Click();
    void tgrid1_DblClick();
    void cmdCancel_Click();
    void cmdPrint_Click();
    void Tgrid1_HeadClick(int col);
    void txtBirthDateFrom_LostFocus();
    void txtBirthDateTo_LostFocus();
    void txtInfantBandNumber_LostFocus();
    void txtNameFrom_GotFocus();
    void txtNameTo_GotFocus();

    // "Heading", "HeadingRight" (sorted ascending) or "HeadingLeft" (descending).
    QString headingStyle(int col) const { return mHeadingStyles.at(static_cast<std::size_t>(col)); }
    // The statement of the last search and its bound values ($1 is the site).
    const QString& searchSql() const { return mSQL; }
    const QVariantList& searchValues() const { return mValues; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Criterion {
        QString sql;            // " and ..." with "?" where a value is bound
        QVariantList values;
        bool isEmpty() const { return sql.isEmpty(); }
    };

    QString columnList() const;
    QString notDischargedSql() const;
    void runSearch(const QString& sql, const QVariantList& values);
    void checkDateBox(QLineEdit* box);
    void setBoxValid(QLineEdit* box, bool valid);
    Criterion Build_LastName_SQL() const;
    Criterion Build_BirthDate_SQL() const;
    Criterion Build_InfantBandNo_SQL() const;
    Criterion Build_InfantMedRecordNum_SQL() const;
    Criterion Build_MotherID_SQL() const;
    QString bandNumberLabel() const;

    std::vector<QString> mHeadingStyles;
    // Boxes whose last field check failed; a search waits until they pass.
    QSet<QLineEdit*> mInvalidBoxes;
    QString mSQL;
    QVariantList mValues;
};

// Makes the finder available to the screen dispatcher under its name.
void registerInfantFinder();

} // namespace tavrel
