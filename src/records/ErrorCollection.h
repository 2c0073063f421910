#pragma once
#include <QString>
#include <QVariant>
#include <exception>
#include <memory>
#include <vector>

#include "data/DbErrorNumbers.h"
#include "data/RuntimeError.h"

namespace tavrel {

// Error raised by a collection for a key it already holds.
inline constexpr long kDuplicateCollectionKey = 457;

// One validation problem or trapped failure of a record class.
class RecordError {
public:
    const QString& ErrorField() const { return mErrorField; }
    void setErrorField(const QString& field) { mErrorField = field; }
    const QString& ErrorMessage() const { return mErrorMessage; }
    void setErrorMessage(const QString& message) { mErrorMessage = message; }

private:
    QString mErrorField;
    QString mErrorMessage;
};

// An ordered collection of error items: positions count from 1 in order of
// insertion, an item may carry a unique key. Items are shared, so one handed
// to a caller outlives its removal and the collection.
template <class ItemT>
class ErrorCollection {
public:
    using ItemPtr = std::shared_ptr<ItemT>;

    // Appends a new item; a non-empty key must not be held yet (error 457).
    ItemPtr Add(const QString& ErrorField, const QString& ErrorMessage, const QString& sKey = {}) {
        if (!sKey.isEmpty() && keyIndex(sKey) >= 0)
            throw RuntimeError(kDuplicateCollectionKey,
                               QStringLiteral("This key is already associated with an element of this collection"));
        auto item = std::make_shared<ItemT>();
        item->setErrorField(ErrorField);
        item->setErrorMessage(ErrorMessage);
        mItems.push_back(item);
        mKeys.push_back(sKey);
        return item;
    }

    // The item at the 1-based position (error 9 outside 1..count).
    ItemPtr Item(long position) const { return mItems[checkedIndex(position)]; }
    // The item stored under the key (error 5 for an unknown key).
    ItemPtr Item(const QString& key) const { return mItems[checkedKey(key)]; }
    // Text selects by key, anything else by position.
    ItemPtr Item(const QVariant& vntIndexKey) const { return mItems[indexOf(vntIndexKey)]; }

    long count() const { return static_cast<long>(mItems.size()); }

    void Remove(long position) { erase(checkedIndex(position)); }
    void Remove(const QString& key) { erase(checkedKey(key)); }
    void Remove(const QVariant& vntIndexKey) { erase(indexOf(vntIndexKey)); }

    // The items in collection order, for a range-for loop.
    const std::vector<ItemPtr>& NewEnum() const { return mItems; }
    auto begin() const { return mItems.begin(); }
    auto end() const { return mItems.end(); }

private:
    long keyIndex(const QString& key) const {
        for (std::size_t i = 0; i < mKeys.size(); ++i)
            if (!mKeys[i].isEmpty() && mKeys[i].compare(key, Qt::CaseInsensitive) == 0) return static_cast<long>(i);
        return -1;
    }
    std::size_t checkedIndex(long position) const {
        if (position < 1 || position > count()) raiseError(err::SubscriptOutOfRange);
        return static_cast<std::size_t>(position - 1);
    }
    std::size_t checkedKey(const QString& key) const {
        const long i = keyIndex(key);
        if (i < 0) raiseError(err::InvalidProcedureCall);
        return static_cast<std::size_t>(i);
    }
    std::size_t indexOf(const QVariant& vntIndexKey) const {
        if (vntIndexKey.typeId() == QMetaType::QString) return checkedKey(vntIndexKey.toString());
        bool ok = false;
        const double position = vntIndexKey.toDouble(&ok);
        if (!ok) raiseError(err::TypeMismatch);
        return checkedIndex(static_cast<long>(position));
    }
    void erase(std::size_t index) {
        mItems.erase(mItems.begin() + static_cast<std::ptrdiff_t>(index));
        mKeys.erase(mKeys.begin() + static_cast<std::ptrdiff_t>(index));
    }

    std::vector<ItemPtr> mItems;
    std::vector<QString> mKeys;
};

// The message of a trapped unexpected error: what the user should write
// down, ending in "Occured In: <module> - <procedure>".
QString CriticalErrorEntryText(long number, const QString& description, const QString& module,
                               const QString& procedure);

// The error field of a trapped unexpected error.
inline const QString kCriticalErrorField = QStringLiteral("CriticalError");

// Writes the error to the critical-error log under the module title; never raises.
void LogRecordCriticalError(long number, const QString& description, const QString& module,
                            const QString& procedure);

// Adds the critical-error entry to the collection, then logs the error. A
// failure that passes with time is thrown on instead, so that the screen tells
// it as every screen does and the operation stops where it is.
template <class Collection>
void AddCriticalError(Collection& errors, long number, const QString& description, const QString& module,
                      const QString& procedure) {
    if (dberr::isPassing(number)) {
        // The failure under way goes on as it came: its SQLSTATE says what the user hears.
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const RuntimeError& e) {
                if (e.number() == number) throw;
            } catch (...) {
            }
        }
        throw RuntimeError(number, description, module);
    }
    errors.Add(kCriticalErrorField, CriticalErrorEntryText(number, description, module, procedure));
    LogRecordCriticalError(number, description, module, procedure);
}

} // namespace tavrel
