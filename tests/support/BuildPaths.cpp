/*
 * Forms each path at compile time by joining a folder macro and a literal suffix inside
 * QStringLiteral, so the macros must expand to string literals; nothing here checks that a folder
 * exists.
 */
#include "support/BuildPaths.h"

#include "TestPaths.h"

namespace tavrel::test {

QString reportsDir() { return QStringLiteral(TAVREL_TEST_SOURCE_DIR "/src/reports"); }
QString mergeReportDir() { return QStringLiteral(TAVREL_TEST_SOURCE_DIR "/src/merge"); }
QString outboundReportDir() { return QStringLiteral(TAVREL_TEST_SOURCE_DIR "/src/outbound"); }
QString scriptsDir() { return QStringLiteral(TAVREL_TEST_SOURCE_DIR "/scripts"); }
QString stepsDir() { return QStringLiteral(TAVREL_TEST_SOURCE_DIR "/schema"); }
QString sourcesDir() { return QStringLiteral(TAVREL_TEST_SOURCE_DIR "/src"); }
QString releasedStepsDir() { return QStringLiteral(TAVREL_TEST_SOURCE_DIR "/tests/data/released-steps"); }
QString docsDir() { return QStringLiteral(TAVREL_TEST_SOURCE_DIR "/docs"); }
// The program folder and the admin tool have macros of their own, independent of the source
// folder.
QString programDir() { return QStringLiteral(TAVREL_TEST_PROGRAM_DIR); }
QString adminTool() { return QStringLiteral(TAVREL_TEST_ADMIN_TOOL); }

} // namespace tavrel::test
