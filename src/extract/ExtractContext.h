#pragma once
#include <QDate>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "calc/modExtractRuleSQL.h"
#include "calc/modWorkingWeight.h"
#include "extract/ExtractBatch.h"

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
    ExtractBatch* batch = nullptr;                 // the infants read together with this one
    std::map<std::int32_t, ExtractRuleCondition> pointRules;   // data point -> its rules, built once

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
    // The working weight of a flowsheet day (-1: none), from the batch's weights read once.
    double workingWeightOf(const QDate& flowsheetDay);
    // The infant row's column; Null as an invalid value.
    QVariant column(const char* name) const;

    // This infant's rows of a read of the batch ($1 the site, $2 the batch's infants, more from $3).
    InfantRows::Range rows(const QString& sql, const QVariantList& more = {}) const;
    // The infant's hospital stays, latest admission first.
    InfantRows::Range staysLatestFirst() const;
    // Each measure of the infant that is not Null, by date ascending and time
    // descending, as column Measure; flowsheet tables only their current rows.
    InfantRows::Range measureRows(const char* table, const char* column) const;
    // A value the whole run shares, made by the first data point that asks.
    template <typename T, typename Make>
    const T& perRun(const QString& key, Make make) {
        auto& held = mPerRun[key];
        if (!held) held = std::make_shared<T>(make());
        return *static_cast<const T*>(held.get());
    }
    // The infant's value of a calculation made once for the whole batch; none
    // when the calculation has none for it.
    template <typename Hash, typename Make>
    std::optional<typename Hash::mapped_type> perBatch(const QString& key, Make make) {
        const Hash& values = batch->once<Hash>(key, [&] { return make(batch->patients()); });
        const auto found = values.find(patientID);
        if (found == values.end()) return std::nullopt;
        return *found;
    }
    // The server's moment, read once per run: open stays end then.
    QDateTime now();
    // The flowsheet codes of a data point's category, read once per run.
    QString translations(const QString& dataPointCode, const QString& category);

private:
    QDomElement dayRecord(const QString& recordName, const QString& dayElement, qint64 day);
    // Per record name and day element: the records by day text, in document order.
    std::map<QString, std::map<QString, QDomElement>> mRecords;
    QDateTime mNow;
    std::map<QString, std::shared_ptr<const void>> mPerRun;
    QHash<QString, QString> mTranslations;
};

// A value as the extract file writes it: whole numbers as digits, fractions
// with "." whatever the locale, a date without its time at midnight, text as stored.
QString ExtractValueText(const QVariant& value);

} // namespace tavrel
