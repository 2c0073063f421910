#include "core/StringBuilder.h"

#include "data/RuntimeError.h"

#include <algorithm>
#include <limits>

namespace tavrel {

namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// Byte count of a character count; error 6 when it does not fit in 32 bits.
std::int32_t bytesOf(std::int64_t chars) {
    const std::int64_t bytes = chars * 2;
    if (bytes > kMaxCount || bytes < -kMaxCount - 1) raiseError(err::Overflow);
    return static_cast<std::int32_t>(bytes);
}

std::int32_t checkedSum(std::int64_t a, std::int64_t b) {
    const std::int64_t sum = a + b;
    if (sum > kMaxCount || sum < -kMaxCount - 1) raiseError(err::Overflow);
    return static_cast<std::int32_t>(sum);
}

} // namespace

void StringBuilder::setChunkSize(std::int32_t iChunkSize) {
    // A chunk of no room would leave growth unable to make any.
    if (iChunkSize <= 0) raiseError(err::InvalidProcedureCall);
    mChunkSize = bytesOf(iChunkSize);
}

QString StringBuilder::ToString() const {
    if (mUsedLength < 1) return {};
    // A fresh copy, so the buffer itself is never shared and appends stay in place.
    return QString(mBuffer.constData(), Length());
}

char16_t* StringBuilder::at(std::int32_t byteOffset) {
    return reinterpret_cast<char16_t*>(mBuffer.data()) + byteOffset / 2;
}

std::int32_t StringBuilder::growFor(qsizetype addChars) {
    const std::int32_t newUsed = checkedSum(mUsedLength, bytesOf(addChars));
    if (newUsed > mCapacity) {
        const std::int64_t shortfall = std::int64_t(newUsed) - mCapacity;
        const std::int64_t chunks = (shortfall + mChunkSize - 1) / mChunkSize;
        const std::int32_t newCapacity = checkedSum(mCapacity, chunks * mChunkSize);
        mBuffer.resize(newCapacity / 2, u' ');
        mCapacity = newCapacity;
    }
    return newUsed;
}

void StringBuilder::Append(const QString& sThis) {
    if (sThis.isEmpty()) return;
    const std::int32_t newUsed = growFor(sThis.size());
    std::copy_n(sThis.utf16(), sThis.size(), at(mUsedLength));
    mUsedLength = newUsed;
}

void StringBuilder::AppendLine(const QString& sThis) {
    // One growth for text and line end, so an overflow leaves nothing half added.
    static constexpr char16_t kCrLf[] = {u'\r', u'\n'};
    const std::int32_t newUsed = growFor(sThis.size() + 2);
    char16_t* end = std::copy_n(sThis.utf16(), sThis.size(), at(mUsedLength));
    std::copy_n(kCrLf, 2, end);
    mUsedLength = newUsed;
}

// A negative index or count is refused as out of range, like one past the end.
void StringBuilder::Insert(std::int32_t iIndex, const QString& sThis) {
    const std::int32_t indexBytes = bytesOf(iIndex);
    if (iIndex < 0 || indexBytes > mUsedLength) raiseError(err::SubscriptOutOfRange);
    if (sThis.isEmpty()) return;

    const std::int32_t newUsed = growFor(sThis.size());
    char16_t* insertAt = at(indexBytes);
    char16_t* oldEnd = at(mUsedLength);
    std::copy_backward(insertAt, oldEnd, oldEnd + sThis.size());
    std::copy_n(sThis.utf16(), sThis.size(), insertAt);
    mUsedLength = newUsed;
}

void StringBuilder::Remove(std::int32_t iIndex, std::int32_t lLen) {
    const std::int32_t indexBytes = bytesOf(iIndex);
    if (iIndex < 0 || indexBytes > mUsedLength) raiseError(err::SubscriptOutOfRange);
    const std::int32_t endBytes = bytesOf(checkedSum(iIndex, lLen));
    if (lLen < 0 || endBytes > mUsedLength) raiseError(err::SubscriptOutOfRange);
    if (lLen == 0) return;

    std::copy(at(endBytes), at(mUsedLength), at(indexBytes));
    mUsedLength -= endBytes - indexBytes;
}

std::int32_t StringBuilder::find(const QString& sToFind, std::int32_t lStartIndex,
                                 std::int32_t compare) const {
    if (compare != 0 && compare != 1) raiseError(err::InvalidProcedureCall);
    const Qt::CaseSensitivity cs = compare == 1 ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Only the built text is searched: a match never reaches into the spare room.
    const QStringView text(mBuffer.constData(), Length());
    const qsizetype from = lStartIndex >= 1 ? qsizetype(lStartIndex) - 1 : 0;
    if (from >= text.size()) return 0;
    const qsizetype pos = text.indexOf(QStringView(sToFind), from, cs);
    return pos < 0 ? 0 : static_cast<std::int32_t>(pos + 1);
}

void StringBuilder::HeapMinimize() {
    if (mCapacity - mUsedLength <= mChunkSize) return;
    std::int32_t newCapacity = mCapacity;
    while (newCapacity - mUsedLength > mChunkSize) newCapacity -= mChunkSize;
    mBuffer.resize(newCapacity / 2);
    mBuffer.squeeze();
    mCapacity = newCapacity;
}

} // namespace tavrel
