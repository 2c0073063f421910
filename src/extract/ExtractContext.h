#pragma once
#include <QDate>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>

#include "calc/modWorkingWeight.h"

namespace tavrel {

class Recordset;

// What a data-point calculator sees of the run: the infant's row, the data
// point being written, the infant's element and the per-infant values that
// several calculators share.
struct ExtractContext {
    std::int32_t dataExtractID = 0;
    Recordset* infant = nullptr;   // a row of ListInfantMotherBirth
    std::int32_t patientID = 0;
    QDomDocument* doc = nullptr;
    QDomElement infantNode;

    // The data point being written.
    std::int32_t dataPointID = 0;
    QString code;
    QString name;   // AltAbbreviation: the element's name

    // Per run.
    double flowsheetDayOffset = 0;                 // the flowsheet day's start, as a fraction of a day
    QHash<QString, QString> perDayName;            // per-day code -> element name ("" when not chosen)

    // Per infant.
    QDateTime stayStart;                           // AdmitDate + AdmitTime of the latest stay
    QDate birthFlowsheetDate;
    std::int32_t regainDay = -1;                   // -1: not computed yet
    bool o2DaysComputed = false;
    bool fluidNutritionDone = false;
    bool feedsByFormulaDone = false;

    // Appends an element named after the data point, holding the text, to the infant's element.
    void write(const QString& text) const;
    // Appends an element of that name holding the text to the parent.
    void append(QDomElement& parent, const QString& elementName, const QString& text) const;

    // The per-day record of that name for a day of life or a flowsheet day:
    // found, or created with its InfantID and day children among the records
    // of its name in day order.
    QDomElement dayOfLifeRecord(const QString& recordName, qint64 day);
    QDomElement flowsheetDayRecord(const QString& recordName, qint64 day);
    // Forgets the records of the previous infant.
    void startInfant();
    // Completed weeks of post-menstrual age on a day of life.
    std::int32_t postMenstrualAgeWeeks(qint64 dayOfLife) const;
    // The working weight of a flowsheet day (-1: none), from the infant's weights read once.
    double workingWeightOf(const QDate& flowsheetDay);
    // The infant row's column; Null as an invalid value.
    QVariant column(const char* name) const;

private:
    QDomElement dayRecord(const QString& recordName, const QString& dayElement, qint64 day);
    // Per record name and day element: the records by day text, in document order.
    std::map<QString, std::map<QString, QDomElement>> mRecords;
    std::optional<WorkingWeightDays> mWorkingWeights;
};

// A value as the extract file writes it: whole numbers as digits, fractions
// with "." whatever the locale, a date without its time at midnight, text as stored.
QString ExtractValueText(const QVariant& value);

} // namespace tavrel
