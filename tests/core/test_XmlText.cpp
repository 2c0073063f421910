/*
 * Runs one table of strings through the XML text helpers. Each row gives the index of the first
 * character XML 1.0 cannot hold, or -1, and the text left once such characters are dropped. The
 * row is then written with WriteXmlText and parsed again, so the result is checked on real XML as
 * well.
 */
#include "core/XmlText.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

TEST(XmlText, DropsWhatXmlCannotCarryAndKeepsLineBreaksThroughAReader) {
    // Half of a surrogate pair must go, while the emoji row, a full pair, must survive.
    const QChar lone = QChar(0xD800);
    const struct {
        QString text;
        qsizetype firstBad;
        QString carried;
    } cases[] = {
        {QStringLiteral("Tab\tLine\nReturn\r\nEnd"), -1, QStringLiteral("Tab\tLine\nReturn\r\nEnd")},
        {QStringLiteral("Tab\vVert"), 3, QStringLiteral("TabVert")},
        {QStringLiteral("a\x01" "b\x1f" "c"), 1, QStringLiteral("abc")},
        {QStringLiteral("x") + lone + QStringLiteral("y"), 1, QStringLiteral("xy")},
        {QStringLiteral("z") + QChar(0xFFFE), 1, QStringLiteral("z")},
        {QString::fromUcs4(U"\U0001F476 baby"), -1, QString::fromUcs4(U"\U0001F476 baby")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FirstNonXmlCharacter(c.text), c.firstBad);
        EXPECT_EQ(XmlCarriableText(c.text), c.carried);

        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.writeStartElement(QStringLiteral("v"));
        WriteXmlText(writer, c.text);
        writer.writeEndElement();
        ASSERT_FALSE(writer.hasError());
        QXmlStreamReader reader(bytes);
        reader.readNextStartElement();
        // A parser turns a raw carriage return into a line feed, so the return comes back only if
        // it was written as a character reference.
        EXPECT_EQ(reader.readElementText(), c.carried) << bytes.toStdString();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    }
}

} // namespace
