#pragma once
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tavrel {

// The rows of one read for every infant of a batch, kept by infant in the
// order the read gave them.
class InfantRows {
public:
    class Row {
    public:
        Row(const InfantRows* rows, int index) : mRows(rows), mIndex(index) {}
        // The column's value; an invalid value for a column the read has not.
        QVariant operator[](const char* column) const;
        QVariant at(int column) const { return mRows->mValues[std::size_t(mIndex * mRows->mWidth + column)]; }

    private:
        const InfantRows* mRows;
        int mIndex;
    };

    // One infant's rows.
    class Range {
    public:
        Range() = default;
        Range(const InfantRows* rows, const std::vector<int>* indices) : mRows(rows), mIndices(indices) {}
        std::size_t size() const { return mIndices ? mIndices->size() : 0; }
        bool empty() const { return size() == 0; }
        Row operator[](std::size_t i) const { return {mRows, (*mIndices)[i]}; }
        Row front() const { return (*this)[0]; }

        class iterator {
        public:
            iterator(const Range* range, std::size_t i) : mRange(range), mI(i) {}
            Row operator*() const { return (*mRange)[mI]; }
            iterator& operator++() { ++mI; return *this; }
            bool operator!=(const iterator& other) const { return mI != other.mI; }

        private:
            const Range* mRange;
            std::size_t mI;
        };
        iterator begin() const { return {this, 0}; }
        iterator end() const { return {this, size()}; }

    private:
        const InfantRows* mRows = nullptr;
        const std::vector<int>* mIndices = nullptr;
    };

    // Runs the statement and keeps its rows by their PatientID column.
    void read(const QString& sql, const QVariantList& values);
    Range of(std::int32_t patientID) const;

private:
    QHash<QString, int> mColumns;   // lower-case name -> column
    int mWidth = 0;
    std::vector<QVariant> mValues;  // row after row
    std::map<std::int32_t, std::vector<int>> mByInfant;
};

// The infants of a batch, and the rows each read found for them: a read runs
// once for the whole batch, the first time a data point asks for it.
class ExtractBatch {
public:
    explicit ExtractBatch(const std::vector<std::int32_t>& patients);

    // The rows of a statement whose $1 is the site and $2 the batch's
    // infants (an int[]: "PatientID = any($2)"), further values from $3.
    const InfantRows& rows(const QString& sql, const QVariantList& more = {});
    const std::vector<std::int32_t>& patients() const { return mPatients; }

    // A value computed once for the whole batch, by the first infant that asks.
    template <typename T, typename Make>
    const T& once(const QString& key, Make make) {
        auto& held = mValues[key];
        if (!held) held = std::make_shared<T>(make());
        return *static_cast<const T*>(held.get());
    }

private:
    std::vector<std::int32_t> mPatients;
    QString mIds;
    std::map<QString, std::unique_ptr<InfantRows>> mReads;
    std::map<QString, std::shared_ptr<const void>> mValues;
};

} // namespace tavrel
