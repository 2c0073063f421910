#pragma once
#include <QString>
#include <cstdint>

namespace tavrel {

// A growing text buffer: pieces are copied into spare room that grows in whole
// chunks, so building a long text never copies the whole text per piece.
// Counts are kept in bytes (2 per character); the members speak in characters.
class StringBuilder {
public:
    // Returns the length of the built text in characters.
    std::int32_t Length() const { return mUsedLength / 2; }
    // Returns the allocated room in characters.
    std::int32_t Capacity() const { return mCapacity / 2; }
    // Returns how many characters the buffer grows by.
    std::int32_t ChunkSize() const { return mChunkSize / 2; }
    // Sets how many characters the buffer grows by; must be at least 1.
    void setChunkSize(std::int32_t iChunkSize);

    // Returns a copy of the built text.
    QString ToString() const;

    // Adds the text at the end.
    void Append(const QString& sThis);
    // Adds the text and CR LF at the end.
    void AppendLine(const QString& sThis);
    // Puts the text before the character at the 0-based index.
    void Insert(std::int32_t iIndex, const QString& sThis);
    // Removes lLen characters from the 0-based index on.
    void Remove(std::int32_t iIndex, std::int32_t lLen);
    // Returns the 1-based position of the first occurrence of the text in the
    // built text at or after lStartIndex, or 0; compare 0 is exact, 1 ignores case.
    std::int32_t find(const QString& sToFind, std::int32_t lStartIndex = 1,
                      std::int32_t compare = 0) const;
    // Gives back whole chunks of spare room, keeping at most one chunk.
    void HeapMinimize();

private:
    // Makes room for addChars more characters; returns the new used length in bytes.
    std::int32_t growFor(qsizetype addChars);
    char16_t* at(std::int32_t byteOffset);

    QString mBuffer;                   // mCapacity / 2 characters; spare room after the text
    std::int32_t mChunkSize = 16384;   // bytes
    std::int32_t mUsedLength = 0;      // bytes
    std::int32_t mCapacity = 0;        // bytes
};

} // namespace tavrel
