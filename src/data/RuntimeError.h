#pragma once
#include <QString>
#include <exception>
#include <string>

namespace tavrel {

// The one run-time error of the program: a number the callers branch on and a
// description users see. Database errors carry the numbers of DbErrorNumbers.h.
class RuntimeError : public std::exception {
public:
    RuntimeError(long number, QString description, QString source = {}, QString sqlState = {});

    long number() const { return mNumber; }
    const QString& description() const { return mDescription; }
    const QString& source() const { return mSource; }
    // PostgreSQL's SQLSTATE when the error came from the server, else empty.
    const QString& sqlState() const { return mSqlState; }
    // The statement broke a unique key: another row already holds the value.
    bool isUniqueViolation() const { return mSqlState == QLatin1String("23505"); }
    const char* what() const noexcept override { return mWhat.c_str(); }

private:
    long mNumber;
    QString mDescription;
    QString mSource;
    QString mSqlState;
    std::string mWhat;
};

// The run-time error numbers the program raises itself.
namespace err {
constexpr long Overflow = 6;
constexpr long SubscriptOutOfRange = 9;
constexpr long TypeMismatch = 13;
constexpr long InvalidProcedureCall = 5;
constexpr long ObjectRequired = 424;
constexpr long InvalidUseOfNull = 94;
constexpr long ObjectVariableNotSet = 91;
constexpr long BofOrEof = 3021;
constexpr long ItemNotFound = 3265;
constexpr long ObjectClosed = 3704;
constexpr long ObjectOpen = 3705;
constexpr long OperationNotAllowed = 3219;
constexpr long ArgumentsWrongType = 3001;
constexpr long OutOfMemory = 7;
constexpr long Internal = 51;
}

// Raises the standard run-time errors with their usual descriptions.
[[noreturn]] void raiseError(long number, const QString& source = {});
QString standardDescription(long number);

// The exception being handled, as a run-time error: a RuntimeError as it is,
// running out of memory as error 7, anything else as internal error 51. Call
// only inside a catch block.
RuntimeError CurrentRuntimeError(const QString& source = {});

} // namespace tavrel
