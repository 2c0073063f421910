#pragma once
#include <QString>

namespace tavrel::test {

// Where this build's sources and programs lie. Only BuildPaths.cpp holds the
// folders themselves, so that a clone in another folder compiles every other
// test file as this one does and the compiler cache serves it.
QString reportsDir();         // src/reports: the shipped report definitions
QString mergeReportDir();     // src/merge
QString outboundReportDir();  // src/outbound
QString scriptsDir();         // scripts
QString stepsDir();           // schema: the step files
QString sourcesDir();         // src: the program's sources
QString releasedStepsDir();   // tests/data/released-steps: step files as earlier builds of main held them
QString docsDir();            // docs
QString programDir();         // the program's build folder
QString adminTool();          // the tavrel-admin program

} // namespace tavrel::test
