// Placing the source's stays among the target's own: folding, stretching,
// copying, and completing the department stays afterwards. Every layout is
// in March 2010; a moment "2 10:00" is 03/02/10 10:00.
#include "MergeFixture.h"

#include "merge/modMergeStays.h"

namespace tavrel::test {
namespace {

// A department stay as a test writes it down. Both moments use the "D HH:MM[:SS]" form that at()
// reads, and dept goes into DepartmentID as it stands.
struct Dept {
    const char* dept;   // N: NICU, S: STEP, X: no department row of the site
    const char* from;
    const char* to;   // nullptr: open
};

// One service stay. give() turns it into an admit row, a discharge row if it has an end, and one
// row for each department stay. The department stays may reach beyond the service stay, and some
// layouts depend on that.
struct Stay {
    const char* from;
    const char* to;   // nullptr: open
    std::vector<Dept> depts;
};

// One row of the placement table: what both patients have before the step, and what the report and
// the target must show after it. The rows are filled by position, so the order of the fields is
// fixed by kLayouts.
struct Layout {
    const char* name;
    std::vector<Stay> source, target;
    // The lines between the pre-merge and the post-merge listings.
    std::vector<QString> lines;
    // The target's stays and department stays afterwards.
    const char* stays;
    // Both texts list the entries in order of their start, joined by semicolons, in the form the
    // SQL of targetStays() and targetDepts() produces. "2 10:00-" is an open stay, and a
    // department stay has its ID in front, as in "N 2 10:00-3 10:00".
    const char* depts;
};

// Pads the day to two digits and keeps the time as written: "5 10:30:45" becomes "2010-03-05
// 10:30:45". dateOf() and timeOf() cut this text at fixed positions, so the date part must stay
// ten characters long.
QString at(const char* moment) {
    // "D HH:MM[:SS]" of March 2010.
    const QString text = QString::fromLatin1(moment);
    const int blank = text.indexOf(u' ');
    return QStringLiteral("2010-03-%1 %2").arg(text.left(blank).toInt(), 2, 10, QChar(u'0')).arg(text.mid(blank + 1));
}

// Gives a piece of SQL, with its own quotes: "2 10:00" becomes '2010-03-02'. An open end becomes
// the bare word null, which is why the insert statements put no quotes around these places.
QString dateOf(const char* moment) {
    return moment ? u'\'' + at(moment).left(10) + u'\'' : QStringLiteral("null");
}

// The tables keep date and time in separate columns, and a time stands on the day 1899-12-30. The
// text from position 11 on is the time, so "2 10:00" becomes '1899-12-30 10:00'.
QString timeOf(const char* moment) {
    return moment ? QStringLiteral("'1899-12-30 ") + at(moment).mid(11) + u'\'' : QStringLiteral("null");
}

QString line(const char* message) {
    return QString::fromUtf8(message);
}

// 03/04/10 10:00 in the general date-time text.
const QString kGeneral4th = QStringLiteral("3/4/2010 10:00:00 AM");

// Each row gives name, source stays, target stays, report lines, stays and department stays
// afterwards. Other tests pick rows too: one by the name prefix "rule 4", one by "rule 6: a target
// stay inside", and one takes the first row by its index. Renaming or reordering rows can
// therefore change or empty those tests, and a second row with such a prefix would be laid out on
// top of the first. The table must also stay below kGeneral4th, which one of its rows reads while
// it is being built.
const Layout kLayouts[] = {
    {"a target stay strictly containing the source stay takes it",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"1 08:00", "7 10:00", {{"N", "1 08:00", "7 10:00"}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/02/10 "
           "10:00 to 03/06/10 10:00")},
     "1 08:00-7 10:00",
     "N 1 08:00-7 10:00"},
    {"rule 1: the same four columns fold",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/02/10 "
           "10:00 to 03/06/10 10:00")},
     "2 10:00-6 10:00",
     "N 2 10:00-6 10:00"},
    {"rule 2: the same admit and a later end is no containment but folds",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"2 10:00", "7 10:00", {{"N", "2 10:00", "7 10:00"}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/02/10 "
           "10:00 to 03/06/10 10:00")},
     "2 10:00-7 10:00",
     "N 2 10:00-7 10:00"},
    {"rule 2: an open target stay with the same admit folds",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"2 10:00", nullptr, {{"N", "2 10:00", nullptr}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/02/10 "
           "10:00 to 03/06/10 10:00")},
     "2 10:00-",
     "N 2 10:00-"},
    {"rule 3: the same admit and an earlier end stretches the end; the end adjustment lengthens the department stay",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"2 10:00", "4 10:00", {{"N", "2 10:00", "4 10:00"}}}},
     {line("Target discharge date change to match source discharge date 03/02/10 10:00 to 03/06/10 10:00"),
      line("Target dept stay end date changed to match target discharge date 03/02/10 10:00 to 03/06/10 10:00")},
     "2 10:00-6 10:00",
     "N 2 10:00-6 10:00"},
    {"rule 3 with three source department stays after the target's: start, unchanged, end",
     {{"2 10:00", "6 10:00", {{"S", "3 10:00", "4 12:00"}, {"N", "4 12:00", "5 10:00"}, {"X", "5 10:00", "6 10:00"}}}},
     {{"2 10:00", "4 10:00", {{"N", "2 10:00", "4 10:00"}}}},
     {line("Target discharge date change to match source discharge date 03/02/10 10:00 to 03/06/10 10:00"),
      QStringLiteral("Source department stay copied to target patient STEP ") + kGeneral4th +
          QStringLiteral(" to 03/04/10 12:00"),
      line("Source department stay copied to target patient NICU 03/04/10 12:00 to 03/05/10 10:00"),
      line("Source department stay copied to target patient  03/05/10 10:00 to 03/06/10 10:00")},
     "2 10:00-6 10:00",
     "N 2 10:00-4 10:00;S 4 10:00-4 12:00;N 4 12:00-5 10:00;X 5 10:00-6 10:00"},
    {"rule 3: a following target admit at 10:30:45 ends the stay at 10:29; rule 5 then finds its start unchanged",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"2 10:00", "4 10:00", {{"N", "2 10:00", "4 10:00"}}},
      {"5 10:30:45", "8 10:00", {{"N", "5 10:30:45", "8 10:00"}}}},
     {line(
          "Target discharge date changed to be within one minute of subsequent admit 03/02/10 10:00 to 03/05/10 10:29"),
      line("Target dept stay end date changed to match target end date NICU 03/02/10 10:00 to 03/05/10 10:29")},
     "2 10:00-5 10:29;5 10:30:45-8 10:00",
     "N 2 10:00-5 10:29;N 5 10:30:45-8 10:00"},
    {"rule 3: a following target admit at 00:00:30 ends the stay at 23:59 the day before",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"2 10:00", "4 10:00", {{"N", "2 10:00", "4 10:00"}}},
      {"5 00:00:30", "8 10:00", {{"N", "5 00:00:30", "8 10:00"}}}},
     {line(
          "Target discharge date changed to be within one minute of subsequent admit 03/02/10 10:00 to 03/04/10 23:59"),
      line("Target dept stay end date changed to match target end date NICU 03/02/10 10:00 to 03/04/10 23:59")},
     "2 10:00-4 23:59;5 00:00:30-8 10:00",
     "N 2 10:00-4 23:59;N 5 00:00:30-8 10:00"},
    {"rule 4: a later admit and the same end stretches the start; three source department stays fill it",
     {{"2 10:00", "6 10:00", {{"X", "2 10:00", "2 14:00"}, {"S", "2 14:00", "2 20:00"}, {"N", "2 20:00", "6 10:00"}}}},
     {{"3 10:00", "6 10:00", {{"N", "3 10:00", "6 10:00"}}}},
     {line("Target admit date changed to match source admit date 03/02/10 10:00 to 03/06/10 10:00"),
      line("Source department stay copied to target patient  03/02/10 10:00 to 03/02/10 14:00"),
      line("Source department stay copied to target patient STEP 03/02/10 14:00 to 03/02/10 20:00"),
      line("Target dept stay start date changed to match source dept stay start date NICU 03/02/10 20:00 to 03/06/10 "
           "10:00")},
     "2 10:00-6 10:00",
     "X 2 10:00-2 14:00;S 2 14:00-2 20:00;N 2 20:00-6 10:00"},
    {"rule 5: an open target stay starting inside stretches its start; another department fills it up to its start",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"3 10:00", nullptr, {{"S", "3 10:00", nullptr}}}},
     {line("Target admit date changed to match source admit date 03/02/10 10:00 to "),
      line("Source department stay copied to target patient NICU 03/02/10 10:00 to 03/03/10 10:00")},
     "2 10:00-",
     "N 2 10:00-3 10:00;S 3 10:00-"},
    {"rule 6: a target stay inside the source stay stretches at both ends",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"3 10:00", "5 10:00", {{"N", "3 10:00", "5 10:00"}}}},
     {line("Target admit date changed to match source admit date 03/02/10 10:00 to 03/05/10 10:00"),
      line("Target discharge date change to match source discharge date 03/02/10 10:00 to 03/06/10 10:00"),
      line("Target dept stay start date extended to match target admit date NICU 03/02/10 10:00 to 03/05/10 10:00"),
      line("Target dept stay end date changed to match target discharge date 03/02/10 10:00 to 03/06/10 10:00")},
     "2 10:00-6 10:00",
     "N 2 10:00-6 10:00"},
    {"rule 8 ends an earlier stay before a later one, which rule 6 stretches from its unchanged start",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"1 08:00", "2 23:59:20", {{"N", "1 08:00", "2 23:59:20"}}},
      {"4 10:00", "5 10:00", {{"N", "4 10:00", "5 10:00"}}}},
     {line(
          "Target discharge date changed to be within one minute of subsequent admit 03/01/10 08:00 to 03/04/10 09:59"),
      line("Target discharge date change to match source discharge date 03/04/10 10:00 to 03/06/10 10:00"),
      line("Target dept stay end date changed to match target end date NICU 03/01/10 08:00 to 03/04/10 09:59"),
      line("Target dept stay end date changed to match target discharge date 03/04/10 10:00 to 03/06/10 10:00")},
     "1 08:00-4 09:59;4 10:00-6 10:00",
     "N 1 08:00-4 09:59;N 4 10:00-6 10:00"},
    {"rule 7: an earlier admit and the same end folds",
     {{"3 10:00", "6 10:00", {{"N", "3 10:00", "6 10:00"}}}},
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/03/10 "
           "10:00 to 03/06/10 10:00")},
     "2 10:00-6 10:00",
     "N 2 10:00-6 10:00"},
    {"rule 8: an earlier admit and an end inside stretches the end; another department is moved after it",
     {{"3 10:00", "6 10:00", {{"S", "3 10:00", "6 10:00"}}}},
     {{"2 10:00", "4 10:00", {{"N", "2 10:00", "4 10:00"}}}},
     {line("Target discharge date change to match source discharge date 03/02/10 10:00 to 03/06/10 10:00"),
      line("Source department stay copied to target patient STEP 03/04/10 10:00 to 03/06/10 10:00")},
     "2 10:00-6 10:00",
     "N 2 10:00-4 10:00;S 4 10:00-6 10:00"},
    {"a source stay that meets no target stay is copied",
     {{"2 10:00", "3 10:00", {{"N", "2 10:00", "3 10:00"}}}},
     {{"5 10:00", "6 10:00", {{"N", "5 10:00", "6 10:00"}}}},
     {line("Source department stay copied to target patient NICU 03/02/10 10:00 to 03/03/10 10:00"),
      line("Source service stay copied to target patient 03/02/10 10:00 to 03/03/10 10:00")},
     "2 10:00-3 10:00;5 10:00-6 10:00",
     "N 2 10:00-3 10:00;N 5 10:00-6 10:00"},
    {"a source stay that only touches a target stay is copied, not lost",
     {{"2 10:00", "4 10:00", {{"N", "2 10:00", "4 10:00"}}}},
     {{"4 10:00", "6 10:00", {{"N", "4 10:00", "6 10:00"}}}},
     {line("Source department stay copied to target patient NICU 03/02/10 10:00 to 03/04/10 10:00"),
      line("Source service stay copied to target patient 03/02/10 10:00 to 03/04/10 10:00")},
     "2 10:00-4 10:00;4 10:00-6 10:00",
     "N 2 10:00-4 10:00;N 4 10:00-6 10:00"},
    {"a folded stay whose target stay has no department stay inside gets the source's copied",
     {{"3 10:00", "4 10:00", {{"N", "3 10:00", "4 10:00"}}}},
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "7 10:00"}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/03/10 "
           "10:00 to 03/04/10 10:00"),
      line("Source department stay copied to target patient NICU 03/03/10 10:00 to 03/04/10 10:00")},
     "2 10:00-6 10:00",
     "N 2 10:00-7 10:00;N 3 10:00-4 10:00"},
    {"a department stay starting a second after the admit gets the start adjustment only",
     {{"2 10:00", "6 10:00", {{"N", "2 10:00", "6 10:00"}}}},
     {{"1 08:00", "7 10:00", {{"N", "1 08:00:01", "7 10:00"}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/02/10 "
           "10:00 to 03/06/10 10:00"),
      line("Target dept stay start date changed to match target admit date NICU 03/01/10 08:00 to 03/07/10 10:00")},
     "1 08:00-7 10:00",
     "N 1 08:00-7 10:00"},
    {"an open stay whose first of several department stays is open gets no start adjustment",
     {{"3 10:00", "4 10:00", {{"N", "3 10:00", "4 10:00"}}}},
     {{"2 10:00", nullptr, {{"N", "3 10:00", nullptr}, {"S", "4 10:00", "5 10:00"}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/03/10 "
           "10:00 to 03/04/10 10:00"),
      line("Target dept stay end date changed to match target end date STEP 03/04/10 10:00 to ")},
     "2 10:00-",
     "N 3 10:00-;S 4 10:00-"},
    {"open rule 1: an open target stay with the same admit folds",
     {{"2 10:00", nullptr, {{"N", "2 10:00", nullptr}}}},
     {{"2 10:00", nullptr, {{"N", "2 10:00", nullptr}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/02/10 "
           "10:00 to ")},
     "2 10:00-",
     "N 2 10:00-"},
    {"open rule 2: a closed target stay with the same admit becomes open",
     {{"2 10:00", nullptr, {{"N", "2 10:00", nullptr}}}},
     {{"2 10:00", "4 10:00", {{"N", "2 10:00", "4 10:00"}}}},
     {line("Target discharge date changed to match source discharge date 03/02/10 10:00 to "),
      line("Target dept stay end date changed to match target discharge date 03/02/10 10:00 to ")},
     "2 10:00-",
     "N 2 10:00-"},
    {"open rule 3: a later closed target stay stretches back and becomes open",
     {{"2 10:00", nullptr, {{"N", "2 10:00", nullptr}}}},
     {{"3 10:00", "5 10:00", {{"N", "3 10:00", "5 10:00"}}}},
     {line("Target admit date changed to match source admit date 03/02/10 10:00 to 03/05/10 10:00"),
      line("Target discharge date changed to match source discharge date 03/02/10 10:00 to "),
      line("Target dept stay start date extended to match target admit date NICU 03/02/10 10:00 to 03/05/10 10:00"),
      line("Target dept stay end date changed to match target discharge date 03/02/10 10:00 to ")},
     "2 10:00-",
     "N 2 10:00-"},
    {"open rule 4 then rule 3: the running stay ends before the next, which becomes open",
     {{"3 10:00", nullptr, {{"S", "3 10:00", nullptr}}}},
     {{"2 10:00", "5 10:00", {{"N", "2 10:00", "5 10:00"}}}, {"7 10:00", "8 10:00", {{"N", "7 10:00", "8 10:00"}}}},
     {line(
          "Target discharge date changed to be within one minute of subsequent admit 03/02/10 10:00 to 03/07/10 09:59"),
      line("Target discharge date changed to match source discharge date 03/07/10 10:00 to "),
      line("Target dept stay end date changed to match target end date NICU 03/02/10 10:00 to 03/07/10 09:59"),
      line("Source department stay copied to target patient STEP 03/08/10 10:00 to ")},
     "2 10:00-7 09:59;7 10:00-",
     "N 2 10:00-7 09:59;N 7 10:00-8 10:00;S 8 10:00-"},
    {"open rule 5: an open target stay that began earlier folds",
     {{"3 10:00", nullptr, {{"N", "3 10:00", nullptr}}}},
     {{"2 10:00", nullptr, {{"N", "2 10:00", nullptr}}}},
     {line("Source service stay overlaps target service stay.  Source service stay not copied to target 03/03/10 "
           "10:00 to ")},
     "2 10:00-",
     "N 2 10:00-"},
    {"an open source stay that only touches a target stay's end is copied",
     {{"4 10:00", nullptr, {{"N", "4 10:00", nullptr}}}},
     {{"2 10:00", "4 10:00", {{"N", "2 10:00", "4 10:00"}}}},
     {line("Source department stay copied to target patient NICU 03/04/10 10:00 to "),
      line("Source service stay copied to target patient 03/04/10 10:00 to ")},
     "2 10:00-4 10:00;4 10:00-",
     "N 2 10:00-4 10:00;N 4 10:00-"},
};

// Fixture for the stay step. give() writes the stays of both patients as rows, runStep() runs the
// one step, and workLines(), targetStays() and targetDepts() turn the outcome into short texts to
// compare. The source is patient 101 and the target patient 102.
class MergeStayPlacementTest : public MergeTest {
protected:
    void SetUp() override {
        MergeTest::SetUp();
        RegisterMergeStaySteps();
        // X is left out on purpose. A department stay in X is still moved, but its report line has
        // an empty name, which shows as two blanks in "copied to target patient  03/05/10".
        execute(
            QStringLiteral("insert into Departments (OrgID, DepartmentID, DeptName) values "
                           "('ORG1', 'N', 'NICU'), ('ORG1', 'S', 'STEP')"));
        // Removes the stays the base fixture brings along, so that the target's stays are exactly
        // those a test gives.
        deleteWithTheirRows(QStringLiteral("InfantAdmits"));
    }

    // Writes the stays of one patient. admitID is raised before each use and handed back, so a
    // caller who starts at 10 gets 11, 12 and so on. The stays go in as given, without a check on
    // order or overlap.
    void give(int patient, const std::vector<Stay>& stays, int& admitID) {
        for (const Stay& s : stays) {
            ++admitID;
            execute(QStringLiteral("insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime) "
                                   "values ('ORG1', %1, %2, %3, %4)")
                        .arg(admitID)
                        .arg(patient)
                        .arg(dateOf(s.from), timeOf(s.from)));
            // An open stay has no discharge row at all, rather than one with empty dates. When a
            // merge closes or opens a target stay, the row itself is therefore concerned and not
            // just its columns.
            if (s.to)
                execute(QStringLiteral("insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, "
                                       "DischargeTime) values ('ORG1', %1, %2, %3, %4)")
                            .arg(admitID)
                            .arg(patient)
                            .arg(dateOf(s.to), timeOf(s.to)));
            for (const Dept& d : s.depts)
                execute(QStringLiteral("insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, "
                                       "AdmitID, DepartmentID, DateStarted, TimeStarted, DateEnded, TimeEnded) values "
                                       "('ORG1', %1, %2, %3, '%4', %5, %6, %7, %8)")
                            .arg(++deptStayID)
                            .arg(patient)
                            .arg(admitID)
                            .arg(QLatin1String(d.dept), dateOf(d.from), timeOf(d.from), dateOf(d.to), timeOf(d.to)));
        }
    }

    // The source's stays get IDs from 11 and the target's from 21, and tests refer to 11, 21 and
    // 22 directly. An eleventh source stay would get 21 and run into the first target stay.
    void giveLayout(const Layout& layout) {
        int admitID = 10;
        give(kSource, layout.source, admitID);
        admitID = 20;
        give(kTarget, layout.target, admitID);
    }

    // The lines of the placement work: the step's lines but the listings.
    std::vector<QString> workLines() {
        // Keeps the lines in the order they were written, so a comparison also checks the order of
        // the work, such as the start of a stay being stretched before its end.
        std::vector<QString> work;
        for (const ReportLine& l : lines()) {
            if (!l.heading.startsWith(QLatin1String("SERVICE STAY:")) &&
                !l.heading.startsWith(QLatin1String("DISCHARGE INFO:")))
                continue;
            // The listings before and after the work repeat the stays themselves. Leaving them out
            // keeps the expected lines to what the placement did.
            if (l.message.startsWith(QLatin1String("Pre-merge")) || l.message.startsWith(QLatin1String("Post-merge")))
                continue;
            // The common heading is dropped to keep the table short. Any other heading stays in
            // front of its message, so a "DISCHARGE INFO:  " line can be told apart from a stay
            // line.
            work.push_back(l.heading == QLatin1String("SERVICE STAY:  ") ? l.message : l.heading + l.message);
        }
        return work;
    }

    // "D HH:MM" of a moment, with its seconds when it has any.
    static QString moment(const char* date, const char* time) {
        // Returns an SQL expression over two column names, not a value. FM takes the leading zero
        // from the day alone, so 2010-03-02 10:00 gives "2 10:00" and midnight still shows as
        // "00:00". The coalesce is needed for open stays: a null would make the whole joined entry
        // null, and string_agg would silently skip that stay.
        return QStringLiteral(
                   "coalesce(to_char(dbo.CombineDateTime(%1, %2), case when extract(second from %2) = 0 "
                   "then 'FMDD HH24:MI' else 'FMDD HH24:MI:SS' end), '')")
            .arg(QLatin1String(date), QLatin1String(time));
    }

    // Reads the admit and the discharge of each stay as one row from ListInfantHospitalStays,
    // sorted by the combined moment, so the insertion order of copied stays does not matter. With
    // no stay the aggregate is null and the result an empty text.
    QString targetStays() {
        return scalar(QStringLiteral("select string_agg(%1 || '-' || %2, ';' order by dbo.CombineDateTime(AdmitDate, "
                                     "AdmitTime)) from ListInfantHospitalStays where PatientID = 102")
                          .arg(moment("AdmitDate", "AdmitTime"), moment("DischargeDate", "DischargeTime")))
            .toString();
    }

    // Sorted by start and then by ID, which gives department stays that start at the same moment a
    // fixed order.
    QString targetDepts() {
        return scalar(QStringLiteral("select string_agg(DepartmentID || ' ' || %1 || '-' || %2, ';' order by "
                                     "dbo.CombineDateTime(DateStarted, TimeStarted), InfantDepartmentStayID) "
                                     "from InfantDepartmentStays where PatientID = 102")
                          .arg(moment("DateStarted", "TimeStarted"), moment("DateEnded", "TimeEnded")))
            .toString();
    }

    // Adds up the admits, discharges and department stays left with the source. A finished merge
    // must bring this to 0, whether a stay was folded, copied or used to stretch another.
    long sourceRows() {
        return count(
            QStringLiteral("select (select count(*) from InfantAdmits where PatientID = 101) + "
                           "(select count(*) from InfantDischarges where PatientID = 101) + "
                           "(select count(*) from InfantDepartmentStays where PatientID = 101)"));
    }

    // Raised before use, so the first row gets 101. It belongs to the fixture and is not reset
    // between patients or layouts, which keeps the IDs unique within a test.
    int deptStayID = 100;
};

TEST_F(MergeStayPlacementTest, EveryLayoutIsPlacedByItsRuleAndTheDepartmentStaysCompleted) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        // Each layout starts from empty tables; a stay left from the row before would take part in
        // the placement. The report lines go too, because workLines() reads whatever is there.
        deleteWithTheirRows(QStringLiteral("InfantAdmits"));
        execute(QStringLiteral("delete from MergeReportRecords; delete from DischargeInformation"));
        giveLayout(layout);
        // Runs the stay step alone as a merge, so the moves are carried out and the other steps
        // cannot touch the stays.
        runStep(QStringLiteral("merge"), ProcessMergeInfantServiceStay);
        // The checks in this loop are expectations and not assertions, so that one wrong layout
        // does not hide the rows after it.
        EXPECT_FALSE(ctx.MergeAborted);
        EXPECT_EQ(workLines(), layout.lines);
        // Example of a stretch that meets a neighbour: the source runs from 2 10:00 to 6 10:00,
        // the target from 2 10:00 to 4 10:00, and the next target admit is 5 10:30:45. The end
        // cannot reach 6 10:00, so it stops a minute before the admit, counted in whole minutes:
        // "2 10:00-5 10:29".
        EXPECT_EQ(targetStays(), QString::fromLatin1(layout.stays));
        // Example from the row "open rule 4 then rule 3": the target's second stay starts at 7
        // 10:00 and becomes open, while its department stay N ends at 8 10:00. The source's open
        // stay in S began at 3 10:00, but it is given the rest of the time, so its start moves to
        // the end of N: "S 8 10:00-".
        EXPECT_EQ(targetDepts(), QString::fromLatin1(layout.depts));
        EXPECT_EQ(sourceRows(), 0);
    }
}

// Stretching one target stay directly, with the source stay and the target
// stay standing as the placement leaves them.
TEST_F(MergeStayPlacementTest, StretchingCountsWholeMinutesFromTheNeighbouringStay) {
    // One stretch with one neighbour. The flag chooses the direction, and the neighbour is the
    // stay that may limit it.
    struct Case {
        bool toEnd;              // CheckFutureAdmit, else CheckPriorAdmit
        const char* neighbour;   // the following admit, or the preceding discharge
        const char* stays;
    };
    // Seconds are cut off before the minute is counted. Forward, an admit at 5 10:30:45 counts as
    // 10:30 and gives an end of 10:29; at 5 00:00:30 the end falls on 4 23:59. Backward,
    // discharges at 4 10:15:40 and at 4 10:15:00 both give a start of 10:16, and 4 23:59:20 gives
    // 5 00:00. A neighbour that does not count leaves the stretch at the source's own moment, as
    // with the admit at 4 10:00, which is also the stretched stay's old end.
    const Case cases[] = {
        {true, "5 10:30:45", "2 10:00-5 10:29;5 10:30:45-9 12:00"},
        {true, "5 00:00:30", "2 10:00-4 23:59;5 00:00:30-9 12:00"},
        {true, "5 00:01:00", "2 10:00-5 00:00;5 00:01-9 12:00"},
        // The following admit may lie at the source stay's end, not at the target's.
        {true, "9 10:00", "2 10:00-9 09:59;9 10:00-9 12:00"},
        {true, "4 10:00", "2 10:00-9 10:00;4 10:00-9 12:00"},
        {false, "4 10:15:40", "1 08:00-4 10:15:40;4 10:16-8 10:00"},
        {false, "4 10:15:00", "1 08:00-4 10:15;4 10:16-8 10:00"},
        {false, "4 23:59:20", "1 08:00-4 23:59:20;5 00:00-8 10:00"},
        // A discharge at the source admit does not count.
        {false, "2 10:00", "1 08:00-2 10:00;2 10:00-8 10:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.neighbour);
        deleteWithTheirRows(QStringLiteral("InfantAdmits"));
        int admitID = 10;
        // Forward, target stay 21 ends at 4 10:00 and is drawn towards the source's end at 9
        // 10:00, with stay 22 as the following neighbour. Backward, target stay 22 starts at 6
        // 10:00 and is drawn towards the source's admit at 2 10:00, with stay 21 as the preceding
        // one.
        if (c.toEnd) {
            give(kSource, {{"2 10:00", "9 10:00", {}}}, admitID);
            admitID = 20;
            give(kTarget, {{"2 10:00", "4 10:00", {}}, {c.neighbour, "9 12:00", {}}}, admitID);
        } else {
            give(kSource, {{"2 10:00", "8 10:00", {}}}, admitID);
            admitID = 20;
            give(kTarget, {{"1 08:00", c.neighbour, {}}, {"6 10:00", "8 10:00", {}}}, admitID);
        }
        // The two checks are called directly, without the rules that would choose them. The
        // parameter run is the context here and hides the fixture's function of the same name.
        runStep(QStringLiteral("merge"), [&](MergeContext& run) {
            const QString byAdmit = QStringLiteral("select * from ListInfantHospitalStays where AdmitID = $1");
            // Both checks take their stays from the context, so the two recordsets must be open
            // first: rsWork on the source stay, rsTargetWork on the target stay to be stretched.
            run.Open(run.rsWork, byAdmit, {11});
            // The stay to stretch is the first target stay when going forward and the second when
            // going backward; the other one is the neighbour.
            run.Open(run.rsTargetWork, byAdmit, {c.toEnd ? 21 : 22});
            c.toEnd ? CheckFutureAdmit(run) : CheckPriorAdmit(run);
        });
        EXPECT_FALSE(ctx.MergeAborted);
        EXPECT_EQ(targetStays(), QString::fromLatin1(c.stays));
    }
}

// Source stay 11 differs from the target in each way a column can: other letter case, blanks only,
// another value, and a value where the target has none. Stay 12 brings an AdmitTypeID that the
// target lacks, to show that a second fold no longer fills anything.
TEST_F(MergeStayPlacementTest, AFoldFillsTheTargetsBlanksOnceAndMovesTheDischargeInformation) {
    // Target stay 21 from 03/06/24 09:30 holds both source stays (11 and 12).
    execute(QStringLiteral(
        "insert into InfantAdmits (OrgID, AdmitID, PatientID, AdmitDate, AdmitTime, referredby, DoctorIDAdmit, Weight, "
        "AccountNumber, AdmitTypeID, UpdatedBy) values "
        "('ORG1', 21, 102, '2024-03-06', '1899-12-30 09:30', 'Dr A', 'D1', 1300, null, null, null), "
        "('ORG1', 11, 101, '2024-03-07', '1899-12-30 14:05', 'dr a', '  ', 1200, '123456', null, 'someone'), "
        "('ORG1', 12, 101, '2024-03-08', '1899-12-30 12:00', null, null, null, null, 'T', null)"));
    // Stay 11 has a discharge department and the target has none, so the discharge row is filled
    // as well. Both source stays end before 03/09/24 10:00 and lie strictly within target stay 21.
    execute(QStringLiteral(
        "insert into InfantDischarges (OrgID, AdmitID, PatientID, DischargeDate, DischargeTime, DischargedToDeptID) "
        "values ('ORG1', 21, 102, '2024-03-09', '1899-12-30 10:00', null), "
        "('ORG1', 11, 101, '2024-03-08', '1899-12-30 10:00', 'N'), "
        "('ORG1', 12, 101, '2024-03-08', '1899-12-30 20:00', null)"));
    // The target's department stay 101 covers its whole service stay, so nothing has to be
    // completed after the folds and no department line is expected.
    execute(QStringLiteral(
        "insert into InfantDepartmentStays (OrgID, InfantDepartmentStayID, PatientID, AdmitID, DepartmentID, "
        "DateStarted, TimeStarted, DateEnded, TimeEnded) values "
        "('ORG1', 101, 102, 21, 'N', '2024-03-06', '1899-12-30 09:30', '2024-03-09', '1899-12-30 10:00'), "
        "('ORG1', 102, 101, 11, 'N', '2024-03-07', '1899-12-30 14:05', '2024-03-08', '1899-12-30 10:00'), "
        "('ORG1', 103, 101, 12, 'N', '2024-03-08', '1899-12-30 12:00', '2024-03-08', '1899-12-30 20:00')"));
    execute(QStringLiteral("insert into DischargeInformation (OrgID, PatientID, AdmitID) values ('ORG1', 101, 11)"));

    // Both kinds of run must report the same lines in the same order; just the verb differs, "will
    // be" for a report and "was" for a merge.
    const auto expected = [](const QString& verb) {
        // A difference in letter case is reported like any other, and two blanks are reported as
        // blank. A filled target value wins, 1300 over 1200, and an empty one takes the source's,
        // as with account number 123456. UpdatedBy differs too but has no line.
        return std::vector<QString>{
            QStringLiteral("Source service stay overlaps target service stay.  Source service stay not copied to "
                           "target 03/07/24 14:05 to 03/08/24 10:00"),
            QStringLiteral("referredby is dr a in source infant admit 03/07/24 14:05, but is Dr A in target infant "
                           "admit 03/06/24 09:30.  Value in target ") +
                verb + QStringLiteral(" used in merge."),
            QStringLiteral("DoctorIDAdmit is blank in source infant admit 03/07/24 14:05, but is D1 in target infant "
                           "admit 03/06/24 09:30.  Value in target ") +
                verb + QStringLiteral(" used in merge."),
            QStringLiteral("Weight is 1200 in source infant admit 03/07/24 14:05, but is 1300 in target infant admit "
                           "03/06/24 09:30.  Value in target ") +
                verb + QStringLiteral(" used in merge."),
            QStringLiteral("AccountNumber is 123456 in source infant admit 03/07/24 14:05, but is blank in target "
                           "infant admit 03/06/24 09:30. The source value ") +
                verb + QStringLiteral(" used in merge."),
            QStringLiteral("DISCHARGE INFO:  Source Discharge Information record copied from source to target for "
                           "admit starting 03/06/2024 09:30"),
            QStringLiteral("DischargedToDeptID is N in source infant discharge 03/08/24 10:00, but is blank in target "
                           "infant discharge 03/09/24 10:00. The source value ") +
                verb + QStringLiteral(" used in merge."),
            // The second source stay finds the target's rows already merged.
            QStringLiteral("Source service stay overlaps target service stay.  Source service stay not copied to "
                           "target 03/08/24 12:00 to 03/08/24 20:00"),
        };
    };

    // The department stays are added to the snapshot as one sorted text, so a change to any of
    // their columns shows and the order of the rows does not matter.
    const QString before = patientData() + scalar(QStringLiteral("select string_agg(t::text, '|' order by t::text) "
                                                                 "from InfantDepartmentStays t"))
                                               .toString();
    run(QStringLiteral("report"));
    EXPECT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(workLines(), expected(QStringLiteral("will be")));
    EXPECT_EQ(patientData() + scalar(QStringLiteral("select string_agg(t::text, '|' order by t::text) "
                                                    "from InfantDepartmentStays t"))
                                  .toString(),
              before);

    // The lines of the report run outlive its rollback and would stand in front of the merge's.
    execute(QStringLiteral("delete from MergeReportRecords"));
    runStep(QStringLiteral("merge"), ProcessMergeInfantServiceStay);
    EXPECT_FALSE(ctx.MergeAborted);
    EXPECT_EQ(workLines(), expected(QStringLiteral("was")));
    // The target keeps its first three values and takes just the account number. AdmitTypeID stays
    // empty although stay 12 has one, UpdatedBy is not taken over, and VerifiedOn is set. The two
    // coalesce calls are needed because one null would turn the whole text into null.
    EXPECT_EQ(
        scalar(QStringLiteral("select referredby || '/' || DoctorIDAdmit || '/' || Weight || '/' || AccountNumber "
                              "|| '/' || coalesce(AdmitTypeID, '-') || '/' || coalesce(UpdatedBy, '-') || '/' || "
                              "(VerifiedOn is not null) from InfantAdmits where AdmitID = 21")),
        QVariant(QStringLiteral("Dr A/D1/1300/123456/-/-/true")));
    EXPECT_EQ(
        scalar(QStringLiteral("select DischargedToDeptID || '/' || (VerifiedOn is not null) from InfantDischarges "
                              "where AdmitID = 21")),
        QVariant(QStringLiteral("N/true")));
    // One row is left and it now carries the target's patient and stay: the record of stay 11 was
    // moved and not doubled.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(PatientID || '/' || AdmitID, ',') from DischargeInformation")),
              QVariant(QStringLiteral("102/21")));
    // One change row for the admit and one for the discharge. Two source stays were folded, so a
    // second round of filling would show here as a higher count.
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'ChgMrg' and TableName in "
                                   "('InfantAdmits', 'InfantDischarges')")),
              2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'InsMrg' and TableName = "
                                   "'DischargeInformation'")),
              1);
    EXPECT_EQ(sourceRows(), 0);
}

// Uses the layout in which X from 2 10:00 to 14:00 and S from 14:00 to 20:00 are moved, while the
// target's own N stay has its start set back from 3 10:00 to 2 20:00.
TEST_F(MergeStayPlacementTest, MovedDepartmentStaysAreAuditedAsLeavingTheSourceAndArrivingAtTheTarget) {
    // Rule 4: two source department stays move, the third lends its start to the target's.
    for (const Layout& layout : kLayouts)
        if (QLatin1String(layout.name).startsWith(QLatin1String("rule 4"))) giveLayout(layout);
    runStep(QStringLiteral("merge"), ProcessMergeInfantServiceStay);
    ASSERT_FALSE(ctx.MergeAborted);
    // Counts the audit rows of the department stays for one kind of change.
    const auto audits = [this](const char* type) {
        return count(QStringLiteral("select count(*) from AuditTrail where TableName = 'InfantDepartmentStays' "
                                    "and UpdateType = $1"),
                     {QString::fromLatin1(type)});
    };
    // The unmoved source row is deleted at the end with its own delete row.
    EXPECT_EQ(audits("DelMrg"), 3);
    // Just the two moved stays arrive at the target. The third leaves the source without arriving,
    // which is why there is one delete row more than there are insert rows.
    EXPECT_EQ(audits("InsMrg"), 2);
    // The target's own N stay, which received the start of the source's third department stay.
    EXPECT_EQ(audits("ChgMrg"), 1);

    // The result is listed after the work, and the source's stays stay at hand as they were.
    const std::vector<ReportLine> all = lines();
    // Must hold before the last four lines are cut out below, since end() - 4 would otherwise lie
    // before the beginning.
    ASSERT_GE(all.size(), 4u);
    // The listing has one line for the service stay and one for each of its three department
    // stays, in order of time. The stay in X has no name, which leaves two blanks before its date.
    EXPECT_EQ(std::vector<ReportLine>(all.end() - 4, all.end()),
              (std::vector<ReportLine>{
                  {QStringLiteral("SERVICE STAY:  "),
                   QStringLiteral("Post-merge target service stays 03/02/10 10:00 to 03/06/10 10:00")},
                  {QStringLiteral("SERVICE STAY:  "),
                   QStringLiteral("Post-merge target department stays  03/02/10 10:00 to 03/02/10 14:00")},
                  {QStringLiteral("SERVICE STAY:  "),
                   QStringLiteral("Post-merge target department stays STEP 03/02/10 14:00 to 03/02/10 20:00")},
                  {QStringLiteral("SERVICE STAY:  "),
                   QStringLiteral("Post-merge target department stays NICU 03/02/10 20:00 to 03/06/10 10:00")}}));
    // An assertion, because the lines below go through the pointer. The cache still holds the one
    // source stay with its ID 11 although its rows are deleted by now, so code that runs after
    // this step can look the stays up there.
    ASSERT_TRUE(ctx.SourceStaysCache);
    EXPECT_EQ(ctx.SourceStaysCache->RecordCount(), 1);
    EXPECT_EQ((*ctx.SourceStaysCache)["AdmitID"].toInt(), 11);
}

// The source stay folds into the target's, but no department stay fits within the target stay from
// 2 10:00 to 6 10:00: the target's own ends a day later at 7 10:00, and the source's begins a day
// earlier at 1 10:00. With neither to use, the stay cannot be completed.
TEST_F(MergeStayPlacementTest, AStayLeftWithoutDepartmentStaysAndNoSourceOnesInsideStopsTheRunByFlag) {
    int admitID = 10;
    give(kSource, {{"3 10:00", "4 10:00", {{"N", "1 10:00", "4 10:00"}}}}, admitID);
    admitID = 20;
    give(kTarget, {{"2 10:00", "6 10:00", {{"N", "2 10:00", "7 10:00"}}}}, admitID);
    runStep(QStringLiteral("merge"), ProcessMergeInfantServiceStay);
    EXPECT_TRUE(ctx.MergeAborted);
    // This is a refusal and not an error. The step sets the stop flag and leaves the rollback to
    // the run control, so the flag for a rollback already done stays false.
    EXPECT_FALSE(ctx.MergeRolledBack);
    // The stop names the stay it could not complete.
    const std::vector<QString> work = workLines();
    // Guards the access to the last but one line below.
    ASSERT_GE(work.size(), 2u);
    // The fold is reported first: the lack of department stays is found when the stays are
    // completed, after all of them have been placed.
    EXPECT_EQ(work[work.size() - 2], QStringLiteral("Source service stay overlaps target service stay.  Source service "
                                                    "stay not copied to target 03/03/10 10:00 to 03/04/10 10:00"));
    EXPECT_EQ(work.back(), QStringLiteral("Target service stay has no department stays and no source department stay "
                                          "falls within it.  NO MERGE CAN TAKE PLACE 03/02/10 10:00 to 03/06/10 10:00"));
}

TEST_F(MergeStayPlacementTest, ASourceDepartmentStayWithoutADepartmentThatAnAdjustmentPassesOverIsReported) {
    // The target's stay is stretched back to the source's admit; the source's
    // department stay before the target's has no department ('Z' is cleared).
    int admitID = 10;
    // give() puts quotes around the department, so it cannot write a null. Z is a placeholder that
    // the update below clears. The target has to be stretched from 3 10:00 back to 2 10:00, and
    // the stay without a department is the one that lies in the gap.
    give(kSource, {{"2 10:00", "6 10:00", {{"Z", "2 10:00", "3 10:00"}, {"N", "3 10:00", "6 10:00"}}}}, admitID);
    admitID = 20;
    give(kTarget, {{"3 10:00", "6 10:00", {{"N", "3 10:00", "6 10:00"}}}}, admitID);
    execute(QStringLiteral("update InfantDepartmentStays set DepartmentID = null where DepartmentID = 'Z'"));
    runStep(QStringLiteral("merge"), ProcessMergeInfantServiceStay);
    // The error text is added to the failure message, since a stop at this point would most likely
    // come from an error in the step.
    ASSERT_FALSE(ctx.MergeAborted) << gErrDescription.toStdString();
    const std::vector<QString> work = workLines();
    // Looks for the one line and leaves the rest of the report open; the whole report is printed
    // if it is not there.
    EXPECT_NE(std::find(work.begin(), work.end(),
                        QStringLiteral("Source department stay has no department.  Source department stay not copied "
                                       "to target patient 03/02/10 10:00 to 03/03/10 10:00")),
              work.end())
        << QStringList(work.begin(), work.end()).join(u'\n').toStdString();
    // The source's rows go even though one department stay was not copied, so the report line is
    // what remains to tell of it.
    EXPECT_EQ(sourceRows(), 0);
}

// In this layout the start is stretched first, from 3 10:00 to 2 10:00, and then the end, from 5
// 10:00 to 6 10:00. The failure is placed in the second part, when the first has already changed
// the admit row.
TEST_F(MergeStayPlacementTest, AFailingStretchRollsTheRunBackUnderItsNameAndStopsTheStep) {
    for (const Layout& layout : kLayouts)
        if (QLatin1String(layout.name).startsWith(QLatin1String("rule 6: a target stay inside"))) giveLayout(layout);
    // Refuses an update that changes the discharge date and lets others pass. "is distinct from"
    // also counts a change to or from null, where a plain comparison would give null and not
    // raise.
    execute(QStringLiteral("create function refuse_discharge() returns trigger language plpgsql as $$ "
                           "begin if new.DischargeDate is distinct from old.DischargeDate then raise exception 'refused'; "
                           "end if; return new; end $$"));
    execute(QStringLiteral("create trigger refuse_discharge before update on InfantDischarges for each row "
                           "execute function refuse_discharge()"));
    const QString before = targetStays();
    runStep(QStringLiteral("merge"), ProcessMergeInfantServiceStay);
    EXPECT_TRUE(ctx.MergeAborted);
    EXPECT_TRUE(ctx.MergeRolledBack);
    // The error carries the name of the function that stretches the end, not that of the step that
    // called it, so the log shows which part of the placement failed.
    EXPECT_EQ(gErrProcedure, QStringLiteral("CheckFutureAdmit"));
    // The start was stretched and reported before the end failed; nothing of it stays.
    EXPECT_EQ(workLines(), std::vector<QString>{QStringLiteral(
                               "Target admit date changed to match source admit date 03/02/10 10:00 to 03/05/10 10:00")});
    // The start is back at 3 10:00, so the change made before the error was undone together with
    // the rest. The line about it was written before the failure and is still expected in the
    // report.
    EXPECT_EQ(targetStays(), before);
    // The source has its one admit, one discharge and one department stay again.
    EXPECT_EQ(sourceRows(), 3);
}

TEST_F(MergeStayPlacementTest, DischargeInformationOfBothStaysIsMergedIntoTheTargetsAndTheSourcesGoes) {
    // The first layout is a plain fold of stay 11 into stay 21, the two stays the records below
    // belong to.
    giveLayout(kLayouts[0]);
    execute(QStringLiteral("insert into DischargeInformation (OrgID, PatientID, AdmitID) values "
                           "('ORG1', 101, 11), ('ORG1', 102, 21)"));
    runStep(QStringLiteral("merge"), ProcessMergeInfantServiceStay);
    EXPECT_FALSE(ctx.MergeAborted);
    // The target's record remains under its own patient and stay. In the fold test above the
    // target had none and the source's was moved there; here the source's has to go.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(PatientID || '/' || AdmitID, ',') from DischargeInformation")),
              QVariant(QStringLiteral("102/21")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from AuditTrail where UpdateType = 'DelMrg' and TableName = "
                                   "'DischargeInformation'")),
              1);
    // Neither record holds more than its keys, so there is nothing to fill or to report, and the
    // lines are the same as for the plain fold.
    EXPECT_EQ(workLines(), kLayouts[0].lines);
}

} // namespace
} // namespace tavrel::test
