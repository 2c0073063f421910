#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace tavrel {

class Connection;

// One value of a generated row, already in the text form the server reads.
class Cell {
public:
    Cell(std::nullptr_t) {}
    Cell(int value) : mText(QByteArray::number(value)), mNull(false) {}
    Cell(long value) : mText(QByteArray::number(value)), mNull(false) {}
    Cell(long long value) : mText(QByteArray::number(value)), mNull(false) {}
    Cell(double value) : mText(QByteArray::number(value, 'g', 15)), mNull(false) {}
    Cell(bool value) : mText(value ? "t" : "f"), mNull(false) {}
    Cell(const QString& value) : mText(value.toUtf8()), mNull(false), mQuoted(true) {}
    Cell(const char* value) : mText(value), mNull(false), mQuoted(true) {}
    // A value given as the server's text of it (dates, times).
    static Cell text(QByteArray value) {
        Cell c(nullptr);
        c.mText = std::move(value);
        c.mNull = false;
        c.mQuoted = true;
        return c;
    }

    bool isNull() const { return mNull; }
    bool isQuoted() const { return mQuoted; }
    const QByteArray& bytes() const { return mText; }

private:
    QByteArray mText;
    bool mNull = true;
    bool mQuoted = false;
};

// Rows of one table written in batches: each batch is one INSERT that reads
// its rows from one bound array per column. Column types come from the
// catalogue, so a batch holds any number of rows with a fixed number of
// parameters.
class BulkInsert {
public:
    enum class Mode {
        Strict,     // the table and every column must exist
        IfPresent,  // skip a missing table, leave out missing columns, skip the table when
                    // a column it requires is not among the given ones
    };

    BulkInsert(Connection& cn, const QString& table, const QStringList& columns, Mode mode = Mode::Strict,
               bool ignoreExisting = false);
    // Column names written as plain ASCII literals.
    BulkInsert(Connection& cn, const QString& table, std::initializer_list<const char*> columns,
               Mode mode = Mode::Strict, bool ignoreExisting = false)
        : BulkInsert(cn, table, latin1List(columns), mode, ignoreExisting) {}

    // False when the rows of this table are not written (IfPresent only).
    bool usable() const { return mUsable; }
    // Why the table is skipped.
    const QString& skipReason() const { return mSkipReason; }
    const QString& table() const { return mTable; }
    // True when the table has the column (names compared without regard to case).
    bool hasColumn(const QString& column) const;

    // Adds one row, a cell per given column in their order; written when the batch is full.
    void add(std::initializer_list<Cell> cells);
    // Writes the rows still held.
    void flush();
    // Rows written so far (rows an ignoring insert left out do not count).
    long rowsWritten() const { return mWritten; }

    static constexpr int kBatchRows = 20000;

private:
    static QStringList latin1List(std::initializer_list<const char*> names) {
        QStringList out;
        for (const char* n : names) out << QString::fromLatin1(n);
        return out;
    }
    struct Target {
        QString name;
        QString type;
        int given;   // index among the given cells
    };

    Connection& mCn;
    QString mTable;
    std::vector<Target> mTargets;
    std::vector<QString> mExisting;   // lower-case column names of the table
    std::vector<QByteArray> mArrays;  // one array literal per target, without the braces
    int mGivenCount = 0;
    int mPending = 0;
    long mWritten = 0;
    bool mUsable = true;
    bool mIgnoreExisting = false;
    QString mSkipReason;
};

} // namespace tavrel
