/*
 * Checks how the labels element of a report definition is parsed, which values it defaults, which
 * sheets it refuses, and that a definition written back to XML and parsed again keeps its layout.
 * The accepted sheet is the base; the refused ones mostly change a single property of such a
 * sheet.
 */
#include "data/RuntimeError.h"
#include "host/reports/ReportDefinition.h"
#include "reports/ReportDesignerFile.h"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

QByteArray labelsReport(const char* labels) {
    return QByteArrayLiteral("<report><query>select 1 as A</query><columns><column field=\"A\"/></columns>") + labels +
           QByteArrayLiteral("</report>");
}

TEST(ReportLabels, TheLayoutIsReadCheckedAndWrittenBack) {
    const ReportDefinition def = ReportDefinition::parse(
        labelsReport("<labels columns=\"3\" rows=\"10\" width=\"2.625\" height=\"1\" top=\"0.5\" left=\"0.1875\" "
                     "horizontalPitch=\"2.75\" paper=\"letter\"/>"),
        QStringLiteral("sheet"));
    ASSERT_TRUE(def.labels.has_value());
    EXPECT_EQ(def.labels->labelsPerPage(), 30);
    // No verticalPitch is given, so it takes the height of 1. The sizes used here are exact in
    // binary, which is why plain equality works on them.
    EXPECT_EQ(def.labels->verticalPitch, 1) << "the pitch defaults to the label's size";

    // The designer's save keeps the sheet.
    const ReportDefinition again = ReportDefinition::parse(reportDefinitionXml(def), QStringLiteral("saved"));
    ASSERT_TRUE(again.labels.has_value());
    EXPECT_EQ(again.labels->columns, 3);
    EXPECT_EQ(again.labels->horizontalPitch, 2.75);
    EXPECT_EQ(again.labels->leftMargin, 0.1875);

    // A count must be a whole number above 0 and must be present, and a pitch of 1.5 under a width
    // of 2 would overlap the labels. Four columns of 2.625 need 10.5 inches, more than the 8.5 of
    // a letter sheet, while three need 7.875.
    const char* refused[] = {
        "<labels columns=\"0\" rows=\"10\" width=\"2\" height=\"1\"/>",
        "<labels columns=\"2.5\" rows=\"10\" width=\"2\" height=\"1\"/>",
        "<labels rows=\"10\" width=\"2\" height=\"1\"/>",
        "<labels columns=\"3\" rows=\"10\" width=\"2\" height=\"1\" horizontalPitch=\"1.5\"/>",
        // 0.5 + 10 rows of 1.1 inch runs past the 11 inches of the sheet.
        "<labels columns=\"3\" rows=\"10\" width=\"2.625\" height=\"1\" top=\"0.5\" verticalPitch=\"1.1\"/>",
        "<labels columns=\"4\" rows=\"10\" width=\"2.625\" height=\"1\"/>",
        "<labels columns=\"3\" rows=\"10\" width=\"2.625\" height=\"1\" paper=\"tabloid\"/>",
    };
    for (const char* labels : refused)
        EXPECT_THROW(ReportDefinition::parse(labelsReport(labels), QStringLiteral("sheet")), RuntimeError) << labels;
}

} // namespace
