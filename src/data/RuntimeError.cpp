/*
 * Builds the program's run-time errors and converts other exceptions into them, so that a handler
 * can branch on a number whatever was thrown. raiseError and CurrentRuntimeError take standard
 * texts from standardDescription, which searches a constant table by number.
 */
#include "data/RuntimeError.h"

#include <new>

namespace tavrel {

// mWhat uses mDescription because the parameter has been moved from by then; this relies on
// mDescription being declared before mWhat. A type mismatch reads "Error 13: Type mismatch".
RuntimeError::RuntimeError(long number, QString description, QString source, QString sqlState)
    : mNumber(number), mDescription(std::move(description)), mSource(std::move(source)),
      mSqlState(std::move(sqlState)),
      mWhat(QStringLiteral("Error %1: %2").arg(number).arg(mDescription).toStdString()) {}

namespace {
struct StandardError { long number; const char* description; };
constexpr StandardError kStandardErrors[] = {
    {err::InvalidProcedureCall, "Invalid procedure call or argument"},
    {err::OutOfMemory, "Out of memory"},
    {err::Internal, "Internal error"},
    {err::Overflow, "Overflow"},
    {err::SubscriptOutOfRange, "Subscript out of range"},
    {err::TypeMismatch, "Type mismatch"},
    {err::ObjectVariableNotSet, "Object variable or With block variable not set"},
    {err::ObjectRequired, "Object required"},
    {err::InvalidUseOfNull, "Invalid use of Null"},
    {err::ArgumentsWrongType, "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another."},
    {err::OperationNotAllowed, "Operation is not allowed in this context."},
    {err::BofOrEof, "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record."},
    {err::ItemNotFound, "Item cannot be found in the collection corresponding to the requested name or ordinal."},
    {err::ObjectClosed, "Operation is not allowed when the object is closed."},
    {err::ObjectOpen, "Operation is not allowed when the object is open."},
};
}

QString standardDescription(long number) {
    for (const auto& e : kStandardErrors)
        if (e.number == number) return QString::fromLatin1(e.description);
    // A number not in the table still gets a text, never an empty one.
    return QStringLiteral("Application-defined or object-defined error");
}

RuntimeError CurrentRuntimeError(const QString& source) {
    try {
        // Rethrows the exception in hand so the clauses below can sort it by type; with none in
        // hand, std::terminate is called. RuntimeError and bad_alloc must come before
        // std::exception, their base, which would otherwise take them.
        throw;
    } catch (const RuntimeError& e) {
        // Keeps its own source and SQLSTATE; the source argument is not used here.
        return e;
    } catch (const std::bad_alloc&) {
        return RuntimeError(err::OutOfMemory, standardDescription(err::OutOfMemory), source);
    } catch (const std::exception& e) {
        return RuntimeError(err::Internal, QString::fromLocal8Bit(e.what()), source);
    } catch (...) {
        return RuntimeError(err::Internal, standardDescription(err::Internal), source);
    }
}

void raiseError(long number, const QString& source) {
    throw RuntimeError(number, standardDescription(number), source);
}

} // namespace tavrel
