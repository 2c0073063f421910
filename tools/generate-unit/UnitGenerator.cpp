/*
 * Plans an invented neonatal unit in memory and writes it to the database: staff, mothers,
 * pregnancies, infants, stays, notes, orders and staged lab results. UnitGenerator::generate
 * checks and completes the options and hands them to a Generation, whose run plans the unit and
 * writes it inside one transaction. The plan lives in vectors that refer to each other by index,
 * so their elements must keep their places; keys in order of time are given out by sorting lists
 * of indexes instead. Each phase draws from a generator with its own seed, so an extra draw in one
 * leaves the others' draws alone.
 */
#include "generate-unit/UnitGenerator.h"

#include "generate-unit/BulkInsert.h"
#include "data/TransactionScope.h"
#include "generate-unit/UnitRandom.h"

#include "data/UnitClock.h"
#include "data/Connection.h"
#include "data/RuntimeError.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace tavrel {

namespace {

// Moments are whole minutes counted from the start of Julian day 0, so that
// date arithmetic is integer arithmetic.
using Minutes = qint64;
constexpr int kMinutesPerDay = 1440;
// Stands for a moment that does not exist, such as the end of a stay that still goes on. Real
// moments are far above zero, so it cannot be mistaken for one, but it compares as earlier than
// all of them: test for it before comparing.
constexpr Minutes kNoMoment = -1;

// Day 2460000 at 08:30 gives 2460000 * 1440 + 510 = 3542400510, more than an int holds. dayOf and
// minuteOfDay take it apart again by division and remainder, which is right for moments that are
// not negative.
Minutes momentOf(qint64 day, int minuteOfDay) { return day * kMinutesPerDay + minuteOfDay; }
qint64 dayOf(Minutes m) { return m / kMinutesPerDay; }
int minuteOfDay(Minutes m) { return static_cast<int>(m % kMinutesPerDay); }

// The text ends in seconds, fixed at 00. writeStagedLabs cuts off those last two characters to put
// its own seconds there, so the layout must keep ending this way.
QByteArray formatMoment(qint64 day, int minute) {
    int y = 0, mo = 0, d = 0;
    QDate::fromJulianDay(day).getDate(&y, &mo, &d);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:00", y, mo, d, minute / 60, minute % 60);
    return QByteArray(buffer);
}
// Day zero of OLE Automation dates, used as the date part of columns that hold just a time of day.
const qint64 kZeroDay = QDate(1899, 12, 30).toJulianDay();

// A date column: the day at midnight.
Cell dateCell(qint64 day) { return Cell::text(formatMoment(day, 0)); }
// A missing moment becomes a database null, so callers can pass an open end straight in without
// testing it.
Cell dateOf(Minutes m) { return m == kNoMoment ? Cell(nullptr) : dateCell(dayOf(m)); }
// A time column: the time of day on 1899-12-30.
Cell timeOf(Minutes m) { return m == kNoMoment ? Cell(nullptr) : Cell::text(formatMoment(kZeroDay, minuteOfDay(m))); }
// For columns that keep date and time together, such as UpdatedOn; dateOf and timeOf split the
// same moment over two columns.
Cell momentCell(Minutes m) { return m == kNoMoment ? Cell(nullptr) : Cell::text(formatMoment(dayOf(m), minuteOfDay(m))); }
// The plan uses an empty string for a value that is not there. Passing the string to Cell directly
// would write an empty text instead of a null.
Cell textOrNull(const QString& s) { return s.isEmpty() ? Cell(nullptr) : Cell(s); }

// Small embedded lists for names and places --------------------------------

const char* const kGirlNames[] = {
    "Olivia", "Emma", "Ava", "Sophia", "Isabella", "Mia", "Amelia", "Harper", "Evelyn", "Abigail",
    "Emily", "Ella", "Elizabeth", "Camila", "Luna", "Sofia", "Avery", "Mila", "Aria", "Scarlett",
    "Penelope", "Layla", "Chloe", "Victoria", "Madison", "Eleanor", "Grace", "Nora", "Riley", "Zoey",
    "Hannah", "Hazel", "Lily", "Ellie", "Violet", "Lillian", "Zoe", "Stella", "Aurora", "Natalie",
    "Leah", "Aubrey", "Willow", "Addison", "Lucy", "Audrey", "Brooklyn", "Maya", "Jasmine", "Nevaeh"};
const char* const kBoyNames[] = {
    "Liam", "Noah", "Oliver", "Elijah", "James", "William", "Benjamin", "Lucas", "Henry", "Theodore",
    "Jack", "Levi", "Alexander", "Jackson", "Mateo", "Daniel", "Michael", "Mason", "Sebastian", "Ethan",
    "Logan", "Owen", "Samuel", "Jacob", "Asher", "Aiden", "John", "Joseph", "Wyatt", "David",
    "Leo", "Luke", "Julian", "Hudson", "Grayson", "Matthew", "Ezra", "Gabriel", "Carter", "Isaac",
    "Jayden", "Luca", "Anthony", "Dylan", "Lincoln", "Thomas", "Elias", "Josiah", "Charles", "DeShawn"};
const char* const kWomenNames[] = {
    "Jennifer", "Jessica", "Ashley", "Sarah", "Amanda", "Brittany", "Stephanie", "Megan", "Lauren", "Samantha",
    "Rachel", "Nicole", "Danielle", "Amber", "Heather", "Kayla", "Tiffany", "Melissa", "Rebecca", "Chelsea",
    "Maria", "Andrea", "Crystal", "Vanessa", "Erica", "Kimberly", "Alicia", "Monica", "Jasmine", "Courtney",
    "Brianna", "Alexis", "Destiny", "Gabriela", "Natasha", "Keisha", "Mei", "Priya", "Fatima", "Guadalupe"};
const char* const kMenNames[] = {
    "Michael", "Christopher", "Matthew", "Joshua", "David", "Daniel", "James", "Robert", "John", "Joseph",
    "Andrew", "Ryan", "Brandon", "Jason", "Justin", "William", "Jonathan", "Brian", "Kevin", "Eric",
    "Steven", "Thomas", "Timothy", "Jose", "Carlos", "Luis", "Anthony", "Marcus", "Tyrone", "Raj",
    "Wei", "Omar", "Kenneth", "Gregory", "Patrick"};
// Some of these contain an apostrophe or a space, so text built from a last name has to cope with
// both; the e-mail address in writeBirthRecords strips them.
const char* const kLastNames[] = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez", "Martinez",
    "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor", "Moore", "Jackson", "Martin",
    "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez", "Clark", "Ramirez", "Lewis", "Robinson",
    "Walker", "Young", "Allen", "King", "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores",
    "Green", "Adams", "Nelson", "Baker", "Hall", "Rivera", "Campbell", "Mitchell", "Carter", "Roberts",
    "O'Neil", "O'Brien", "D'Angelo", "McCarthy", "Patel", "Kim", "Chen", "Washington", "Kowalski", "Schmidt",
    "Novak", "Fitzgerald", "Brooks", "Price", "Van Buren"};
const char* const kMiddleNames[] = {"Grace", "Rose", "Marie", "Lynn", "Mae", "Jane", "Ann", "Elizabeth",
                                    "James", "Michael", "Lee", "Alexander", "Joseph", "Ray", "Allen", "Thomas"};
const char* const kStreets[] = {"Oak", "Maple", "Cedar", "Pine", "Elm", "Washington", "Lake", "Hill", "Park", "Main",
                                "Church", "Walnut", "Sunset", "Highland", "Jefferson", "Lincoln", "Madison", "River",
                                "Spring", "Willow"};
const char* const kStreetTypes[] = {"St", "Ave", "Rd", "Dr", "Ln", "Ct", "Blvd", "Way"};
// The parts belong together: an address takes all of them from one entry, so the zip code, county
// and area code fit the city.
struct City {
    const char* name;
    const char* state;
    const char* zip;
    const char* county;
    const char* areaCode;
};
// writeCodeTables derives the county codes from this list but names Ohio and Indiana itself. A
// city in another state needs its state added there as well.
const City kCities[] = {
    {"Springfield", "OH", "45501", "Clark", "937"}, {"Dayton", "OH", "45402", "Montgomery", "937"},
    {"Columbus", "OH", "43215", "Franklin", "614"},  {"Hamilton", "OH", "45011", "Butler", "513"},
    {"Xenia", "OH", "45385", "Greene", "937"},       {"Troy", "OH", "45373", "Miami", "937"},
    {"Urbana", "OH", "43078", "Champaign", "937"},   {"Richmond", "IN", "47374", "Wayne", "765"},
    {"Lebanon", "OH", "45036", "Warren", "513"},     {"Sidney", "OH", "45365", "Shelby", "937"}};
// The length of this list is the largest number of sites that generate accepts.
const char* const kSiteNames[] = {"Riverside Children's Hospital", "St. Luke's Medical Center",
                                  "Lakeview Women's and Infants' Hospital", "Mercy Regional Medical Center",
                                  "Good Samaritan Hospital", "Kettering Valley Hospital",
                                  "Northside Methodist Hospital", "Grandview University Hospital",
                                  "Fairfield Memorial Hospital"};
struct Hospital {
    const char* id;
    const char* name;
};
// writeReferenceData stores these ids, and births, transports and transfers then name them.
// noteText turns an id back into its name through this list.
const Hospital kReferringHospitals[] = {
    {"RH01", "Clark County General Hospital"}, {"RH02", "Miami Valley Community Hospital"},
    {"RH03", "Greene Memorial Hospital"},      {"RH04", "Shelby County Medical Center"},
    {"RH05", "Champaign Family Hospital"},     {"RH06", "Wayne Regional Hospital"},
    {"RH07", "Butler Women's Center"},         {"RH08", "Warren County Hospital"}};
const char* const kCausesOfDeath[] = {"Extreme prematurity", "Necrotizing enterocolitis", "Late-onset sepsis",
                                      "Intraventricular hemorrhage", "Pulmonary hypoplasia",
                                      "Lethal congenital anomaly"};
// These finish the sentence "infant admitted for ..." in writeStays, hence the lower case and the
// missing full stop. Stays from 37 weeks on draw from this list, earlier births from the next one.
const char* const kTermReasons[] = {"respiratory distress",      "hypoglycemia",
                                    "suspected sepsis",          "hyperbilirubinemia",
                                    "poor feeding",              "hypoxic-ischemic encephalopathy",
                                    "meconium aspiration",       "congenital heart disease evaluation",
                                    "neonatal abstinence syndrome"};
const char* const kPretermReasons[] = {"prematurity and respiratory distress syndrome", "prematurity",
                                       "prematurity and apnea", "prematurity and feeding immaturity",
                                       "prematurity and hypoglycemia"};

// Birth weight at the 50th centile by completed week, 22 to 42 weeks (grams).
const int kMedianWeight[] = {500,  580,  660,  760,  870,  990,  1120, 1260, 1410, 1580, 1760,
                             1950, 2150, 2380, 2600, 2850, 3080, 3290, 3460, 3600, 3700};
// How often each completed week from 23 to 42 is seen among the unit's admissions.
const int kWeekWeights[] = {2, 3, 3, 4, 4, 5, 5, 6, 7, 8, 10, 13, 14, 15, 12, 11, 11, 9, 4, 1};

// Interpolates between two weekly medians. At 30 weeks and 3 days (213 days) the table gives 1410
// for week 30 and 1580 for week 31, so the result is 1410 + 170 * 3 / 7, about 1483 g.
double medianWeight(int gaDays) {
    // Stopping at week 41 keeps the upper index inside the 21 entries. From 42 weeks on the day is
    // held at 7, which yields exactly the last entry, 3700.
    const int week = std::clamp(gaDays / 7, 22, 41);
    const int day = std::clamp(gaDays - week * 7, 0, 7);
    const int lower = kMedianWeight[week - 22];
    const int upper = kMedianWeight[week - 21];
    return lower + (upper - lower) * day / 7.0;
}

// Weight at an age in days: the early loss, its regain, then steady growth.
int weightOnDay(int birthWeight, int ageDays) {
    // The three pieces meet at their borders: four days at 1.75 % make the 7 % loss at which the
    // second piece starts, and on day 10 the birth weight is back. An infant of 1500 g weighs 1395
    // g on day 4, 1500 g on day 10 and, gaining 24 g a day, 1740 g on day 20.
    double w = 0;
    if (ageDays <= 4)
        w = birthWeight * (1.0 - 0.0175 * ageDays);
    else if (ageDays <= 10)
        w = birthWeight * (0.93 + 0.07 * (ageDays - 4) / 6.0);
    else
        w = birthWeight + std::clamp(birthWeight * 0.016, 12.0, 35.0) * (ageDays - 10);
    // Rounds to the nearest 5 g, so even at age 0 the result may differ from the birth weight:
    // 1483 becomes 1485.
    return static_cast<int>(w / 5.0 + 0.5) * 5;
}

double oneDecimal(double v) { return static_cast<long long>(v * 10.0 + (v >= 0 ? 0.5 : -0.5)) / 10.0; }

// The unit's own people and places ----------------------------------------

struct Staff {
    // The id is the key that doctor and nurse columns of the written rows refer to. The middle
    // name is one letter or empty.
    QString id, first, middle, last, category, group;
};

// The suffix keeps the department ids of several sites apart. It is empty for the first site,
// which has NICU and SCN, while the second site has NICU2 and SCN2.
struct Site {
    QString orgId, name, suffix;
    QString dept(const char* code) const { return QString::fromLatin1(code) + suffix; }
};

// How a stay ends. Transfer goes to another hospital and Pediatrics to another department of the
// same one; Expired brings a cause of death. An infant still in the unit keeps Home, which then
// means nothing until there is a discharge.
enum class Disposition { Home, Transfer, Expired, Pediatrics };

// One woman, shared by her pregnancies in the plan: a later delivery points to the same entry, and
// her row is written once.
struct Mother {
    int site = 0;
    QString first, middle, last, maiden, bloodType, bloodRh;
    qint64 birthDay = 0;   // her own date of birth
    // Fixed when she first delivers here and not raised afterwards; writeBirthRecords adds her
    // earlier deliveries in the unit itself. Full terms, prematures and abortions add up to the
    // pregnancies.
    int priorPregnancies = 0, priorFullTerms = 0, priorPrematures = 0, priorAbortions = 0, priorLiving = 0;
    int pregnanciesHere = 0, birthsHere = 0;
    // Julian day of her latest delivery so far, from which assignMothersAndKeys sees whether
    // another pregnancy is possible yet.
    qint64 lastDelivery = 0;
    int motherId = 0;
};

// One child, with all that is drawn about it before any key is known. The keys stay 0 until
// assignMothersAndKeys.
struct Infant {
    // Index into mPregnancies. planPregnancy sets it right after planInfant has appended the
    // child.
    int pregnancy = 0;
    int order = 1;
    QString sex, first, middle, last;
    int gaDays = 0;
    // Size for age in standard deviations, held between -2.5 and 2.5. Weight, length and head are
    // all derived from it, and so is the word Small, Appropriate or Large in the birth row.
    double sizeZ = 0;
    int birthWeight = 0;
    double length = 0, headCirc = 0;
    // -1 means that no ten-minute score was taken, which is written as a null.
    int apgar1 = 0, apgar5 = 0, apgar10 = -1;
    int admitDelay = 0;   // minutes from birth to admission
    // Planned whole days from admission to discharge. 0 is a stay of some hours that ends by a
    // drawn number of minutes instead.
    int losDays = 0;
    Disposition disposition = Disposition::Home;
    // Still in the unit on the last day: the stay is written without a discharge, and an assigned
    // nurse is chosen.
    bool census = false;
    bool neverAdmitted = false;
    int patientId = 0, fetusId = 0;
    QString nurse;        // assigned nurse while in the unit
    QString referredBy = QStringLiteral("U");
};

// One delivery with one to three children. What the children share (site, moment of birth, method,
// gestational age) is kept here.
struct Pregnancy {
    int site = 0;
    bool census = false;
    bool inborn = true;
    QString birthHospital;
    QString transportedFrom;
    Minutes birth = 0;
    int births = 1;
    int gaDays = 0;
    // Index into mMothers, -1 until assignMothersAndKeys has run.
    int mother = -1;
    int pregnancyId = 0;
    // The position at planning. It settles the order of pregnancies born in the same minute, which
    // std::sort alone would leave open, so equal input gives equal keys.
    int creation = 0;
    QString method;       // V, C or E
    QString edcBasis;
    bool prenatalCare = true;
    // Points into mObstetricians, which is complete before the first pregnancy is planned. Growing
    // that vector later could leave this pointer dangling.
    const Staff* ob = nullptr;
    std::vector<int> infants;
};

// One unbroken time in one department. A stay has one or more of them in order of time, and the
// end of one is the start of the next.
struct DeptStay {
    int stay = 0;
    bool intensive = true;   // the intensive-care department, else special care
    Minutes start = 0, end = kNoMoment;
    QString pod, bed;
    int id = 0;
};

// A move to a pod and bed at a moment. Both places are empty in the row that marks the discharge.
// The id is filled in by numberStays.
struct LocationRow {
    int stay = 0;
    Minutes at = 0;
    QString location1, location2;
    int id = 0;
};

// One admission. An infant has none when it was never admitted, and two when it came back after
// going home.
struct Stay {
    int infant = 0;
    Minutes admit = 0, discharge = kNoMoment;
    QString admitType, fromHospital;
    Disposition disposition = Disposition::Home;
    QString transferTo, causeOfDeath;
    int admitId = 0;
    int creation = 0;
    // Indexes into mDeptStays in order of their start; intensiveOn relies on that order.
    std::vector<int> deptStays;
    QString pediatrician;
};

// Holds the state of one run. The vectors are filled by appending and are not cleared, so an
// object serves for a single call of run. It keeps references to the options and the connection,
// which must therefore outlive it.
class Generation {
public:
    Generation(const UnitGeneratorOptions& o, Connection& cn) : mOptions(o), mCn(cn) {}
    UnitGeneratorResult run();

private:
    // The unsigned arithmetic may wrap around, which is well defined. Phases 1 to 9, 11 and 12 are
    // taken; a new phase needs a number of its own, as two phases with the same number would draw
    // the same sequence.
    std::uint32_t seedFor(std::uint32_t phase) const { return mOptions.seed * 2654435761u + phase * 40503u + 1u; }
    qint64 maxOf(const char* table, const char* column);
    void prepareSites();
    void prepareStaff();
    void planPregnancies();
    void planPregnancy(UnitRandom& rng, bool census, int maxBirths);
    void planInfant(UnitRandom& rng, Pregnancy& p, int order);
    void assignMothersAndKeys();
    void planStays();
    void planStay(UnitRandom& rng, int infantIndex, Minutes admit, int losDays, Disposition disposition,
                  bool startIntensive, bool readmission);
    void numberStays();

    void writeReferenceData();
    void writeLabCodeLists();
    void writeBirthRecords();
    void writeStays();
    void writeOptionalTables();
    void writeAdmissionMessages();
    void writeClinicalRecords();
    void writeStagedLabs();
    void writeCodeTables();
    void record(BulkInsert& bulk);
    void writeDuplicatePair();
    // The outline topics of a note and a line of text under each, as a writer would put them.
    std::vector<std::pair<const char*, QString>> noteText(UnitRandom& rng, const Stay& stay, QLatin1String type,
                                                          qint64 day) const;

    const Staff& attendingOn(int site, bool intensive, qint64 day) const;
    const Staff& residentFor(int patientId, qint64 day) const;
    bool intensiveOn(const Stay& stay, qint64 day) const;
    // The remainder lets any key from 0 upwards name a nurse: with 48 nurses, key 50 falls on
    // index 2, which is RN003.
    const Staff& nurseFor(int key) const { return mNurses[static_cast<size_t>(key) % mNurses.size()]; }

    const UnitGeneratorOptions& mOptions;
    Connection& mCn;
    UnitGeneratorResult mResult;
    // Julian days. The last day is the day of the census, on which the open stays are still in the
    // unit; the first is the earliest possible day of birth for infants outside the census.
    qint64 mUntilDay = 0, mFirstDay = 0;
    // The last moment a row may be dated: the minute before the present one, or the end of the last day.
    Minutes mNow = 0;
    int mCensus = 0;

    std::vector<Site> mSites;
    std::vector<Staff> mAttendings, mResidents, mNurses, mObstetricians, mPediatricians;
    // The entries refer to each other by index rather than by pointer, because push_back may move
    // the elements of a vector.
    std::vector<Mother> mMothers;
    std::vector<Pregnancy> mPregnancies;
    std::vector<Infant> mInfants;
    std::vector<Stay> mStays;
    std::vector<DeptStay> mDeptStays;
    std::vector<LocationRow> mLocations;
};

// The highest key in use, or 0 for an empty table. Callers count on from it, so generated rows
// follow those already there. That holds as long as nobody else adds rows to the table during the
// run.
qint64 Generation::maxOf(const char* table, const char* column) {
    // Both names are the generator's own constants.
    return mCn.exec(QStringLiteral("select coalesce(max(%1), 0) from %2")
                        .arg(QString::fromLatin1(column), QString::fromLatin1(table)))
        .value(0, 0)
        .toLongLong();
}

void Generation::prepareSites() {
    for (int k = 0; k < mOptions.sites; ++k) {
        Site s;
        // The first site takes the org id as it was given. For NICU1 the second and third become
        // NICU1-2 and NICU1-3.
        s.orgId = k == 0 ? mOptions.orgId : QStringLiteral("%1-%2").arg(mOptions.orgId).arg(k + 1);
        s.name = QString::fromUtf8(kSiteNames[k % std::size(kSiteNames)]);
        s.suffix = k == 0 ? QString() : QString::number(k + 1);
        mSites.push_back(s);
        mResult.orgIds << s.orgId;
    }
}

// The ids are fixed and just the names are drawn. On a database that already has NEO01,
// writeReferenceData keeps the person stored there.
void Generation::prepareStaff() {
    UnitRandom rng(seedFor(1));
    // Each call draws in a fixed order from the phase's generator, so adding a person in the
    // middle changes the names of all who come after.
    auto person = [&](const QString& id, bool woman, const char* category, const QString& group) {
        Staff s;
        s.id = id;
        s.first = QString::fromUtf8(woman ? rng.pick(kWomenNames) : rng.pick(kMenNames));
        s.middle = rng.chance(0.5) ? QString::fromUtf8(rng.pick(kMiddleNames)).left(1) : QString();
        s.last = QString::fromUtf8(rng.pick(kLastNames));
        s.category = QString::fromLatin1(category);
        s.group = group;
        return s;
    };
    for (int i = 1; i <= 10; ++i)
        mAttendings.push_back(person(QStringLiteral("NEO%1").arg(i, 2, 10, QChar(u'0')), rng.chance(0.5), "D",
                                     QStringLiteral("NEOGRP")));
    for (int i = 1; i <= 10; ++i)
        mResidents.push_back(person(QStringLiteral("RES%1").arg(i, 2, 10, QChar(u'0')), rng.chance(0.5), "D",
                                    QStringLiteral("RESGRP")));
    // Nurse practitioners join the residents' list behind the ten residents, so residentFor
    // rotates over 16 people and may name either kind.
    for (int i = 1; i <= 6; ++i)
        mResidents.push_back(person(QStringLiteral("NNP%1").arg(i, 2, 10, QChar(u'0')), rng.chance(0.9), "N",
                                    QStringLiteral("NNPGRP")));
    for (int i = 1; i <= 48; ++i)
        mNurses.push_back(person(QStringLiteral("RN%1").arg(i, 3, 10, QChar(u'0')), rng.chance(0.9), "N",
                                 QStringLiteral("NURSING")));
    // Four to a group: OB01 to OB04 are in OBGRP1, OB05 to OB08 in OBGRP2 and OB09 to OB12 in
    // OBGRP3. writeCodeTables lists these three groups by name.
    for (int i = 1; i <= 12; ++i)
        mObstetricians.push_back(person(QStringLiteral("OB%1").arg(i, 2, 10, QChar(u'0')), rng.chance(0.6), "D",
                                        QStringLiteral("OBGRP%1").arg((i - 1) / 4 + 1)));
    for (int i = 1; i <= 10; ++i)
        mPediatricians.push_back(person(QStringLiteral("PED%1").arg(i, 2, 10, QChar(u'0')), rng.chance(0.6), "D",
                                        QStringLiteral("PEDGRP")));
}

// Counts infants, not pregnancies. Each round takes off the births of the pregnancy just planned
// and passes on what is left as the limit, so twins cannot overshoot the number asked for. The
// census infants come first.
void Generation::planPregnancies() {
    UnitRandom rng(seedFor(2));
    for (int left = mCensus; left > 0; left -= mPregnancies.back().births) planPregnancy(rng, true, left);
    for (int left = mOptions.infants - mCensus; left > 0; left -= mPregnancies.back().births)
        planPregnancy(rng, false, left);
}

// Plans one delivery and its children, then places it in time. The length of the children's stays
// must be known first, because the moment of birth is chosen to fit them.
void Generation::planPregnancy(UnitRandom& rng, bool census, int maxBirths) {
    Pregnancy p;
    p.creation = static_cast<int>(mPregnancies.size());
    p.census = census;
    // One draw decides the number: below 0.0015 triplets, below 0.032 twins, otherwise one child.
    // The limit wins over the draw, so with one infant left a pair of twins becomes a single
    // child.
    const double multiple = rng.unit();
    p.births = std::min(maxBirths, multiple < 0.0015 ? 3 : multiple < 0.032 ? 2 : 1);
    // The weights start at week 23, so index 0 means 23 weeks and index 19 means 42. Twins are
    // moved up to 3 weeks earlier and triplets 2 to 5, but not below 23.
    int week = 23 + rng.weighted(std::begin(kWeekWeights), std::end(kWeekWeights));
    if (p.births == 2) week = std::max(23, week - rng.between(0, 3));
    if (p.births == 3) week = std::max(23, week - rng.between(2, 5));
    p.gaDays = week * 7 + rng.between(0, 6);
    // The first site gets 40 % outright and its even share of the rest: with three sites 0.4 + 0.6
    // / 3, which is 60 %.
    p.site = mOptions.sites == 1 ? 0 : (rng.chance(0.4) ? 0 : rng.between(0, mOptions.sites - 1));
    p.inborn = rng.chance(0.75);
    // An inborn child has the site's own org id as its birth hospital, which works because
    // writeReferenceData lists the sites among the hospitals too.
    p.birthHospital = p.inborn ? mSites[size_t(p.site)].orgId
                               : QString::fromLatin1(rng.pick(kReferringHospitals).id);
    if (p.inborn && rng.chance(0.08)) p.transportedFrom = QString::fromLatin1(rng.pick(kReferringHospitals).id);
    const double cesarean = p.births > 1 ? 0.7 : week < 32 ? 0.55 : 0.32;
    // Of the cesarean births 40 % become E, written out as an emergency cesarean section, and the
    // others C. Vaginal births are V.
    p.method = rng.chance(cesarean) ? (rng.chance(0.4) ? QStringLiteral("E") : QStringLiteral("C")) : QStringLiteral("V");
    // The weights stand in the order of the names below; the index drawn here picks the name.
    const int basis = rng.weighted({50, 45, 3, 2});
    const char* const bases[] = {"LMP", "Ultrasound", "Exam", "Other"};
    p.edcBasis = QString::fromLatin1(bases[basis]);
    p.prenatalCare = rng.chance(0.93);
    p.ob = &mObstetricians[rng.below(static_cast<std::uint32_t>(mObstetricians.size()))];

    const int index = static_cast<int>(mPregnancies.size());
    mPregnancies.push_back(p);
    // Over all children of this pregnancy, since the birth is placed so that even the longest stay
    // fits.
    int longest = 0, latestAdmission = 0;
    for (int order = 1; order <= p.births; ++order) {
        planInfant(rng, mPregnancies.back(), order);
        mInfants.back().pregnancy = index;
        mPregnancies.back().infants.push_back(static_cast<int>(mInfants.size()) - 1);
        longest = std::max(longest, mInfants.back().losDays);
        latestAdmission = std::max(latestAdmission, mInfants.back().admitDelay);
    }

    Pregnancy& placed = mPregnancies.back();
    const int birthMinute = rng.between(0, kMinutesPerDay - 1);
    if (census) {
        // Admitted some days before the last day and still in the unit.
        const Infant& first = mInfants[size_t(placed.infants.front())];
        // Going back fewer days than the planned stay keeps its end ahead: with 12 planned days
        // the admission was 1 to 11 days ago. The first child sets the date for its siblings.
        const int daysAgo = rng.between(1, std::max(1, first.losDays - 1));
        const Minutes admit = momentOf(mUntilDay - daysAgo, rng.between(0, 22 * 60));
        // For the census the admission is drawn and the birth counted back from it, the other way
        // round than below.
        placed.birth = admit - first.admitDelay;
        // The siblings get delays counted from the first child's, so they come in 5 minutes apart
        // and on the same stay in the unit.
        for (size_t i = 1; i < placed.infants.size(); ++i)
            mInfants[size_t(placed.infants[i])].admitDelay = first.admitDelay + static_cast<int>(i) * 5;
    } else {
        // Born early enough that every stay ends before the last day.
        const qint64 span = latestAdmission / kMinutesPerDay + longest + 3;
        // If the latest admission is 3000 minutes after birth (2 whole days) and the longest stay
        // 60 days, the span is 65 days and the birth lies at least that long before the last day.
        // When the whole period is shorter than the span, the first day is used and planStay cuts
        // the stay short.
        const qint64 lastBirthDay = std::max(mFirstDay, mUntilDay - span);
        // The + 1 makes the last possible day one of the choices and keeps the range from being 0
        // when both days are the same.
        placed.birth = momentOf(mFirstDay + rng.below(static_cast<std::uint32_t>(lastBirthDay - mFirstDay + 1)),
                                birthMinute);
    }
}

// Draws what can be known of a child without dates or keys and appends it to mInfants. The order
// of the draws matters: a new one in the middle changes the rest of the unit for the same seed.
void Generation::planInfant(UnitRandom& rng, Pregnancy& p, int order) {
    Infant in;
    in.order = order;
    in.census = p.census;
    in.gaDays = p.gaDays;
    const int week = in.gaDays / 7;
    // One draw for the sex: M below 0.51, F below 0.998, otherwise U. A child of unknown sex takes
    // its name from either list.
    const double sex = rng.unit();
    in.sex = sex < 0.51 ? QStringLiteral("M") : sex < 0.998 ? QStringLiteral("F") : QStringLiteral("U");
    const bool girl = in.sex == QStringLiteral("F") || (in.sex == QStringLiteral("U") && rng.chance(0.5));
    if (rng.chance(0.06))
        in.first = girl ? QStringLiteral("Baby Girl") : QStringLiteral("Baby Boy");
    else
        in.first = QString::fromUtf8(girl ? rng.pick(kGirlNames) : rng.pick(kBoyNames));
    if (rng.chance(0.6)) in.middle = QString::fromUtf8(rng.pick(kMiddleNames));

    // Size for age: weight, length and head grow together.
    in.sizeZ = std::clamp(rng.normal(), -2.5, 2.5);
    // At 213 days the median is about 1483 g: a size of +1 gives 1661 g for a single child and
    // 1545 g for a twin. 350 g is the least.
    const double multipleFactor = p.births > 1 ? 0.93 : 1.0;
    in.birthWeight = std::max(350, static_cast<int>(medianWeight(in.gaDays) * multipleFactor * (1.0 + 0.12 * in.sizeZ) + 0.5));
    // Length and head start from their values at 22 weeks and grow by the week: the middle at 30
    // weeks is 25.5 + 8 * 1.27 = 35.66 for the length and 20 + 8 * 0.85 = 26.8 for the head. The
    // shared size shifts both, and a small draw of its own loosens the tie.
    const double weeks = in.gaDays / 7.0;
    in.length = oneDecimal(25.5 + (weeks - 22.0) * 1.27 + 1.4 * in.sizeZ + 0.4 * rng.normal());
    in.headCirc = oneDecimal(20.0 + (weeks - 22.0) * 0.85 + 0.9 * in.sizeZ + 0.3 * rng.normal());

    // The earlier the birth, the lower the first score: at 27 weeks it is 8 - 3 with -2 to +1
    // added, so 3 to 6. The later scores add to the one before and cannot fall below it.
    const int depression = week < 28 ? 3 : week < 32 ? 2 : week < 37 ? 1 : 0;
    in.apgar1 = std::clamp(8 - depression + rng.between(-2, 1), 1, 9);
    in.apgar5 = std::clamp(in.apgar1 + rng.between(0, 3), 1, 9);
    // Taken just when the five-minute score is below 7; otherwise -1 stays and is written as a
    // null.
    if (in.apgar5 < 7) in.apgar10 = std::clamp(in.apgar5 + rng.between(0, 2), 1, 9);

    // In minutes: 15 minutes to 3 hours for a child born here, 4 to 72 hours for one brought from
    // another hospital.
    in.admitDelay = p.inborn ? rng.between(15, 180) : rng.between(4 * 60, 72 * 60);

    // Preterm infants go home near term; term infants after some days.
    if (week < 35) {
        // Aims at 35 weeks (245 days) or up to 3 weeks later. A child born at 28 weeks (196 days)
        // stays 49 to 70 days, plus up to 7 more. Shortly before 35 weeks the difference gets
        // small, so 7 days are the least.
        in.losDays = std::max(7, 35 * 7 + rng.between(0, 21) - in.gaDays) + rng.between(0, 7);
        if (week < 27) in.losDays += rng.between(0, 21);
    } else if (week < 37) {
        in.losDays = rng.between(5, 16);
    } else {
        // One term baby in ten stays 8 days or longer. planStays reads 8 days as the sign of a
        // sick child, so the two ranges must not overlap.
        in.losDays = rng.chance(0.1) ? rng.between(8, 21) : rng.between(2, 7);
    }

    // An infant in the census has no ending yet; it keeps its full planned stay.
    if (!p.census) {
        const double death = week < 24 ? 0.25 : week < 26 ? 0.12 : week < 28 ? 0.05 : week < 32 ? 0.015 : 0.004;
        // One draw against stacked limits. At 25 weeks: below 0.12 the child dies, below 0.16 it
        // is transferred, below 0.18 it moves to pediatrics, and otherwise it goes home.
        const double draw = rng.unit();
        if (draw < death) {
            in.disposition = Disposition::Expired;
            // A death falls in the first half of the planned stay and may come on the day of
            // admission.
            in.losDays = rng.between(0, in.losDays / 2);
        } else if (draw < death + 0.04) {
            in.disposition = Disposition::Transfer;
            // Between 20 % and 70 % of the planned stay, but at least a day.
            in.losDays = std::max(1, static_cast<int>(in.losDays * (0.2 + 0.5 * rng.unit())));
        } else if (draw < death + 0.06) {
            in.disposition = Disposition::Pediatrics;
        }
        // A few healthy babies are recorded at birth and never admitted.
        in.neverAdmitted = p.births == 1 && week >= 37 && rng.chance(0.01);
    }
    const int referral = rng.weighted({40, 55, 5});
    in.referredBy = QString::fromLatin1(referral == 0 ? "P" : referral == 1 ? "O" : "U");
    mInfants.push_back(in);
}

// Gives each pregnancy a mother and hands out the patient, mother, pregnancy and fetus keys. It
// needs the planned births and must run before planStays, which goes through the infants by
// patient key.
void Generation::assignMothersAndKeys() {
    UnitRandom rng(seedFor(3));
    std::vector<int> order(mPregnancies.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The keys follow the time of birth, not the order of planning, so a higher key means a birth
    // at the same time or later. Just the index list is sorted; the pregnancies stay where other
    // entries refer to them.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Pregnancy& pa = mPregnancies[size_t(a)];
        const Pregnancy& pb = mPregnancies[size_t(b)];
        return pa.birth != pb.birth ? pa.birth < pb.birth : pa.creation < pb.creation;
    });

    // Each counter starts at the highest key already stored and is raised before use, so the first
    // new patient after 500 is 501.
    int nextPatient = static_cast<int>(maxOf("Infants", "PatientID"));
    int nextMother = static_cast<int>(maxOf("Mothers", "MotherID"));
    int nextPregnancy = static_cast<int>(maxOf("Pregnancies", "PregnancyID"));
    int nextFetus = static_cast<int>(maxOf("Fetuses", "FetusID"));
    // Kept by site, so a mother who comes back delivers at the same hospital.
    std::vector<std::vector<int>> mothersBySite(mSites.size());

    for (const int index : order) {
        Pregnancy& p = mPregnancies[size_t(index)];
        const qint64 birthDay = dayOf(p.birth);
        // Now and then a mother of an earlier baby of the unit delivers again.
        int chosen = -1;
        auto& earlier = mothersBySite[size_t(p.site)];
        if (!earlier.empty() && rng.chance(0.04)) {
            const int candidate = earlier[rng.below(static_cast<std::uint32_t>(earlier.size()))];
            // 300 days is the longest pregnancy that planPregnancy can draw (42 weeks and 6 days),
            // so the new one cannot have begun before the last delivery. A candidate who delivered
            // too recently is not replaced by another; a new mother is made.
            if (mMothers[size_t(candidate)].lastDelivery <= birthDay - 300) chosen = candidate;
        }
        if (chosen < 0) {
            Mother m;
            m.site = p.site;
            m.first = QString::fromUtf8(rng.pick(kWomenNames));
            if (rng.chance(0.3)) m.middle = QString::fromUtf8(rng.pick(kMiddleNames));
            m.last = QString::fromUtf8(rng.pick(kLastNames));
            m.maiden = rng.chance(0.6) ? m.last : QString::fromUtf8(rng.pick(kLastNames));
            // Around 28 years with a spread of 5.5, held between 15 and 46.
            const int age = static_cast<int>(std::clamp(28.0 + 5.5 * rng.normal(), 15.0, 46.0));
            // Whole years, a day for each leap year among them, and part of a further year: for 28
            // years 10220 + 7 days and up to 364 more.
            m.birthDay = birthDay - static_cast<qint64>(age) * 365 - age / 4 - rng.between(0, 364);
            const int blood = rng.weighted({44, 10, 4, 42});
            const char* const types[] = {"O", "B", "AB", "A"};
            m.bloodType = QString::fromLatin1(types[blood]);
            m.bloodRh = rng.chance(0.85) ? QStringLiteral("+") : QStringLiteral("-");
            // The index drawn is the number itself, 0 to 4.
            m.priorPregnancies = rng.weighted({40, 30, 17, 8, 5});
            // Each earlier pregnancy gets exactly one outcome, so the three counts add up to the
            // number of pregnancies.
            for (int i = 0; i < m.priorPregnancies; ++i) {
                const int outcome = rng.weighted({75, 10, 15});
                if (outcome == 0) ++m.priorFullTerms;
                if (outcome == 1) ++m.priorPrematures;
                if (outcome == 2) ++m.priorAbortions;
            }
            m.priorLiving = m.priorFullTerms + m.priorPrematures;
            m.motherId = ++nextMother;
            chosen = static_cast<int>(mMothers.size());
            mMothers.push_back(m);
            earlier.push_back(chosen);
        }
        // Taken after the push_back above, which may have moved the mothers; a reference from
        // before it could point to freed memory.
        Mother& mother = mMothers[size_t(chosen)];
        p.mother = chosen;
        ++mother.pregnanciesHere;
        mother.lastDelivery = birthDay;
        p.pregnancyId = ++nextPregnancy;

        // Drawn once for the pregnancy, so siblings who do not take the mother's name share the
        // father's.
        const QString fatherLast = rng.chance(0.6) ? mother.last : QString::fromUtf8(rng.pick(kLastNames));
        for (const int i : p.infants) {
            Infant& in = mInfants[size_t(i)];
            in.last = rng.chance(0.75) ? mother.last : fatherLast;
            in.patientId = ++nextPatient;
            in.fetusId = ++nextFetus;
            // Just infants still in the unit have an assigned nurse. For the others the name stays
            // empty and the column null.
            if (in.census) in.nurse = nurseFor(static_cast<int>(rng.below(1000))).id;
        }
    }
}

// Stays ---------------------------------------------------------------------

void Generation::planStays() {
    // Goes through the infants by patient key, so stays are appended in that order and the draws
    // fall to the same infants each time.
    UnitRandom rng(seedFor(4));
    std::vector<int> order(mInfants.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return mInfants[size_t(a)].patientId < mInfants[size_t(b)].patientId; });
    for (const int i : order) {
        const Infant& in = mInfants[size_t(i)];
        if (in.neverAdmitted) continue;
        const Pregnancy& p = mPregnancies[size_t(in.pregnancy)];
        const int week = in.gaDays / 7;
        const bool sick = week >= 37 && in.losDays >= 8;
        // Below 34 weeks, and for a sick term baby, intensive care is certain and nothing is
        // drawn. Otherwise 60 % of the late preterm and 55 % of the term babies start there, the
        // rest in special care.
        const bool intensive = week < 34 || sick || rng.chance(week < 37 ? 0.6 : 0.55);
        planStay(rng, i, p.birth + in.admitDelay, in.losDays, in.disposition, intensive, false);

        // Some term and late-preterm babies come back after going home.
        const Stay& first = mStays.back();
        // The reference into mStays is read before the second planStay is called, as that call
        // appends and may move the vector. Do not use it afterwards.
        if (!in.census && in.disposition == Disposition::Home && week >= 35 && rng.chance(0.03)) {
            const qint64 readmitDay = dayOf(first.discharge) + rng.between(2, 10);
            const int los = rng.between(1, 5);
            // A return that would not be over by the day before the last one is dropped, so a
            // readmitted infant is not in the census.
            if (readmitDay + los <= mUntilDay - 1)
                planStay(rng, i, momentOf(readmitDay, rng.between(0, kMinutesPerDay - 1)), los, Disposition::Home,
                         rng.chance(0.3), true);
        }
    }
}

// Plans one admission: it fixes the end, appends the stay, cuts its time into department segments
// and then appends a department stay with bed rows for each. An infant still in the unit gets no
// discharge, but its planned end still shapes the segments.
void Generation::planStay(UnitRandom& rng, int infantIndex, Minutes admit, int losDays, Disposition disposition,
                          bool startIntensive, bool readmission) {
    const Infant& in = mInfants[size_t(infantIndex)];
    const Pregnancy& p = mPregnancies[size_t(in.pregnancy)];
    // Midnight at the start of the last day. Department segments planned for then or later have
    // not happened yet.
    const Minutes census = momentOf(mUntilDay, 0);

    Stay stay;
    stay.infant = infantIndex;
    stay.creation = static_cast<int>(mStays.size());
    stay.admit = admit;
    stay.disposition = disposition;
    stay.admitType = readmission ? QStringLiteral("READMIT") : p.inborn ? QStringLiteral("INBORN") : QStringLiteral("OUTBORN");
    if (!readmission && !p.inborn) stay.fromHospital = p.birthHospital;
    stay.pediatrician = rng.chance(0.05) ? QStringLiteral("unk")
                                         : mPediatricians[rng.below(static_cast<std::uint32_t>(mPediatricians.size()))].id;
    // The planned end: the discharge, or for an infant still in the unit the day it would go.
    Minutes end = losDays == 0 ? admit + rng.between(60, 600)
                               : momentOf(dayOf(admit) + losDays, rng.between(10 * 60, 16 * 60));
    // Ends a stay that would run too long at noon on the day before the last one. The second limit
    // leaves at least an hour after the admission, so the discharge cannot come before it.
    if (!in.census && dayOf(end) > mUntilDay - 1) end = std::max(admit + 60, momentOf(mUntilDay - 1, 12 * 60));
    if (!in.census) {
        stay.discharge = end;
        if (disposition == Disposition::Transfer)
            stay.transferTo = QString::fromLatin1(rng.pick(kReferringHospitals).id);
        if (disposition == Disposition::Expired) stay.causeOfDeath = QString::fromLatin1(rng.pick(kCausesOfDeath));
    }
    // The index is taken before the stay is appended. From here on the stay is reached through
    // mStays, because the local copy no longer counts.
    const int stayIndex = static_cast<int>(mStays.size());
    mStays.push_back(stay);

    // Department stays: intensive care, then often special care before going home.
    std::vector<std::pair<bool, Minutes>> segments{{startIntensive, admit}};
    // Calendar days, counted from the planned end even when the infant is still in the unit.
    const qint64 los = dayOf(end) - dayOf(admit);
    // A move to special care needs at least four days and an infant who does not die; 80 % of
    // those below 34 weeks move and half of the others.
    if (startIntensive && los >= 4 && disposition != Disposition::Expired &&
        rng.chance(in.gaDays / 7 < 34 ? 0.8 : 0.5)) {
        // After 45 % to 85 % of the stay: in one of 20 days that is about day 9 to 16. The least
        // is one day, so nobody moves on the day of admission.
        const qint64 moveDay = dayOf(admit) + std::max<qint64>(1, static_cast<qint64>(los * (0.45 + 0.4 * rng.unit())));
        const Minutes move = momentOf(moveDay, rng.between(9 * 60, 17 * 60));
        if (move < end) {
            segments.emplace_back(false, move);
            // Occasionally back to intensive care for a few days.
            const qint64 left = dayOf(end) - moveDay;
            // With 12 days left the return falls on day 2 or 3 after the move, and the infant
            // leaves again 2 to 6 days later, by day 9 at the latest. This keeps the segments in
            // order and the last one in special care.
            if (los >= 30 && left >= 12 && rng.chance(0.08)) {
                const qint64 backDay = moveDay + rng.between(2, static_cast<int>(left) - 9);
                const Minutes back = momentOf(backDay, rng.between(0, kMinutesPerDay - 1));
                const Minutes again = momentOf(backDay + rng.between(2, 6), rng.between(9 * 60, 17 * 60));
                if (back > move && again < end) {
                    segments.emplace_back(true, back);
                    segments.emplace_back(false, again);
                }
            }
        }
    }

    const char* const intensivePods[] = {"PODA", "PODB", "PODC", "PODD"};
    const char* const carePods[] = {"PODE", "PODF"};
    // Draws a pod and bed, hands them back through the last two parameters and notes the move in
    // mLocations. The id there is 0 until numberStays.
    auto bedRow = [&](Minutes at, bool intensive, QString& pod, QString& bed) {
        pod = QString::fromLatin1(intensive ? rng.pick(intensivePods) : rng.pick(carePods));
        bed = QStringLiteral("BED%1").arg(rng.between(1, 48), 2, 10, QChar(u'0'));
        mLocations.push_back({stayIndex, at, pod, bed, 0});
    };
    for (size_t s = 0; s < segments.size(); ++s) {
        const Minutes start = segments[s].second;
        // For an infant in the census the planned move may lie in the future; the segments from
        // there on are left out.
        if (start >= census) break;
        // A segment ends where the next one starts, if that one is written at all. Otherwise it
        // stays open for an infant in the census and runs to the discharge for the others.
        const Minutes segmentEnd = s + 1 < segments.size() && segments[s + 1].second < census ? segments[s + 1].second
                                   : in.census                                                 ? kNoMoment
                                                                                               : end;
        DeptStay d;
        d.stay = stayIndex;
        d.intensive = segments[s].first;
        d.start = start;
        d.end = segmentEnd;
        bedRow(start, d.intensive, d.pod, d.bed);
        // Long stays change beds now and then.
        const Minutes limit = segmentEnd == kNoMoment ? census : segmentEnd;
        // Looks every 7 to 14 days and changes the bed in 40 % of the cases, between 09:00 and
        // 17:59. Testing 18:00 against the limit makes sure that the minute drawn still lies
        // inside the segment.
        for (qint64 day = dayOf(start) + rng.between(7, 14); momentOf(day, 18 * 60) < limit;
             day += rng.between(7, 14)) {
            if (!rng.chance(0.4)) continue;
            // Names of their own, so the department stay keeps the pod and bed it began with.
            QString pod, bed;
            bedRow(momentOf(day, rng.between(9 * 60, 18 * 60 - 1)), d.intensive, pod, bed);
        }
        mStays[size_t(stayIndex)].deptStays.push_back(static_cast<int>(mDeptStays.size()));
        mDeptStays.push_back(d);
    }
    // Going home clears the location.
    if (!in.census) mLocations.push_back({stayIndex, end, QString(), QString(), 0});
}

// Gives stays, department stays and locations their keys in order of time, across all infants. The
// entries stay in place, since others refer to them by index; just lists of indexes are sorted.
// The stable sort leaves entries of the same minute in the order they were planned.
void Generation::numberStays() {
    auto sortedIndexes = [](size_t n, auto less) {
        std::vector<int> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), less);
        return order;
    };
    int nextAdmit = static_cast<int>(maxOf("InfantAdmits", "AdmitID"));
    for (const int i : sortedIndexes(mStays.size(), [&](int a, int b) { return mStays[size_t(a)].admit < mStays[size_t(b)].admit; }))
        mStays[size_t(i)].admitId = ++nextAdmit;
    int nextDept = static_cast<int>(maxOf("InfantDepartmentStays", "InfantDepartmentStayID"));
    for (const int i : sortedIndexes(mDeptStays.size(),
                                     [&](int a, int b) { return mDeptStays[size_t(a)].start < mDeptStays[size_t(b)].start; }))
        mDeptStays[size_t(i)].id = ++nextDept;
    int nextLocation = static_cast<int>(maxOf("LocationsHistory", "LocationsHistoryID"));
    for (const int i : sortedIndexes(mLocations.size(),
                                     [&](int a, int b) { return mLocations[size_t(a)].at < mLocations[size_t(b)].at; }))
        mLocations[size_t(i)].id = ++nextLocation;
}

// Doctors rotate: an attending covers a department for a week, residents and
// nurse practitioners work in teams of four that change every month.
const Staff& Generation::attendingOn(int site, bool intensive, qint64 day) const {
    // Julian day 0 was a Monday, so the attending changes on Mondays. With ten attendings the 5
    // keeps the two departments of a site apart: in a week whose number ends in 4 the first site
    // has NEO05 in intensive and NEO10 in special care.
    const qint64 week = day / 7;
    return mAttendings[static_cast<size_t>((week + (intensive ? 0 : 5) + site * 3) % static_cast<qint64>(mAttendings.size()))];
}

// The month picks a team of four and the patient key a member, so an infant keeps its resident for
// a calendar month. In March 2024, (2024 * 12 + 3) * 4 leaves 12 when divided by 16; patient 1001
// adds 1 and gets index 13, which is NNP04.
const Staff& Generation::residentFor(int patientId, qint64 day) const {
    int y = 0, m = 0, d = 0;
    QDate::fromJulianDay(day).getDate(&y, &m, &d);
    const int team = ((y * 12 + m) * 4) % static_cast<int>(mResidents.size());
    return mResidents[static_cast<size_t>((team + patientId % 4) % static_cast<int>(mResidents.size()))];
}

bool Generation::intensiveOn(const Stay& stay, qint64 day) const {
    // The last department stay begun by this day decides, so on the day of a move the new
    // department already counts. Before the first one the answer is intensive.
    bool intensive = true;
    for (const int d : stay.deptStays)
        if (dayOf(mDeptStays[size_t(d)].start) <= day) intensive = mDeptStays[size_t(d)].intensive;
    return intensive;
}

// Writing -------------------------------------------------------------------

void Generation::record(BulkInsert& bulk) {
    // Writes what the last batch still holds, so each table's insert must pass through here once
    // its rows are complete. A skipped table is listed with its reason instead. Vitals is filled
    // by two inserts and so appears twice in the result.
    bulk.flush();
    if (!bulk.usable()) {
        mResult.skipped << bulk.skipReason();
        return;
    }
    mResult.rowsWritten.emplace_back(bulk.table(), bulk.rowsWritten());
}

// Writes what the later rows refer to: hospitals, settings, departments, pods, beds and staff.
// These inserts leave out rows that clash with existing ones, so a second run on the same database
// keeps what is there.
void Generation::writeReferenceData() {
    BulkInsert hospitals(mCn, QStringLiteral("Hospitals"), {"HospitalID", "Name", "Active"}, BulkInsert::Mode::Strict, true);
    for (const Site& s : mSites) hospitals.add({s.orgId, s.name, 1});
    for (const Hospital& h : kReferringHospitals) hospitals.add({h.id, h.name, 1});
    record(hospitals);

    // The program reads its own site from this setting; a database that has one keeps it.
    mCn.Execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                               "values ('SiteOrgID', $1, 0, 'tavrel-generate', dbo.CVTGetDate()) "
                               "on conflict (Setting) do nothing"),
                {mSites.front().orgId});
    // Its clock is the zone of the machine that makes it, as for a site the admin tool makes.
    mCn.Execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                               "values ($1, $2, 0, 'tavrel-generate', dbo.CVTGetDate()) on conflict (Setting) do nothing"),
                {QString::fromLatin1(kUnitTimeZoneSetting), workstationZoneAsServerNamesIt(mCn)});

    BulkInsert departments(mCn, QStringLiteral("Departments"),
                           {"OrgID", "DepartmentID", "DeptName", "OurService", "SortOrder", "Active"},
                           BulkInsert::Mode::Strict, true);
    // The planned stays use NICU and SCN. PEDS is named as the target when a child is discharged
    // to pediatrics.
    for (const Site& s : mSites) {
        departments.add({s.orgId, s.dept("NICU"), "Neonatal Intensive Care", 1, 1, 1});
        departments.add({s.orgId, s.dept("SCN"), "Special Care Nursery", 1, 2, 1});
        departments.add({s.orgId, s.dept("NBN"), "Newborn Nursery", 0, 3, 1});
        departments.add({s.orgId, s.dept("PEDS"), "Pediatrics", 0, 4, 1});
    }
    record(departments);

    // The pods A to F and the beds 1 to 48 must cover what planStay draws, PODA to PODF and BED01
    // to BED48.
    BulkInsert pods(mCn, QStringLiteral("Locations1"), {"Location1ID", "Description", "Active"}, BulkInsert::Mode::Strict, true);
    for (const char* pod : {"A", "B", "C", "D", "E", "F"})
        pods.add({QStringLiteral("POD") + QLatin1String(pod), QStringLiteral("Pod ") + QLatin1String(pod), 1});
    record(pods);
    BulkInsert beds(mCn, QStringLiteral("Locations2"), {"Location2ID", "Description", "Active"}, BulkInsert::Mode::Strict, true);
    for (int bed = 1; bed <= 48; ++bed)
        beds.add({QStringLiteral("BED%1").arg(bed, 2, 10, QChar(u'0')), QStringLiteral("Bed %1").arg(bed), 1});
    record(beds);

    BulkInsert staff(mCn, QStringLiteral("MedicalStaff"),
                     {"MedicalStaffID", "Active", "FirstName", "MiddleName", "LastName", "StaffCategory", "MedicalGroupID"},
                     BulkInsert::Mode::Strict, true);
    // Nurse practitioners come with the residents' list, so these five lists hold all the staff.
    for (const auto* list : {&mAttendings, &mResidents, &mNurses, &mObstetricians, &mPediatricians})
        for (const Staff& s : *list) staff.add({s.id, 1, s.first, textOrNull(s.middle), s.last, s.category, s.group});
    record(staff);

    writeLabCodeLists();
}

// The code lists the staged results name (glucose methods, blood gas types,
// specimen sources, substances, drugs, exams), so that every kind of staged
// specimen can be transferred. A code the database already has is kept.
void Generation::writeLabCodeLists() {
    // The new keys are the highest existing one plus a running number. That number counts just the
    // rows that pass the not exists test, so a second run adds nothing and leaves no gaps.
    mCn.Execute(QStringLiteral(
        "insert into NursingFlowSheetCodes (NursingFlowSheetCodeID, CodeType, Code, CodeDescription, Active, "
        "SortSequence) "
        "select (select coalesce(max(NursingFlowSheetCodeID), 0) from NursingFlowSheetCodes) + row_number() over (), "
        "v.t, v.c, v.d, 1, v.s from (values ('GlucoseMethod', 'lab', 'Laboratory', 1), "
        "('GlucoseMethod', 'acc', 'Accucheck', 2), ('BloodGasType', 'ABG', 'Arterial', 1), "
        "('BloodGasType', 'CBG', 'Capillary', 2), ('BloodGasType', 'VBG', 'Venous', 3)) as v(t, c, d, s) "
        "where not exists (select 1 from NursingFlowSheetCodes n where n.CodeType = v.t and n.Code = v.c)"));
    BulkInsert sources(mCn, QStringLiteral("ToxScreenSources"), {"SourceID", "Description", "SortOrder", "Active"},
                       BulkInsert::Mode::IfPresent, true);
    int order = 0;
    for (const char* source : {"Urine", "Meconium", "Blood"}) sources.add({source, source, ++order, 1});
    record(sources);
    BulkInsert substances(mCn, QStringLiteral("ToxScreenCodes"), {"ToxScreenCodeID", "Description", "Active"},
                          BulkInsert::Mode::IfPresent, true);
    substances.add({"amphet", "Amphetamines", 1});
    substances.add({"cocaine", "Cocaine", 1});
    substances.add({"mari", "Marijuana", 1});
    substances.add({"opiods", "Opiods", 1});
    record(substances);
    BulkInsert drugs(mCn, QStringLiteral("MedicationCodesGeneral"), {"Code", "CodeDescription", "Active", "MedLevel"},
                     BulkInsert::Mode::IfPresent, true);
    drugs.add({"Gent", "Gentamycin", 1, 1});
    drugs.add({"Vanco", "Vancomycin", 1, 1});
    // The medications the unit's orders name.
    drugs.add({"12", "Caffeine citrate", 1, 0});
    drugs.add({"15", "Ampicillin", 1, 0});
    record(drugs);
    // Codes 12 and 15 stand in both medication lists, because writeClinicalRecords puts the same
    // code into GeneralMedicationID and MedicationCodeID.
    BulkInsert medications(mCn, QStringLiteral("MedicationCodes"), {"MedicationCodeID", "BrandName", "GenericName"},
                           BulkInsert::Mode::IfPresent, true);
    medications.add({"12", "Cafcit", "Caffeine citrate"});
    medications.add({"15", "Principen", "Ampicillin"});
    record(medications);
    BulkInsert exams(mCn, QStringLiteral("SpecialLabExamCodes"), {"SpecialExamID", "SpecialExamName", "Infection"},
                     BulkInsert::Mode::IfPresent, true);
    exams.add({"HepB", "Hepatitis B Screen", 1});
    record(exams);
}

// Writes each pregnancy with its mother, address, delivery, comment and children. Nine inserts are
// filled side by side, and each sends a batch when it is full, so a child's row may reach the
// server before its mother's. That works because run defers the reference checks to the commit.
void Generation::writeBirthRecords() {
    UnitRandom rng(seedFor(5));
    BulkInsert mothers(mCn, QStringLiteral("Mothers"),
                       {"OrgID", "MotherID", "CurrentFirstName", "CurrentMiddleName", "CurrentLastName", "MaidenLastName",
                        "DateOfBirth", "BloodType", "BloodRh", "MedicalRecordNumber", "active", "UpdatedBy", "UpdatedOn"});
    BulkInsert demographics(mCn, QStringLiteral("PregnancyMotherDemog"),
                            {"OrgID", "PregnancyID", "MotherAddrNumber", "MotherAddrStreet", "MotherAddrStreetType",
                             "MotherAddrApptNumber", "MotherAddrCity", "MotherInsideCity", "MotherAddrState",
                             "MotherAddrZipCode5", "motheraddrcounty", "MotherAddressCountryID", "MotherPhone",
                             "MotherEmail", "MotherYearsOfEducation", "UpdatedBy", "UpdatedOn"});
    BulkInsert pregnancies(mCn, QStringLiteral("Pregnancies"),
                           {"OrgID", "PregnancyID", "MotherID", "PregnancyNumHere", "MotherFirstName", "MotherMiddleName",
                            "MotherLastName", "Pregnancies", "FullTerms", "Prematures", "Abortions", "LivingChildren",
                            "LastMenstrualPeriodDate", "AssignedEDC", "AssignedEDCBasedOn", "FatherFirstName",
                            "FatherLastName", "PriorCSection", "PrenatalCare", "VBACPriorAttempt",
                            "PrenatalCareDateStarted", "DoctorIDPrimaryOB", "DoctorGroupIDPrimaryOB",
                            "ReferredToNeonatolgistBy", "FirstBreastPumpDate", "FirstBreastPumpTime",
                            "TotalNumberOfFetuses", "active", "UpdatedBy", "UpdatedOn"});
    BulkInsert deliveries(mCn, QStringLiteral("PregnancyDeliveryStatistics"),
                          {"OrgID", "PregnancyID", "LaborOnsetDate", "LaborOnsetTime", "LaborCompleteDate",
                           "LaborCompleteTime", "UltimateDeliveryMethod", "DeliveredHere", "TriedVBAC",
                           "EstimatedBloodLoss", "WeightGainLoss", "DoctorIDDelivering", "DoctorGroupIDDelivering",
                           "MotherAge", "UpdatedBy", "UpdatedOn"});
    BulkInsert comments(mCn, QStringLiteral("PregnancyComments"),
                        {"OrgID", "PregnancyID", "MotherID", "BirthHistoryComments", "UpdatedBy", "UpdatedOn"});
    BulkInsert infants(mCn, QStringLiteral("Infants"),
                       {"OrgID", "PatientID", "MotherID", "PregnancyID", "FetusID", "MedicalRecordNumber", "AlternateID",
                        "FirstName", "MiddleName", "LastName", "GenderCodeID", "BloodType", "BloodRh", "FatherFirstName",
                        "FatherLastName", "ShowMonitorsInterface", "referredby", "AssignedNurseID", "UpdatedBy",
                        "UpdatedOn"});
    BulkInsert births(mCn, QStringLiteral("InfantLiveBirths"),
                      {"OrgID", "PatientID", "PregnancyID", "BirthDate", "BirthTime", "BirthOrder", "OutOfTotalBirths",
                       "GestationalAgeWeeks", "GestationalAgeDaysAdd", "BasisOfGestationalAge", "SizeVsGestationalAge",
                       "BirthWeight", "Length", "headcirc", "ChestGirth", "CordVesselsCount", "ApgarScore1Min",
                       "ApgarScore5Min", "ApgarScore10Min", "BandNumber", "UltimateDeliveryMethod", "HospitalID",
                       "MotherTransportedFromHospitalID", "ParentsRequestedSSN", "UpdatedBy", "UpdatedOn"});
    BulkInsert fetuses(mCn, QStringLiteral("Fetuses"),
                       {"OrgID", "FetusID", "PregnancyID", "FetusIDWithinMother", "GenderCodeID", "MembraneRuptureDate",
                        "MembraneRuptureTime", "FluidClear", "FluidBlood", "FluidMeconium", "UpdatedBy", "UpdatedOn"});
    BulkInsert birthVitals(mCn, QStringLiteral("Vitals"),
                           {"OrgID", "PatientID", "DataDate", "DataTime", "Weight", "WorkingWeight", "HeadCirc", "Length",
                            "AdmitID", "UpdatedBy", "UpdatedOn"});

    std::vector<int> order(mPregnancies.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // By pregnancy key, which is also the order of birth, so a mother's first delivery here comes
    // before her second.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return mPregnancies[size_t(a)].pregnancyId < mPregnancies[size_t(b)].pregnancyId; });
    std::vector<bool> motherWritten(mMothers.size(), false);
    std::vector<int> pregnancyNumber(mMothers.size(), 0);

    for (const int index : order) {
        const Pregnancy& p = mPregnancies[size_t(index)];
        Mother& mother = mMothers[size_t(p.mother)];
        const QString org = mSites[size_t(p.site)].orgId;
        const qint64 birthDay = dayOf(p.birth);
        const QString clerk = nurseFor(static_cast<int>(rng.below(1000))).id;
        // Held at the last allowed moment, so that no row of a birth shortly before now claims to
        // be written in the future.
        const Minutes recorded = std::min(p.birth + rng.between(30, 240), mNow);
        // Counts this mother's deliveries as they are written: 1 for her first here.
        const int numberHere = ++pregnancyNumber[size_t(p.mother)];
        const int earlierHere = numberHere - 1;

        // A mother who delivered twice has two pregnancies but one row, written with the first.
        if (!motherWritten[size_t(p.mother)]) {
            motherWritten[size_t(p.mother)] = true;
            // The record number is 2000000 plus the key with an M in front. writeAdmissionMessages
            // builds the same text again, as other writers do with 4000000 plus the patient key
            // and V with 700000000 plus the admission key; change each in all places together.
            mothers.add({org, mother.motherId, mother.first, textOrNull(mother.middle), mother.last, mother.maiden,
                         dateCell(mother.birthDay), mother.bloodType, mother.bloodRh,
                         QStringLiteral("M%1").arg(2000000 + mother.motherId), true, clerk, momentCell(recorded)});
        }

        const City& city = rng.pick(kCities);
        // Numbers from 555-0100 to 555-0199 are set aside for invented people.
        const QString phone = QStringLiteral("(%1) 555-01%2").arg(QLatin1String(city.areaCode)).arg(rng.between(0, 99), 2, 10, QChar(u'0'));
        QString email;
        if (rng.chance(0.7)) {
            // Apostrophes and spaces must go to give a valid address: Maria Van Buren with the
            // number 7 becomes maria.vanburen7 before the at sign.
            QString local = mother.first + u'.' + mother.last;
            local.remove(u'\'');
            local.remove(u' ');
            email = local.toLower() + QString::number(rng.between(1, 99)) + QStringLiteral("@example.com");
        }
        demographics.add({org, p.pregnancyId, QString::number(rng.between(100, 9999)),
                          QString::fromLatin1(rng.pick(kStreets)), QString::fromLatin1(rng.pick(kStreetTypes)),
                          rng.chance(0.2) ? Cell(QString::number(rng.between(1, 40))) : Cell(nullptr),
                          QString::fromLatin1(city.name), rng.chance(0.7), QString::fromLatin1(city.state),
                          QString::fromLatin1(city.zip), QString::fromLatin1(city.county), "USA", phone, textOrNull(email),
                          rng.between(10, 20), clerk, momentCell(recorded)});

        // Earlier pregnancies elsewhere, those here and the present one: with 2 before and her
        // second delivery here, 2 + 1 + 1 = 4.
        const int gravida = mother.priorPregnancies + earlierHere + 1;
        // Counted back from the birth, so the dates agree with the gestational age. For a birth at
        // 213 days the due date, 280 days after this one, lies 67 days after the birth.
        const qint64 lmp = birthDay - p.gaDays;
        // Needs an earlier delivery. For a first child the condition fails at once and nothing is
        // drawn.
        const bool priorCesarean = (mother.priorFullTerms + mother.priorPrematures + earlierHere) > 0 && rng.chance(0.2);
        const bool fatherKnown = rng.chance(0.85);
        const QString fatherFirst = fatherKnown ? QString::fromUtf8(rng.pick(kMenNames)) : QString();
        const QString infantLast = mInfants[size_t(p.infants.front())].last;
        bool pumped = rng.chance(0.6);
        const Minutes pump = p.birth + rng.between(60, 30 * 60);
        // The first pumping is 1 to 30 hours after the birth. If that is still to come, both
        // columns stay null.
        pumped = pumped && pump <= mNow;
        // One cell for each column in the list above, in the same order. add checks the number of
        // cells but not their places, so a new column must go into both at the same position.
        pregnancies.add({org, p.pregnancyId, mother.motherId, numberHere, mother.first, textOrNull(mother.middle),
                         mother.last, gravida, mother.priorFullTerms, mother.priorPrematures, mother.priorAbortions,
                         mother.priorLiving + earlierHere, dateCell(lmp), dateCell(lmp + 280), p.edcBasis,
                         textOrNull(fatherFirst), fatherKnown ? Cell(infantLast) : Cell(nullptr), priorCesarean,
                         p.prenatalCare, priorCesarean && rng.chance(0.3),
                         p.prenatalCare ? dateCell(lmp + rng.between(42, 140)) : Cell(nullptr), p.ob->id, p.ob->group,
                         "O", pumped ? dateOf(pump) : Cell(nullptr), pumped ? timeOf(pump) : Cell(nullptr), p.births,
                         true, clerk, momentCell(recorded)});

        // Half of the C deliveries happen without labor, and then the onset is null. The other
        // methods have it without a draw.
        const bool labored = p.method != QStringLiteral("C") || rng.chance(0.5);
        const Minutes onset = labored ? p.birth - rng.between(2 * 60, 20 * 60) : kNoMoment;
        // The difference of the years, less one if her birthday has not come yet: born in June
        // 1995 and delivering in March 2024 she is 28.
        int age = QDate::fromJulianDay(birthDay).year() - QDate::fromJulianDay(mother.birthDay).year();
        if (QDate::fromJulianDay(birthDay).dayOfYear() < QDate::fromJulianDay(mother.birthDay).dayOfYear()) --age;
        const bool vaginal = p.method == QStringLiteral("V");
        // A delivery at another hospital has no doctor of this unit, so both doctor columns stay
        // null.
        deliveries.add({org, p.pregnancyId, dateOf(onset), timeOf(onset), dateOf(p.birth), timeOf(p.birth), p.method,
                        p.inborn, priorCesarean && vaginal,
                        vaginal ? rng.between(150, 600) : rng.between(500, 1200), rng.between(15, 40),
                        p.inborn ? Cell(p.ob->id) : Cell(nullptr), p.inborn ? Cell(p.ob->group) : Cell(nullptr), age,
                        clerk, momentCell(recorded)});

        const int week = p.gaDays / 7;
        const char* const methods[] = {"vaginal delivery", "cesarean section", "emergency cesarean section"};
        const int method = p.method == QStringLiteral("V") ? 0 : p.method == QStringLiteral("C") ? 1 : 2;
        // Each arg fills the lowest marker still open, so the calls must stay in the order of the
        // markers. The result reads for example "G2P1 30-year-old mother, with prenatal care.
        // Singleton at 30 3/7 weeks by vaginal delivery."
        QString history = QStringLiteral("G%1P%2 %3-year-old mother, %4 prenatal care. %5 at %6 %7/7 weeks by %8.")
                              .arg(gravida)
                              .arg(mother.priorFullTerms + mother.priorPrematures + earlierHere)
                              .arg(age)
                              .arg(p.prenatalCare ? QStringLiteral("with") : QStringLiteral("without"))
                              .arg(p.births == 1 ? QStringLiteral("Singleton") : p.births == 2 ? QStringLiteral("Twins")
                                                                                              : QStringLiteral("Triplets"))
                              .arg(week)
                              .arg(p.gaDays % 7)
                              .arg(QLatin1String(methods[method]));
        if (!p.inborn) history += QStringLiteral(" Born at an outside hospital and transported.");
        comments.add({org, p.pregnancyId, mother.motherId, history, clerk, momentCell(recorded)});

        // The birth row words the basis differently from the pregnancy row: Exam becomes OB Exam,
        // and what is left over becomes Neo Exam.
        const char* const bases[] = {"LMP", "Ultrasound", "OB Exam", "Neo Exam"};
        const int basis = p.edcBasis == QStringLiteral("LMP") ? 0 : p.edcBasis == QStringLiteral("Ultrasound") ? 1
                          : p.edcBasis == QStringLiteral("Exam")                                             ? 2
                                                                                                              : 3;
        for (const int i : p.infants) {
            const Infant& in = mInfants[size_t(i)];
            // The factor is 0 for the first child, which is thus born exactly at the planned
            // moment; a twin follows 1 to 4 minutes later.
            const Minutes born = p.birth + (in.order - 1) * rng.between(1, 4);
            const char* const bloodTypes[] = {"O", "B", "AB", "A"};
            const char* const infantType = rng.pick(bloodTypes);
            infants.add({org, in.patientId, mother.motherId, p.pregnancyId, in.fetusId,
                         QString::number(4000000 + in.patientId), QStringLiteral("A%1").arg(in.patientId, 7, 10, QChar(u'0')),
                         in.first, textOrNull(in.middle), in.last, in.sex, rng.chance(0.7) ? Cell(infantType) : Cell(nullptr),
                         rng.chance(0.7) ? Cell(rng.chance(0.85) ? "+" : "-") : Cell(nullptr), textOrNull(fatherFirst),
                         fatherKnown ? Cell(infantLast) : Cell(nullptr), rng.chance(0.2), in.referredBy,
                         textOrNull(in.nurse), clerk, momentCell(recorded)});
            // 1.28 standard deviations cut off about a tenth of a normal distribution at each end.
            const char* size = in.sizeZ < -1.28 ? "Small" : in.sizeZ > 1.28 ? "Large" : "Appropriate";
            // The chest is taken as 1.5 less than the head, one child in 200 has two cord vessels
            // instead of three, and the band number is the patient key padded to eight digits.
            births.add({org, in.patientId, p.pregnancyId, dateOf(born), timeOf(born), in.order, p.births,
                        in.gaDays / 7, in.gaDays % 7, bases[basis], size, in.birthWeight, in.length, in.headCirc,
                        oneDecimal(in.headCirc - 1.5), rng.chance(0.005) ? 2 : 3, in.apgar1, in.apgar5,
                        in.apgar10 < 0 ? Cell(nullptr) : Cell(in.apgar10), QStringLiteral("B%1").arg(in.patientId, 8, 10, QChar(u'0')),
                        p.method, p.birthHospital, textOrNull(p.transportedFrom), rng.chance(0.8), clerk,
                        momentCell(recorded)});
            const Minutes rupture = born - (rng.chance(0.1) ? rng.between(18 * 60, 72 * 60) : rng.between(0, 12 * 60));
            // One draw for three columns, so exactly one of clear, blood and meconium is true.
            const int fluid = rng.weighted({85, 5, 10});
            fetuses.add({org, in.fetusId, p.pregnancyId, in.order, in.sex, dateOf(rupture), timeOf(rupture), fluid == 0,
                         fluid == 1, fluid == 2, clerk, momentCell(recorded)});
            // The measurements at birth belong to no admission yet, hence the 0. writeStays adds
            // those of the stay to the same table under its own key.
            birthVitals.add({org, in.patientId, dateOf(born), timeOf(born), in.birthWeight, in.birthWeight, in.headCirc,
                             in.length, 0, clerk, momentCell(recorded)});
        }
    }
    for (BulkInsert* b : {&mothers, &pregnancies, &demographics, &deliveries, &comments, &infants, &births, &fetuses})
        record(*b);
    record(birthVitals);
}

void Generation::writeStays() {
    // Goes through the stays by admission key and writes for each the admission, weekly
    // measurements, the doctors of each day, the department stays and, if it has ended, the
    // discharge. It needs the keys from numberStays.
    UnitRandom rng(seedFor(6));
    BulkInsert admits(mCn, QStringLiteral("InfantAdmits"),
                      {"OrgID", "AdmitID", "PatientID", "AdmitDate", "AdmitTime", "referredby", "DoctorIDAdmit",
                       "DoctorIDPrimary", "ResidentID", "DoctorIDPediatrician", "DateTeamReturned", "Weight",
                       "HospitalIDTransferedFrom", "AccountNumber", "AdmitTypeID", "UpdatedBy", "UpdatedOn"});
    BulkInsert discharges(mCn, QStringLiteral("InfantDischarges"),
                          {"OrgID", "AdmitID", "PatientID", "DischargeDate", "DischargeTime", "DoctorIDDischarge",
                           "DischargeDispositionCodeID", "HospitalIDTransferedTo", "DischargedToDeptID",
                           "DischargedFromDeptID", "AgencyContactName", "AgencyContactPhone", "CauseOfDeath", "UpdatedBy",
                           "UpdatedOn"});
    BulkInsert deptStays(mCn, QStringLiteral("InfantDepartmentStays"),
                         {"OrgID", "InfantDepartmentStayID", "PatientID", "AdmitID", "DepartmentID", "RoomNumber",
                          "DateStarted", "TimeStarted", "DateEnded", "TimeEnded", "UpdatedBy", "UpdatedOn"});
    BulkInsert vitals(mCn, QStringLiteral("Vitals"),
                      {"OrgID", "PatientID", "DataDate", "DataTime", "Weight", "WorkingWeight", "HeadCirc", "Length",
                       "Tempr", "HeartRate", "Respirations", "O2Sat", "BPsyst", "BPdiast", "BPmean", "AdmitID",
                       "UpdatedBy", "UpdatedOn"});
    BulkInsert locations(mCn, QStringLiteral("LocationsHistory"),
                         {"LocationsHistoryID", "OrgID", "PatientID", "AdmitID", "DataDate", "DataTime",
                          "CurrentLocation1ID", "CurrentLocation2ID", "UpdatedBy", "UpdatedOn"});
    BulkInsert daily(mCn, QStringLiteral("AdmissionDataForDate"),
                     {"OrgID", "PatientID", "AdmitID", "DataDate", "DoctorIDPrimary", "ResidentID"});
    BulkInsert admitData(mCn, QStringLiteral("AdmitData"), {"OrgID", "PatientID", "AdmitID", "GeneralComments"});
    BulkInsert dischargeInfo(mCn, QStringLiteral("DischargeInformation"), {"OrgID", "PatientID", "AdmitID"});

    std::vector<int> order(mStays.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return mStays[size_t(a)].admitId < mStays[size_t(b)].admitId; });
    const Minutes censusStart = momentOf(mUntilDay, 0);

    for (const int index : order) {
        const Stay& stay = mStays[size_t(index)];
        const Infant& in = mInfants[size_t(stay.infant)];
        const Pregnancy& p = mPregnancies[size_t(in.pregnancy)];
        const Site& site = mSites[size_t(p.site)];
        const QString& org = site.orgId;
        const qint64 admitDay = dayOf(stay.admit);
        // Attending and resident of the day of admission. The same attending signs the department
        // stays below, even those that begin weeks later.
        const Staff& attending = attendingOn(p.site, intensiveOn(stay, admitDay), admitDay);
        const Staff& resident = residentFor(in.patientId, admitDay);
        // Whole days: an infant brought in 50 hours after birth is 2 days old. The weight is then
        // read from the growth curve, so it fits the later measurements.
        const int ageAtAdmit = static_cast<int>((stay.admit - p.birth) / kMinutesPerDay);
        const int admitWeight = weightOnDay(in.birthWeight, ageAtAdmit);
        const Staff& admittingNurse = nurseFor(static_cast<int>(rng.below(1000)));

        // The team's return is dated just for infants fetched from another hospital. The account
        // number is built from the admission key, as the notes, messages and lab results build it
        // too.
        admits.add({org, stay.admitId, in.patientId, dateOf(stay.admit), timeOf(stay.admit), in.referredBy, attending.id,
                    attending.id, resident.id, stay.pediatrician,
                    stay.fromHospital.isEmpty() ? Cell(nullptr) : dateOf(stay.admit), admitWeight,
                    textOrNull(stay.fromHospital), QStringLiteral("V%1").arg(700000000 + stay.admitId), stay.admitType,
                    admittingNurse.id, momentCell(stay.admit + rng.between(5, 60))});

        const int week = in.gaDays / 7;
        QString reason = stay.admitType == QStringLiteral("READMIT")
                             ? QStringLiteral("Readmitted at %1 days of age for hyperbilirubinemia.").arg(ageAtAdmit)
                             : QStringLiteral("%1 %2/7 week infant admitted for %3.")
                                   .arg(week)
                                   .arg(in.gaDays % 7)
                                   .arg(QLatin1String(week < 37 ? rng.pick(kPretermReasons) : rng.pick(kTermReasons)));
        if (!stay.fromHospital.isEmpty()) reason += QStringLiteral(" Transferred from an outside hospital.");
        admitData.add({org, in.patientId, stay.admitId, reason});

        // Measurements at admission and weekly after it.
        auto vitalsRow = [&](Minutes at, int ageDays, const Staff& by) {
            // The mean pressure follows the gestational age: born at 28 weeks and 30 days old, the
            // base is 28 + 3 = 31 with -2 to 8 added, and 55 is the most. The upper value lies 10
            // to 15 above it and the lower 7 to 10 below, so the three keep their order.
            const double meanPressure = std::min(55, week + rng.between(-2, 8) + ageDays / 10);
            const int weight = weightOnDay(in.birthWeight, ageDays);
            // Head and length grow by the day for the first 120 days, so they gain at most 12 and
            // 15.6 over their values at birth.
            vitals.add({org, in.patientId, dateOf(at), timeOf(at), weight, weight,
                        oneDecimal(in.headCirc + std::min(ageDays, 120) * 0.1), oneDecimal(in.length + std::min(ageDays, 120) * 0.13),
                        oneDecimal(36.5 + rng.between(0, 9) / 10.0), rng.between(120, 170), rng.between(35, 65),
                        rng.between(88, 100), meanPressure + rng.between(10, 15), meanPressure - rng.between(7, 10),
                        meanPressure, stay.admitId, by.id, momentCell(at + rng.between(1, 30))});
        };
        vitalsRow(stay.admit, ageAtAdmit, admittingNurse);
        const Minutes last = stay.discharge == kNoMoment ? censusStart : stay.discharge;
        // Weekly at 20:00, starting a week after admission and stopping before the discharge or,
        // for an infant still here, before the last day begins.
        for (qint64 day = admitDay + 7; momentOf(day, 20 * 60) < last; day += 7)
            vitalsRow(momentOf(day, 20 * 60), static_cast<int>(day - dayOf(p.birth)), nurseFor(static_cast<int>(rng.below(1000))));

        // The day's attending and resident for every day of the stay, the last day included.
        const qint64 lastDay = stay.discharge == kNoMoment ? mUntilDay : dayOf(stay.discharge);
        // One row for each calendar day, both ends included: admitted on the 3rd and discharged on
        // the 5th makes three rows.
        for (qint64 day = admitDay; day <= lastDay; ++day)
            daily.add({org, in.patientId, stay.admitId, dateCell(day),
                       attendingOn(p.site, intensiveOn(stay, day), day).id, residentFor(in.patientId, day).id});

        // After the loop this holds the department of the last segment, which the discharge row
        // names as the one the infant left.
        QString lastDept;
        for (const int d : stay.deptStays) {
            const DeptStay& ds = mDeptStays[size_t(d)];
            lastDept = site.dept(ds.intensive ? "NICU" : "SCN");
            // The last letter of the pod and the last two digits of the bed: PODB and BED07 in
            // intensive care give N-B07.
            const QString room = QStringLiteral("%1-%2%3")
                                     .arg(QChar(ds.intensive ? u'N' : u'S'))
                                     .arg(ds.pod.right(1))
                                     .arg(ds.bed.right(2));
            deptStays.add({org, ds.id, in.patientId, stay.admitId, lastDept, room, dateOf(ds.start), timeOf(ds.start),
                           dateOf(ds.end), timeOf(ds.end), attending.id,
                           momentCell(std::min(ds.start + rng.between(1, 30), mNow))});
        }

        if (stay.discharge != kNoMoment) {
            const qint64 day = dayOf(stay.discharge);
            // The attending on duty on the day of discharge, who may be another than on the day of
            // admission.
            const Staff& discharging = attendingOn(p.site, intensiveOn(stay, day), day);
            // The disposition codes the discharge screen and the disposition report know.
            QString code = QStringLiteral("Home");
            // Null unless the kind of discharge fills them: a transfer names a contact with a
            // phone number, a move to pediatrics a department.
            Cell toDept(nullptr), contact(nullptr), contactPhone(nullptr);
            if (stay.disposition == Disposition::Transfer) {
                code = QStringLiteral("OtherHosp");
                contact = QString::fromUtf8(rng.pick(kWomenNames)) + u' ' + QString::fromUtf8(rng.pick(kLastNames));
                contactPhone = QStringLiteral("(937) 555-01%1").arg(rng.between(0, 99), 2, 10, QChar(u'0'));
            } else if (stay.disposition == Disposition::Expired) {
                code = QStringLiteral("Died");
            } else if (stay.disposition == Disposition::Pediatrics) {
                code = QStringLiteral("OtherDept");
                toDept = site.dept("PEDS");
            }
            discharges.add({org, stay.admitId, in.patientId, dateOf(stay.discharge), timeOf(stay.discharge),
                            discharging.id, code, textOrNull(stay.transferTo), toDept, textOrNull(lastDept), contact,
                            contactPhone, textOrNull(stay.causeOfDeath), discharging.id,
                            momentCell(stay.discharge + rng.between(5, 90))});
            dischargeInfo.add({org, in.patientId, stay.admitId});
        }
    }

    for (const LocationRow& row : mLocations) {
        const Stay& stay = mStays[size_t(row.stay)];
        const Infant& in = mInfants[size_t(stay.infant)];
        const QString& org = mSites[size_t(mPregnancies[size_t(in.pregnancy)].site)].orgId;
        // At discharge both places are empty texts, not nulls, because the strings go to Cell
        // directly. The nurse is taken from the row's own key, so nothing is drawn here.
        locations.add({row.id, org, in.patientId, stay.admitId, dateOf(row.at), timeOf(row.at), row.location1,
                       row.location2, nurseFor(row.id).id, momentCell(row.at + 2)});
    }

    for (BulkInsert* b : {&admits, &discharges, &deptStays, &vitals, &locations, &daily, &admitData, &dischargeInfo})
        record(*b);
}

// Builds the text of one note as pairs of topic code and line, in the order they are numbered. The
// codes must exist among the topics of writeCodeTables. GEN opens each note; an admission note
// adds two topics before the daily ones, and a discharge summary ends with its plan.
std::vector<std::pair<const char*, QString>> Generation::noteText(UnitRandom& rng, const Stay& stay, QLatin1String type,
                                                                  qint64 day) const {
    const Infant& in = mInfants[size_t(stay.infant)];
    const Pregnancy& p = mPregnancies[size_t(in.pregnancy)];
    const int age = static_cast<int>(day - dayOf(p.birth));
    // Gestational age today: born at 213 days and 10 days old makes 223 days, which is 31 6/7
    // weeks.
    const int corrected = in.gaDays + age;
    // The line is 37 weeks here, for the wording; writeClinicalRecords draws its own at 34.
    const bool preterm = in.gaDays < 37 * 7;
    std::vector<std::pair<const char*, QString>> lines;
    lines.emplace_back("GEN", QStringLiteral("%1 %2 is a %3-day-old infant born at %4 %5/7 weeks, now %6 %7/7 weeks "
                                             "corrected, weighing %8 g.")
                                  .arg(in.first, in.last)
                                  .arg(age)
                                  .arg(in.gaDays / 7)
                                  .arg(in.gaDays % 7)
                                  .arg(corrected / 7)
                                  .arg(corrected % 7)
                                  .arg(weightOnDay(in.birthWeight, age)));
    if (type == QLatin1String("ADM")) {
        const char* const methods[] = {"vaginal delivery", "cesarean section", "emergency cesarean section"};
        const int method = p.method == QStringLiteral("V") ? 0 : p.method == QStringLiteral("C") ? 1 : 2;
        lines.emplace_back("PERI", QStringLiteral("Born by %1%2, birth weight %3 g, Apgars %4 and %5.")
                                       .arg(QLatin1String(methods[method]),
                                            p.inborn ? QString() : QStringLiteral(" at an outside hospital"))
                                       .arg(in.birthWeight)
                                       .arg(in.apgar1)
                                       .arg(in.apgar5));
        lines.emplace_back("SOCIAL", QStringLiteral("Parents updated at the bedside and agree with the plan."));
    }
    if (type == QLatin1String("DC")) {
        QString plan;
        switch (stay.disposition) {
        case Disposition::Home:
            plan = QStringLiteral("Discharged home with the parents. Follow-up with the pediatrician in 2 to 3 days.");
            break;
        case Disposition::Transfer: {
            QString to = stay.transferTo;
            // Replaces the hospital's id by its name. An id that is not in the list would stay as
            // it is.
            for (const Hospital& h : kReferringHospitals)
                if (to == QLatin1String(h.id)) to = QString::fromLatin1(h.name);
            plan = QStringLiteral("Transferred to %1 for continued care closer to home.").arg(to);
            break;
        }
        case Disposition::Expired:
            // The day of birth is day 1 of life, so the age in days is one less.
            plan = QStringLiteral("Died on day %1 of life. Cause of death: %2.").arg(age + 1).arg(stay.causeOfDeath.toLower());
            break;
        case Disposition::Pediatrics:
            plan = QStringLiteral("Moved to the pediatric ward for continued care.");
            break;
        }
        lines.emplace_back("DCPLAN", plan);
        // A discharge summary has no breathing, feeding or bilirubin lines. It also returns before
        // their draws.
        return lines;
    }
    const char* const pretermBreathing[] = {"On CPAP +5, FiO2 0.21-0.30; no apnea in the last 24 hours.",
                                            "On nasal cannula 1 L/min; two self-resolving bradycardias overnight.",
                                            "Conventional ventilation, weaning as tolerated; last blood gas acceptable.",
                                            "In room air; caffeine continued."};
    const char* const termBreathing[] = {"In room air, comfortable work of breathing.",
                                         "On nasal cannula 0.5 L/min, weaning.",
                                         "Comfortable in room air; saturations above 95%."};
    lines.emplace_back("RESP", QString::fromLatin1(preterm ? rng.pick(pretermBreathing) : rng.pick(termBreathing)));
    const char* const milks[] = {"mother's milk", "fortified mother's milk", "donor milk", "preterm formula", "term formula"};
    // 60 to 160 mL in steps of 10.
    lines.emplace_back("FEN", QStringLiteral("Taking %1 mL/kg/day of %2; voiding and stooling.")
                                  .arg(rng.between(6, 16) * 10)
                                  .arg(QLatin1String(rng.pick(milks))));
    if (rng.chance(0.4))
        lines.emplace_back("BILI", QStringLiteral("Bilirubin %1 mg/dL, below the phototherapy line.").arg(rng.between(40, 140) / 10.0));
    return lines;
}

// Tables of subsystems that may not be in the database yet: their rows are
// written when the table is there and takes what is generated.
void Generation::writeOptionalTables() {
    UnitRandom rng(seedFor(7));
    const Minutes censusStart = momentOf(mUntilDay, 0);

    BulkInsert notes(mCn, QStringLiteral("PatientNotes"),
                     {"PatientNoteID", "OrgID", "PatientID", "AdmitID", "NoteDate", "NoteTime", "SignedDate",
                      "SignedByUserID", "CreatedByUserID", "WrittenByUserID", "CreatedForUserID", "InterfaceID",
                      "Revision", "Revised", "UpdatedBy", "UpdatedOn", "NoteTypeID", "LastName", "FirstName",
                      "MiddleName", "MedRecId", "AccountNum", "CurrAttendingFirstName", "CurrAttendingLastName",
                      "PrimAttendingFirstName", "PrimAttendingLastName", "PrintDailyAttending"},
                     BulkInsert::Mode::IfPresent);
    // The note types of the notes written below, each one the outbound interface may send.
    BulkInsert noteTypes(mCn, QStringLiteral("NoteTypes"), {"NoteTypeID", "NoteTypeDescription", "SortOrder"},
                         BulkInsert::Mode::IfPresent, true);
    BulkInsert docTypes(mCn, QStringLiteral("InterfaceDocTypes"),
                        {"DocTypeID", "NoteTypeID", "DocTypeDesc", "DocTypeCode", "Enabled"}, BulkInsert::Mode::IfPresent,
                        true);
    const struct {
        const char* id;
        const char* description;
        const char* code;
    } kNoteTypes[] = {{"ADM", "Admission Note", "AN"}, {"PROG", "Progress Note", "PN"}, {"DC", "Discharge Summary", "DS"}};
    // The document types refer to the note types, so both are written or neither is.
    if (noteTypes.usable() && docTypes.usable()) {
        qint64 nextDocType = maxOf("InterfaceDocTypes", "DocTypeID");
        int sort = 0;
        // Each document type gets a fresh key, so a clash of keys would not reveal that a note
        // type already has one. The existing ones are therefore read first, compared in upper case
        // and left out.
        const PgResult known = mCn.exec(QStringLiteral("select NoteTypeID from InterfaceDocTypes"));
        QSet<QString> haveDocType;
        for (int r = 0; r < known.rows(); ++r) haveDocType.insert(known.text(r, 0).toUpper());
        for (const auto& t : kNoteTypes) {
            noteTypes.add({t.id, t.description, ++sort});
            if (!haveDocType.contains(QString::fromLatin1(t.id))) docTypes.add({++nextDocType, t.id, t.description, t.code, 1});
        }
    }
    record(noteTypes);
    record(docTypes);
    BulkInsert noteLines(mCn, QStringLiteral("PatientNoteLines"),
                         {"PatientNoteLineID", "OrgID", "PatientNoteID", "PatientID", "AdmitID", "NoteLineCodeID",
                          "ProblemNumber", "PrintNumber", "UpdatedBy", "UpdatedOn"},
                         BulkInsert::Mode::IfPresent);
    BulkInsert noteComments(mCn, QStringLiteral("PatientNoteLineComments"),
                            {"OrgID", "PatientNoteLineCommentID", "PatientNoteLineID", "PatientNoteID", "CommentNumber",
                             "PatientNoteComment", "PlanFlag", "AdmitID", "UpdatedBy", "UpdatedOn"},
                            BulkInsert::Mode::IfPresent);
    if (notes.usable()) {
        // The note's text draws on its own, so that the rest of the unit stays as it was.
        UnitRandom words(seedFor(12));
        // A comment row names its line and a line its note, so the text is written when both
        // tables can take it; the notes themselves can go without.
        const bool withText = noteLines.usable() && noteComments.usable();
        // The column may be missing in a table that is otherwise usable, and asking for the
        // maximum of a missing column would fail and spoil the transaction.
        qint64 nextNote = notes.hasColumn(QStringLiteral("PatientNoteID")) ? maxOf("PatientNotes", "PatientNoteID") : 0;
        qint64 nextInterface = notes.hasColumn(QStringLiteral("InterfaceID")) ? maxOf("PatientNotes", "InterfaceID") : 0;
        qint64 nextLine = withText ? maxOf("PatientNoteLines", "PatientNoteLineID") : 0;
        qint64 nextComment = withText ? maxOf("PatientNoteLineComments", "PatientNoteLineCommentID") : 0;
        std::vector<int> order(mStays.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return mStays[size_t(a)].admitId < mStays[size_t(b)].admitId; });
        for (const int index : order) {
            const Stay& stay = mStays[size_t(index)];
            const Infant& in = mInfants[size_t(stay.infant)];
            const Pregnancy& p = mPregnancies[size_t(in.pregnancy)];
            const QString& org = mSites[size_t(p.site)].orgId;
            const qint64 admitDay = dayOf(stay.admit);
            // The attending of the day of admission goes into the note as the primary one; the
            // signer is the attending of the note's own day.
            const Staff& primary = attendingOn(p.site, intensiveOn(stay, admitDay), admitDay);
            // An admission note, weekly progress notes, a discharge summary; an
            // infant in the unit has notes of the last days, today's not yet signed.
            std::vector<qint64> days{admitDay};
            const qint64 lastDay = stay.discharge == kNoMoment ? mUntilDay : dayOf(stay.discharge);
            // Weekly notes stop short of the last day, which is handled below.
            for (qint64 day = admitDay + 7; day < lastDay; day += 7) days.push_back(day);
            if (stay.discharge != kNoMoment)
                days.push_back(lastDay);
            else
                for (qint64 day = std::max(admitDay + 1, mUntilDay - 2); day <= mUntilDay; ++day)
                    if (day != days.back()) days.push_back(day);
            for (const qint64 day : days) {
                // The first day gives the admission note and the last day of an ended stay the
                // summary. An infant still in the unit has progress notes up to the end.
                const char* noteType = day == days.front()                                  ? "ADM"
                                       : stay.discharge != kNoMoment && day == days.back() ? "DC"
                                                                                           : "PROG";
                const Staff& writer = rng.chance(0.6) ? residentFor(in.patientId, day)
                                                      : attendingOn(p.site, intensiveOn(stay, day), day);
                const Staff& signer = attendingOn(p.site, intensiveOn(stay, day), day);
                // Between 08:00 and 20:00, but not before half an hour after the admission.
                const Minutes written = std::max(stay.admit + 30, momentOf(day, rng.between(8 * 60, 20 * 60)));
                // Notes of an ended stay are signed, and so are those of earlier days. The
                // signature follows 30 minutes to 24 hours after the writing, at the latest in the
                // minute before the last day begins.
                const bool signedNote = stay.discharge != kNoMoment || day < mUntilDay;
                const Minutes signedAt = signedNote ? std::min(written + rng.between(30, 24 * 60), censusStart - 1) : kNoMoment;
                // Not written yet at this hour of the last day.
                if (written > mNow) continue;
                const Minutes stamped = signedNote ? std::min(signedAt, mNow) : written;
                // The keys are raised here, after notes not yet written were passed over, so the
                // numbers run without gaps. The rows for lines and comments below then use
                // nextNote as the key of this note.
                notes.add({++nextNote, org, in.patientId, stay.admitId, dateOf(written), timeOf(written),
                           momentCell(signedNote ? stamped : kNoMoment), signedNote ? Cell(signer.id) : Cell(nullptr),
                           writer.id, writer.id, signer.id, ++nextInterface, 1, 0, writer.id, momentCell(stamped),
                           noteType, in.last, in.first, textOrNull(in.middle), QString::number(4000000 + in.patientId),
                           QStringLiteral("V%1").arg(700000000 + stay.admitId), signer.first, signer.last,
                           primary.first, primary.last, false});
                if (!withText) continue;
                // Numbers the topics within the note from 1. Each line gets exactly one comment,
                // number 1, which refers to it through nextLine as just raised.
                int problemNumber = 0;
                for (const auto& [topic, text] : noteText(words, stay, QLatin1String(noteType), day)) {
                    noteLines.add({++nextLine, org, nextNote, in.patientId, stay.admitId, topic, ++problemNumber, true, writer.id,
                                   momentCell(written)});
                    noteComments.add({org, ++nextComment, nextLine, nextNote, 1, text, false, stay.admitId, writer.id,
                                      momentCell(written)});
                }
            }
        }
    }
    record(notes);
    record(noteLines);
    record(noteComments);

    BulkInsert nursing(mCn, QStringLiteral("NrsVitals1"),
                       {"NrsVitals1ID", "OrgID", "PatientID", "AdmitID", "DataDate", "DataTime", "Tempr", "HeartRate",
                        "Respirations", "O2Sat", "Revised", "Revision", "UpdatedBy", "UpdatedOn"},
                       BulkInsert::Mode::IfPresent);
    if (nursing.usable()) {
        qint64 nextEntry = nursing.hasColumn(QStringLiteral("NrsVitals1ID")) ? maxOf("NrsVitals1", "NrsVitals1ID") : 0;
        for (const Stay& stay : mStays) {
            // Just infants still in the unit are charted. The entries start an hour after
            // admission or at 17:00 two days before the last day, whichever is later, and go on
            // every four hours up to 08:00 of the last day, as far as their time of writing, five
            // minutes later, has passed.
            if (stay.discharge != kNoMoment) continue;
            const Infant& in = mInfants[size_t(stay.infant)];
            const QString& org = mSites[size_t(mPregnancies[size_t(in.pregnancy)].site)].orgId;
            // The assigned nurse charts every four hours over the last day and a half.
            for (Minutes at = std::max(stay.admit + 60, censusStart - kMinutesPerDay - 8 * 60 + 60); at <= censusStart + 8 * 60 && at + 5 <= mNow;
                 at += 4 * 60)
                nursing.add({++nextEntry, org, in.patientId, stay.admitId, dateOf(at), timeOf(at),
                             oneDecimal(36.5 + rng.between(0, 9) / 10.0), rng.between(120, 170), rng.between(35, 65),
                             rng.between(88, 100), 0, 1, in.nurse, momentCell(at + 5)});
        }
    }
    record(nursing);

    BulkInsert classifiers(mCn, QStringLiteral("CodeClassifiers"), {"CodeClassifierID", "Description", "Infants", "Active"},
                           BulkInsert::Mode::IfPresent, true);
    classifiers.add({"FOLLOWUP", "High-risk follow-up clinic", 1, 1});
    classifiers.add({"ROP", "Retinopathy screening", 1, 1});
    classifiers.add({"RESEARCH", "Enrolled in a research study", 1, 1});
    record(classifiers);
    BulkInsert classifications(mCn, QStringLiteral("CodeClassifications"), {"CodeClassifierID", "CodeType", "CodeValue"},
                               BulkInsert::Mode::IfPresent);
    if (classifications.usable()) {
        for (const Infant& in : mInfants) {
            // The classification table holds keys of several kinds as text and tells them apart by
            // the code type, here Infants.
            const QString id = QString::number(in.patientId);
            // Infants born before 32 weeks get both the follow-up and the screening mark; the
            // research mark is drawn for all.
            if (in.gaDays < 32 * 7) {
                classifications.add({"FOLLOWUP", "Infants", id});
                classifications.add({"ROP", "Infants", id});
            }
            if (rng.chance(0.05)) classifications.add({"RESEARCH", "Infants", id});
        }
    }
    record(classifications);
}

// The admission interface's staged messages of the last ten days: an admit
// (A01) for each recent stay, already transferred, and for stays of the last
// two days a demographics update (A08) still waiting for review.
void Generation::writeAdmissionMessages() {
    // The messages repeat what the other tables say of the infant, so record numbers and accounts
    // are built by the same formulas as in writeBirthRecords and writeStays.
    UnitRandom rng(seedFor(11));
    BulkInsert messages(mCn, QStringLiteral("ADTData"),
                        {"OrgID", "MsgDate", "MsgTime", "Trigger", "LastName", "FirstName", "MiddleName", "Sex",
                         "MultipleBirth", "BirthOrder", "MedRecID", "HospitalID", "BirthDate", "BirthTime",
                         "AdmissionDate", "AdmissionTime", "AssignedLocation", "MotherLastName", "MotherFirstName",
                         "MotherMRN", "Reviewed", "UpdatedBy", "UpdatedOn"},
                        BulkInsert::Mode::IfPresent);
    if (!messages.usable()) {
        record(messages);
        return;
    }
    std::vector<int> order;
    // A stay that began on the tenth day before the last one is still included.
    for (size_t i = 0; i < mStays.size(); ++i)
        if (dayOf(mStays[i].admit) >= mUntilDay - 10) order.push_back(static_cast<int>(i));
    std::sort(order.begin(), order.end(), [&](int a, int b) { return mStays[size_t(a)].admitId < mStays[size_t(b)].admitId; });
    for (const int index : order) {
        const Stay& stay = mStays[size_t(index)];
        const Infant& in = mInfants[size_t(stay.infant)];
        const Pregnancy& p = mPregnancies[size_t(in.pregnancy)];
        const Mother& mother = mMothers[size_t(p.mother)];
        const QString& org = mSites[size_t(p.site)].orgId;
        const bool multiple = p.births > 1;
        // 2 marks a message the interface has already transferred, with its name and the time; 1
        // marks one still waiting, where both stay null.
        const auto add = [&](const char* trigger, Minutes sent, int reviewed, const QString& first) {
            messages.add({org, dateOf(sent), timeOf(sent), trigger, in.last, first, textOrNull(in.middle), in.sex,
                          multiple ? "Y" : "N", in.order, QString::number(4000000 + in.patientId),
                          QStringLiteral("V%1").arg(700000000 + stay.admitId), dateOf(p.birth), timeOf(p.birth),
                          dateOf(stay.admit), timeOf(stay.admit), QStringLiteral("Bed %1").arg(rng.between(1, 40)),
                          mother.last, mother.first, QStringLiteral("M%1").arg(2000000 + mother.motherId), reviewed,
                          reviewed == 2 ? Cell("interface") : Cell(nullptr),
                          reviewed == 2 ? momentCell(sent + rng.between(5, 90)) : Cell(nullptr)});
        };
        // The admission message goes out 1 to 20 minutes before the admission itself.
        add("A01", stay.admit - rng.between(1, 20), 2, in.first);
        // The update follows 1 to 10 hours after the admission, but not later than now, and just
        // for infants who are still in the unit.
        if (dayOf(stay.admit) >= mUntilDay - 2 && stay.discharge == kNoMoment)
            add("A08", std::min(stay.admit + rng.between(60, 600), mNow), 1, in.first.isEmpty() ? QStringLiteral("Baby") : in.first);
    }
    record(messages);
}

// Diagnoses, orders, procedures, oxygen runs, general tasks and maternal
// risks: what the reminder rules look at. Preterm infants carry most of them.
void Generation::writeClinicalRecords() {
    // The task and result codes come with the code tables (writeCodeTables).
    UnitRandom rng(seedFor(8));

    BulkInsert risks(mCn, QStringLiteral("InfMaternalRisks"),
                     {"OrgID", "InfMaternalRiskID", "PregnancyID", "MotherID", "MaternalRiskFactorsID"},
                     BulkInsert::Mode::IfPresent);
    // The risk codes here must match those that writeCodeTables stores in MaternalRiskFactors.
    if (risks.usable()) {
        static const char* const kRisks[] = {"DIAB", "HTN", "PROM", "GBS", "PREECL"};
        qint64 next = maxOf("InfMaternalRisks", "InfMaternalRiskID");
        for (const Pregnancy& p : mPregnancies) {
            if (p.mother < 0 || !rng.chance(0.4)) continue;
            const Mother& mother = mMothers[size_t(p.mother)];
            const int count = rng.between(1, 2);
            for (int i = 0; i < count; ++i)
                risks.add({mSites[size_t(p.site)].orgId, ++next, p.pregnancyId, mother.motherId,
                           kRisks[(i + rng.between(0, 4)) % 5]});
        }
    }
    record(risks);

    BulkInsert problems(mCn, QStringLiteral("InfantProblems"),
                        {"OrgID", "InfantProblemID", "PatientID", "DateIdentified", "ProblemCodeID", "DiagnosisStatusCodeId",
                         "AdmitID", "DateResolved"},
                        BulkInsert::Mode::IfPresent);
    BulkInsert meds(mCn, QStringLiteral("InfantMedications"),
                    {"OrgID", "MedicationGivenID", "PatientID", "AdmitID", "GeneralMedicationID", "MedicationCodeID",
                     "OrderedDate", "OrderedTime", "DateEnded"},
                    BulkInsert::Mode::IfPresent);
    BulkInsert procedures(mCn, QStringLiteral("InfantProcedures"),
                          {"OrgID", "InfantProcedureID", "PatientID", "DateStarted", "TimeStarted", "ProcedureCodeID"},
                          BulkInsert::Mode::IfPresent);
    BulkInsert runs(mCn, QStringLiteral("InfantO2TherapyRuns"),
                    {"InfantO2TherapyRunID", "OrgID", "PatientID", "StartDate", "StartTime", "EndDate", "EndTime",
                     "DeliveryMode", "MaxPercentGT2hrs", "AdmitID"},
                    BulkInsert::Mode::IfPresent);
    BulkInsert tasks(mCn, QStringLiteral("Tasks"),
                     {"OrgID", "TaskID", "PatientID", "AdmitID", "TaskCodeID", "StartDate", "StartTime", "DataDate",
                      "DataTime"},
                     BulkInsert::Mode::IfPresent);
    BulkInsert results(mCn, QStringLiteral("TaskResults"),
                       {"TaskResultID", "OrgID", "TaskID", "TaskResultCodeID", "CheckState", "SortOrder"},
                       BulkInsert::Mode::IfPresent);
    // The table is asked for its highest key just when it is there and usable. A query on a
    // missing table would fail and take the whole transaction with it.
    qint64 nextProblem = problems.usable() ? maxOf("InfantProblems", "InfantProblemID") : 0;
    qint64 nextMed = meds.usable() ? maxOf("InfantMedications", "MedicationGivenID") : 0;
    qint64 nextProcedure = procedures.usable() ? maxOf("InfantProcedures", "InfantProcedureID") : 0;
    qint64 nextRun = runs.usable() ? maxOf("InfantO2TherapyRuns", "InfantO2TherapyRunID") : 0;
    qint64 nextTask = tasks.usable() ? maxOf("Tasks", "TaskID") : 0;
    qint64 nextResult = results.usable() ? maxOf("TaskResults", "TaskResultID") : 0;
    static const char* const kModes[] = {"VENT", "CPAP", "NC", "HOOD"};
    for (const Stay& stay : mStays) {
        const Infant& in = mInfants[size_t(stay.infant)];
        const QString& org = mSites[size_t(mPregnancies[size_t(in.pregnancy)].site)].orgId;
        // Below 34 weeks, the same age below which planStays starts each infant in intensive care.
        const bool preterm = in.gaDays < 34 * 7;
        // For an infant still in the unit the records reach to 08:00 of the last day, or to now if
        // that is earlier.
        const Minutes end = stay.discharge == kNoMoment ? std::min(momentOf(mUntilDay, 8 * 60), mNow) : stay.discharge;
        const Minutes span = std::max<Minutes>(end - stay.admit, 60);
        // A moment some minutes after the admission, but not past the end. In a short stay several
        // events may therefore fall on its last minute.
        const auto within = [&](Minutes from, Minutes to) { return std::min(end, stay.admit + rng.between(from, to)); };
        if (problems.usable()) {
            // A problem carries its stay; one that is resolved, the day it was
            // (worked out without drawing, so the rest of the unit stays as it was).
            if (preterm) {
                const bool resolved = stay.discharge != kNoMoment;
                const Minutes identified = within(0, 24 * 60);
                problems.add({org, ++nextProblem, in.patientId, dateOf(identified), "RDS", resolved ? "Resolved" : "Active",
                              stay.admitId, resolved ? dateOf(std::min(end, identified + 7 * 24 * 60)) : Cell(nullptr)});
            }
            if (rng.chance(preterm ? 0.5 : 0.15)) {
                // Resolved three days after it was found or at the end of the stay, whichever
                // comes first.
                const Minutes identified = within(0, 5 * 24 * 60);
                problems.add({org, ++nextProblem, in.patientId, dateOf(identified), "HYPERBILI", "Resolved", stay.admitId,
                              dateOf(std::min(end, identified + 3 * 24 * 60))});
            }
        }
        if (meds.usable() && rng.chance(preterm ? 0.9 : 0.3)) {
            const Minutes ordered = within(0, 12 * 60);
            // A course of 48 hours, cut at the end of the stay. The end column stays null just
            // when the course reaches the end and the infant is still in the unit.
            const Minutes ended = std::min(end, ordered + 48 * 60);
            // Caffeine citrate for preterm infants and ampicillin for the others, by the codes
            // that writeLabCodeLists stores.
            const char* medication = preterm ? "12" : "15";
            meds.add({org, ++nextMed, in.patientId, stay.admitId, medication, medication, dateOf(ordered),
                      timeOf(ordered), ended >= end && stay.discharge == kNoMoment ? Cell(nullptr) : dateOf(ended)});
        }
        if (procedures.usable() && preterm && rng.chance(0.6)) {
            const Minutes started = within(0, 60);
            procedures.add({org, ++nextProcedure, in.patientId, dateOf(started), timeOf(started), "INTUB"});
        }
        if (runs.usable() && preterm) {
            // Back-to-back runs of falling support; the last one may still go on.
            Minutes start = stay.admit + rng.between(0, 30);
            const int count = rng.between(1, 3);
            for (int i = 0; i < count && start < end; ++i) {
                // The stay is divided into one part more than there are runs, so that the last
                // part is usually free of oxygen: 12 days with two runs give 4 days each and 4
                // without. A run lasts at least an hour.
                const Minutes runEnd = std::min(end, start + std::max<Minutes>(60, span / (count + 1)));
                const bool open = runEnd >= end && stay.discharge == kNoMoment;
                // Below 30 weeks the runs start with VENT, otherwise with CPAP, and each further
                // run moves one place along the list.
                runs.add({++nextRun, org, in.patientId, dateOf(start), timeOf(start), open ? Cell(nullptr) : dateOf(runEnd),
                          open ? Cell(nullptr) : timeOf(runEnd), kModes[(i + (in.gaDays < 30 * 7 ? 0 : 1)) % 4],
                          rng.between(25, 60), stay.admitId});
                // The next run begins in the minute in which this one ends. Once the end of the
                // stay is reached, the loop condition stops any further run.
                start = runEnd;
            }
        }
        if (tasks.usable() && (preterm || rng.chance(0.5))) {
            // Done between one and ten days after the admission, or at the end of a shorter stay.
            const Minutes done = within(24 * 60, 10 * 24 * 60);
            // A task is set some hours before it is done.
            const Minutes started = std::max(stay.admit, done - 6 * 60);
            const bool eye = preterm;
            tasks.add({org, ++nextTask, in.patientId, stay.admitId, eye ? "EYE" : "HEAR", dateOf(started),
                       timeOf(started), dateOf(done), timeOf(done)});
            // nextTask still holds the key of the task just added. The eye exam has three result
            // codes and the hearing screen two, so these limits must follow writeCodeTables.
            if (results.usable())
                results.add({++nextResult, org, nextTask, rng.between(1, eye ? 3 : 2), "Ch", 1});
        }
    }
    record(problems);
    record(meds);
    record(procedures);
    record(runs);
    record(tasks);
    record(results);
}

// The code tables the screens pick from, so that reminder rules and note
// templates can be made on the unit: the events a rule is raised by, general
// tasks with their results, note outline topics, and the diagnoses,
// procedures and maternal risks the unit's records name (medications come
// with the lab code lists). A code
// the database already has is kept.
void Generation::writeCodeTables() {
    // Tables that are missing, or need a column not given here, are skipped; in the others a row
    // that clashes with an existing one is left out.
    BulkInsert events(mCn, QStringLiteral("TriggerEventCodes"), {"TriggerEventCodeID", "TriggerDescription"},
                      BulkInsert::Mode::IfPresent, true);
    static const char* const kEvents[][2] = {
        {"admit", "Admission"},           {"admit1st", "First admission"},  {"age", "Age"},
        {"demogchg", "Demographic change"}, {"diag", "Diagnosis"},        {"discharge", "Discharge"},
        {"Env", "Environment"},           {"general", "General task"},     {"medorder", "Medication order"},
        {"momrisk", "Maternal risk"},     {"o2", "O2 delivery mode"},      {"procedure", "Procedure"},
        {"weight", "Weight"}};
    for (const auto& e : kEvents) events.add({e[0], e[1]});
    record(events);

    BulkInsert tasks(mCn, QStringLiteral("TaskCodes"),
                     {"TaskCodeID", "TaskDescription", "TaskType", "Active", "RemindHoursBefore"},
                     BulkInsert::Mode::IfPresent, true);
    // The last number is the hours of warning before the task is due. HEPB has no type and passes
    // a null for it.
    tasks.add({"EYE", "Eye exam", "Result", 1, 24});
    tasks.add({"HEAR", "Hearing screen", "Result", 1, 24});
    tasks.add({"HUS", "Head ultrasound", "Result", 1, 12});
    tasks.add({"NBS", "Newborn metabolic screen", "Result", 1, 12});
    tasks.add({"CCHD", "Congenital heart disease screen", "Result", 1, 12});
    tasks.add({"HEPB", "Hepatitis B vaccine", Cell(nullptr), 1, 24});
    tasks.add({"CARSEAT", "Car seat test", "Checklist", 1, 24});
    record(tasks);
    BulkInsert results(mCn, QStringLiteral("TaskResultCodes"),
                       {"TaskCodeID", "TaskResultCodeID", "TaskResultDescription", "SortOrder"},
                       BulkInsert::Mode::IfPresent, true);
    // Task, result and description. The result is kept as text so that all three fit one array; it
    // is turned into a number below and also serves as the sort order.
    static const char* const kResults[][3] = {
        {"EYE", "1", "Mature retina"}, {"EYE", "2", "Immature retina"}, {"EYE", "3", "Retinopathy"},
        {"HEAR", "1", "Pass"},         {"HEAR", "2", "Refer"},          {"HUS", "1", "Normal"},
        {"HUS", "2", "Grade I-II IVH"}, {"HUS", "3", "Grade III-IV IVH"}, {"NBS", "1", "Normal"},
        {"NBS", "2", "Abnormal, repeat"}, {"CCHD", "1", "Pass"},        {"CCHD", "2", "Fail"}};
    for (const auto& r : kResults) results.add({r[0], QString::fromLatin1(r[1]).toInt(), r[2], QString::fromLatin1(r[1]).toInt()});
    record(results);

    // Outline topics, each shown under one body-system category of the template editor.
    BulkInsert topics(mCn, QStringLiteral("NoteLineCodes"),
                      {"NoteLineCodeID", "NoteLineDescription", "RelatedProblemCodeID", "PrintNumberOnNote",
                       "PrintOnSignoutSheet", "DischargePlanning", "GeneralHealth", "Perinatal", "FluidNutrition",
                       "Respiratory", "Infection", "Neurologic", "Cardiovascular", "Hematologic", "Social", "SortSeq",
                       "UpdatedBy"},
                      BulkInsert::Mode::IfPresent, true);
    struct Topic {
        const char* id;
        const char* description;
        // The problem code a topic is tied to, or a null pointer for none. RDS and HYPERBILI are
        // stored in ProblemCodes further down.
        const char* problem;
        int category;   // index into the category flags below
    };
    static const Topic kTopics[] = {
        {"GEN", "General", nullptr, 0},           {"PERI", "Perinatal history", nullptr, 1},
        {"FEN", "Fluids, electrolytes and nutrition", nullptr, 2},
        {"RESP", "Respiratory", "RDS", 3},        {"APNEA", "Apnea of prematurity", nullptr, 3},
        {"ID", "Infectious disease", nullptr, 4}, {"NEURO", "Neurology", nullptr, 5},
        {"CV", "Cardiovascular", nullptr, 6},     {"HEME", "Hematology", nullptr, 7},
        {"BILI", "Hyperbilirubinemia", "HYPERBILI", 7}, {"SOCIAL", "Social", nullptr, 8},
        {"DCPLAN", "Discharge planning", nullptr, 0}};
    int sort = 0;
    for (const Topic& t : kTopics) {
        // Exactly one of the nine flags is set, and the flags stand in the order of the columns
        // from GeneralHealth to Social: RESP has category 3, which is the column Respiratory.
        // Discharge planning has a column of its own, set for DCPLAN alone.
        int flags[9] = {};
        flags[t.category] = 1;
        topics.add({t.id, t.description, t.problem ? Cell(t.problem) : Cell(nullptr), true, true,
                    qstrcmp(t.id, "DCPLAN") == 0, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], flags[6],
                    flags[7], flags[8], ++sort, "generator"});
    }
    record(topics);

    // With the codes their maintenance screens require, so that a code opened there can be saved as it is.
    BulkInsert problems(mCn, QStringLiteral("ProblemCodes"), {"ProblemCodeID", "Description", "ICD9Code", "ICD10Code"},
                        BulkInsert::Mode::IfPresent, true);
    // These are the two problems that writeClinicalRecords gives to infants and that the topics
    // RESP and BILI refer to.
    problems.add({"RDS", "Respiratory distress syndrome", "769", "P22.0"});
    problems.add({"HYPERBILI", "Hyperbilirubinemia", "774.6", "P59.9"});
    record(problems);
    BulkInsert procedures(mCn, QStringLiteral("ProcedureCodes"), {"ProcedureCodeID", "Description", "CPTCode", "Active"},
                          BulkInsert::Mode::IfPresent, true);
    procedures.add({"INTUB", "Intubation", "31500", 1});
    record(procedures);
    BulkInsert risks(mCn, QStringLiteral("MaternalRiskFactors"), {"MaternalRiskFactorsID", "Description", "Active"},
                     BulkInsert::Mode::IfPresent, true);
    static const char* const kRisks[][2] = {{"DIAB", "Diabetes"},
                                            {"HTN", "Hypertension"},
                                            {"PROM", "Prolonged rupture of membranes"},
                                            {"GBS", "Group B streptococcus positive"},
                                            {"PREECL", "Preeclampsia"}};
    for (const auto& r : kRisks) risks.add({r[0], r[1], 1});
    record(risks);

    // The codes the generated records name in the tables the screens check them against.
    const auto codes = [this](const char* table, std::initializer_list<const char*> columns,
                              std::initializer_list<std::initializer_list<Cell>> rows) {
        // Makes, fills and records one small table in a single call. Each row needs as many cells
        // as there are columns, or add throws.
        BulkInsert bulk(mCn, QString::fromLatin1(table), columns, BulkInsert::Mode::IfPresent, true);
        for (const auto& row : rows) bulk.add(row);
        record(bulk);
    };
    // The four codes that writeStays puts into the discharge rows; a new way to end a stay needs
    // its code here.
    codes("DischargeDispositionCodes", {"DischargeDispositionCodeID", "DispositionDescription", "SortOrder", "Active"},
          {{"Home", "Home", 1, 1}, {"OtherHosp", "Other hospital", 2, 1}, {"OtherDept", "Other department", 5, 1},
           {"Died", "Died", 6, 1}});
    codes("GenderCodes", {"GenderCodeID", "GenderName", "active"}, {{"M", "Male", 1}, {"F", "Female", 1}, {"U", "Unknown", 1}});
    codes("DiagnosisStatusCodes", {"DiagnosisStatusCodeID", "DiagnosisStatusDescription"},
          {{"Active", "Active"}, {"Resolved", "Resolved"}});
    // The same four codes as kModes in writeClinicalRecords.
    codes("O2DeliveryModes", {"O2DeliveryModeID", "Description", "SortSequence", "active"},
          {{"VENT", "Conventional ventilator", 1, 1}, {"CPAP", "CPAP", 2, 1}, {"NC", "Nasal cannula", 3, 1},
           {"HOOD", "Oxygen hood", 4, 1}});
    codes("Countries", {"CountryID", "CountryName", "active"}, {{"USA", "United States", 1}});
    // The groups that prepareStaff gives to the staff. The three obstetric ones follow from its
    // rule of four doctors to a group.
    codes("MedicalGroups", {"MedicalGroupID", "Name", "Active"},
          {{"NEOGRP", "Neonatology", 1}, {"RESGRP", "Pediatric residents", 1}, {"NNPGRP", "Neonatal nurse practitioners", 1},
           {"NURSING", "Nursing", 1}, {"OBGRP1", "Obstetrics group 1", 1}, {"OBGRP2", "Obstetrics group 2", 1},
           {"OBGRP3", "Obstetrics group 3", 1}, {"PEDGRP", "Community pediatrics", 1}});
    // A state is found by its StateID, a county by its ID, both named as the addresses name them.
    mCn.Execute(QStringLiteral("insert into States (StateName, Abbreviation, StateID, Active) "
                               "select v.n, v.a, v.a, 1 from unnest($1::text[], $2::text[]) as v(n, a) "
                               "where not exists (select 1 from States s where s.StateID = v.a or s.StateName = v.n)"),
                {QStringLiteral("{Ohio,Indiana}"), QStringLiteral("{OH,IN}")});
    BulkInsert counties(mCn, QStringLiteral("CountyCodes"), {"CountyID", "CountyName", "StateID", "Active"},
                        BulkInsert::Mode::IfPresent, true);
    // Two cities may lie in one county. The set remembers county and state together, so each pair
    // is added once.
    QSet<QString> countiesAdded;
    for (const City& c : kCities) {
        const QString county = QString::fromLatin1(c.county);
        if (countiesAdded.contains(county + u'|' + QLatin1String(c.state))) continue;
        countiesAdded.insert(county + u'|' + QLatin1String(c.state));
        counties.add({county, county + QStringLiteral(" County"), c.state, 1});
    }
    record(counties);
}

// Staged lab results ---------------------------------------------------------

namespace {

// One observation the hospital's laboratory sends: its code, the lab screen
// the default translations route it to, and how its result is drawn.
struct StagedTest {
    const char* labType;
    const char* labTable;
    // The range of a drawn number. Both are 0 for a coded result and for the differential, whose
    // values come from elsewhere.
    double low, high;
    int decimals;                   // of the drawn number
    const char* const* texts = nullptr;   // a coded result instead of a number
    // Must not be larger than the number of texts, since the draw uses it as its limit.
    int textCount = 0;
};

constexpr const char* kBloodGasTypes[] = {"ABG", "CBG", "VBG"};
// The same text stands three times, so an even pick gives a positive result in one of four cases.
constexpr const char* kToxResults[] = {"None Detected", "None Detected", "None Detected", "Positive"};
// The same words as the source ids that writeLabCodeLists stores, so that a staged source finds
// its code.
constexpr const char* kToxSources[] = {"Urine", "Meconium", "Blood"};
constexpr const char* kExamResults[] = {"Negative", "Negative", "Positive", "Normal"};

// The differential's percentages are drawn together (see differential()), so that they add up to 100.
constexpr StagedTest kCbc[] = {{"wbc", "frmCBC", 5, 25, 1},  {"hgb", "frmCBC", 11, 20, 1}, {"hct", "frmCBC", 33, 60, 1},
                               {"plat", "frmCBC", 90, 400, 0}, {"seg", "frmCBC", 0, 0, 0},   {"band", "frmCBC", 0, 0, 0},
                               {"lymph", "frmCBC", 0, 0, 0},   {"mono", "frmCBC", 0, 0, 0},  {"eo", "frmCBC", 0, 0, 0}};
// Index of seg in the list above. From there the entries must keep the order in which
// differential() returns its five numbers.
constexpr int kDifferentialFirst = 4;
constexpr StagedTest kBili[] = {{"tbili", "frmBili", 2, 18, 1}, {"dbili", "frmBili", 0.1, 1.5, 1}};
constexpr StagedTest kBloodGas[] = {{"bgtype", "frmBloodGas", 0, 0, 0, kBloodGasTypes, 3},
                                    {"ph", "frmBloodGas", 7.15, 7.45, 2},
                                    {"pco2", "frmBloodGas", 30, 65, 1},
                                    {"po2", "frmBloodGas", 35, 95, 1},
                                    {"hco3", "frmBloodGas", 16, 28, 1},
                                    {"baseex", "frmBloodGas", -8, 4, 1}};
constexpr StagedTest kLft[] = {{"alb", "frmLFT", 2, 4, 1},      {"alkphos", "frmLFT", 100, 500, 0},
                               {"alt", "frmLFT", 5, 60, 0},     {"ast", "frmLFT", 10, 90, 0},
                               {"tprot", "frmLFT", 4, 7, 1},    {"phos", "frmLFT", 4, 8, 1}};
constexpr StagedTest kChemistry[] = {{"na", "frmNeoProfile", 130, 148, 0},  {"k", "frmNeoProfile", 3.5, 6.5, 1},
                                     {"cl", "frmNeoProfile", 95, 112, 0},   {"neohco3", "frmNeoProfile", 16, 28, 0},
                                     {"bun", "frmNeoProfile", 3, 30, 0},    {"creat", "frmNeoProfile", 0.3, 1.2, 1},
                                     {"gluc", "frmNeoProfile", 45, 140, 0}, {"ca", "frmNeoProfile", 7.5, 10.5, 1}};
constexpr StagedTest kUrinalysis[] = {{"usp", "frmUrinalysis", 1.002, 1.02, 3}, {"uph", "frmUrinalysis", 5, 8, 1},
                                      {"uosmo", "frmUrinalysis", 100, 500, 0},  {"una", "frmUrinalysis", 10, 60, 0},
                                      {"ucreat", "frmUrinalysis", 5, 40, 0}};
constexpr StagedTest kDrugScreen[] = {{"DSSource", "frmDrugScreen", 0, 0, 0, kToxSources, 3},
                                      {"amp", "frmDrugScreen", 0, 0, 0, kToxResults, 4},
                                      {"coc", "frmDrugScreen", 0, 0, 0, kToxResults, 4},
                                      {"mari", "frmDrugScreen", 0, 0, 0, kToxResults, 4},
                                      {"opiods", "frmDrugScreen", 0, 0, 0, kToxResults, 4}};
// A trough is drawn before a dose and a peak after it: each level is a specimen of its own.
constexpr StagedTest kMedLevel[] = {{"genttr", "frmMedLevel", 0.3, 2, 1}, {"vancotr", "frmMedLevel", 5, 20, 1},
                                    {"vancopk", "frmMedLevel", 20, 40, 1}};
constexpr StagedTest kSpecialExam[] = {{"hepb", "frmSpecialExam", 0, 0, 0, kExamResults, 4}};

// A group of tests drawn together. The span points into the constant arrays above, and
// writeStagedLabs recognises a panel by comparing that address. It also takes entry 4 of kPanels
// as the chemistry, so the order of that list matters. The weights there add up to 100 and can be
// read as percent.
struct StagedPanel {
    std::span<const StagedTest> tests;
    int weight;   // how often a unit draws it, out of the sum
};

// A unit's day: blood gases and chemistries most, drug screens and levels now and then.
const StagedPanel kPanels[] = {{kCbc, 20}, {kBili, 12}, {kBloodGas, 25}, {kLft, 5}, {kChemistry, 20},
                               {kUrinalysis, 5}, {kDrugScreen, 4}, {kMedLevel, 6}, {kSpecialExam, 3}};

// The timing a level's code names: "...tr" a trough before the dose, "...pk" a peak after it.
const char* medTiming(const char* labType) {
    return QByteArray(labType).endsWith("pk") ? "POST-DOSE" : "PRE-DOSE";
}

// Segmented, band, lymphocyte, monocyte and eosinophil percentages of one
// count, whole numbers that add up to 100 as the laboratory reports them.
std::array<int, 5> differential(UnitRandom& rng) {
    // The four drawn shares come to 12 at least and 80 at most, so the first number, which takes
    // the rest, lies between 20 and 88 and cannot become negative.
    const int band = rng.between(0, 12);
    const int lymph = rng.between(10, 50);
    const int mono = rng.between(2, 12);
    const int eo = rng.between(0, 6);
    return {100 - band - lymph - mono - eo, band, lymph, mono, eo};
}

} // namespace

void Generation::writeStagedLabs() {
    // For each specimen this picks an infant in the unit, a time and a panel, and then writes one
    // message or two. A message gives a row for each test and one row for the specimen, all tied
    // together by the session number.
    UnitRandom rng(seedFor(9));
    BulkInsert labs(mCn, QStringLiteral("LabData"),
                    {"SessionNum", "LabType", "LabTable", "LabDate", "LabTime", "MedRecID", "HospitalID", "Reviewed",
                     "Result", "Units", "AbnormalFlags", "ResultStatus", "Comments", "MessageControlID",
                     "DateTimeReceived"},
                    BulkInsert::Mode::IfPresent);
    BulkInsert specimens(mCn, QStringLiteral("LabDataSupplemental"),
                         {"SessionNum", "Reviewed", "SpecimenCollectDate", "ReportReleaseDate", "SpecimenSource",
                          "PhysicianName", "TestingLabName", "TestingLabMnemonic", "TestingLabCity", "TestingLabState"},
                         BulkInsert::Mode::IfPresent);
    // The results and their specimen belong together, so both tables must be usable. Both are
    // still recorded, so that the reason for a skipped one is reported.
    if (!labs.usable() || !specimens.usable()) {
        record(labs);
        record(specimens);
        return;
    }
    std::vector<int> inUnit;
    for (size_t i = 0; i < mStays.size(); ++i)
        if (mStays[i].discharge == kNoMoment) inUnit.push_back(static_cast<int>(i));
    // Specimens come from infants still in the unit. Without one there is nothing to draw from,
    // and the pick below would have an empty range.
    if (inUnit.empty()) {
        record(labs);
        record(specimens);
        return;
    }
    int totalWeight = 0;
    for (const StagedPanel& panel : kPanels) totalWeight += panel.weight;
    const Minutes censusStart = momentOf(mUntilDay, 0);
    // Continues behind the highest stored number, so sessions do not repeat on a second run: after
    // 40 the first one is L00000041.
    const qint64 firstSession = maxOf("LabDataSupplemental", "SuppID") + 1;
    int message = 0;

    for (int n = 0; n < mOptions.labSpecimens; ++n) {
        const Stay& stay = mStays[size_t(inUnit[size_t(rng.below(static_cast<std::uint32_t>(inUnit.size())))])];
        const Infant& in = mInfants[size_t(stay.infant)];
        // Drawn in the last two days of the stay, received within the hour.
        const Minutes drawn = std::max(stay.admit + 30, censusStart - rng.between(30, 2 * kMinutesPerDay));
        // Some specimens belong to no infant the unit knows (another ward's patient).
        const bool unmatched = rng.chance(0.03);
        // Record numbers from 9000000 and accounts with V9 belong to nobody, as the unit's own
        // start at 4000000 and V7. This holds while the patient keys stay below 5000000.
        const QString mrn = unmatched ? QString::number(9000000 + rng.between(0, 999999))
                                      : QString::number(4000000 + in.patientId);
        const QString account = unmatched ? QStringLiteral("V9%1").arg(rng.between(0, 99999999), 8, 10, QChar(u'0'))
                                          : QStringLiteral("V%1").arg(700000000 + stay.admitId);
        const QString session = QStringLiteral("L%1").arg(firstSession + n, 8, 10, QChar(u'0'));

        std::vector<const StagedPanel*> panels;
        // A weighted pick: the draw goes down by each weight until it falls inside one. With 30,
        // the 20 of the blood count leave 10, which is below the 12 of the bilirubin panel. The
        // draw is smaller than the sum, so a panel is found and the front of the list exists.
        int draw = rng.between(0, totalWeight - 1);
        for (const StagedPanel& panel : kPanels) {
            if (draw < panel.weight) {
                panels.push_back(&panel);
                break;
            }
            draw -= panel.weight;
        }
        // A blood count drawn with a chemistry shares its specimen id.
        if (panels.front()->tests.data() == kCbc && rng.chance(0.3)) panels.push_back(&kPanels[4]);
        // A level specimen holds one drug's trough or its peak.
        const size_t medTest = rng.below(static_cast<std::uint32_t>(std::size(kMedLevel)));

        Minutes received = drawn + rng.between(20, 60);
        // When there is a second message, it uses the same session number and arrives 30 minutes
        // to 3 hours after the first.
        const int messages = rng.chance(0.05) ? 2 : 1;   // a correction follows the first result
        for (int m = 0; m < messages; ++m, received += rng.between(30, 180)) {
            // Counts the messages of this run from 1. Results that came in one message share its
            // id.
            const QString controlId = QStringLiteral("MSG%1").arg(++message, 9, 10, QChar(u'0'));
            const Minutes arrived = std::min(received, mNow);
            // The text ends in 00 for the seconds, which are cut off and replaced. Starting at 10
            // they have two digits without padding.
            const QByteArray receivedText =
                formatMoment(dayOf(arrived), minuteOfDay(arrived)).chopped(2) + QByteArray::number(rng.between(10, 59));
            for (const StagedPanel* panel : panels) {
                const bool cbc = panel->tests.data() == kCbc;
                const bool medLevel = panel->tests.data() == kMedLevel;
                // Drawn again for each message, so the shares of a correction add up to 100 by
                // themselves.
                const std::array<int, 5> diff = cbc ? differential(rng) : std::array<int, 5>{};
                // A correction repeats the differential whole or not at all.
                const bool diffRepeated = m == 0 || rng.chance(0.4);
                std::span<const StagedTest> tests = panel->tests;
                // Cuts the list down to the one level chosen for this specimen. t then starts at 0
                // again, which does no harm as just the blood count looks at the position.
                if (medLevel) tests = tests.subspan(medTest, 1);
                for (size_t t = 0; t < tests.size(); ++t) {
                    const StagedTest& test = tests[t];
                    const bool inDifferential = cbc && int(t) >= kDifferentialFirst;
                    // A correction repeats only some of the observations.
                    if (m > 0 && (inDifferential ? !diffRepeated : !rng.chance(0.4))) continue;
                    QString result;
                    if (inDifferential) {
                        result = QString::number(diff[t - kDifferentialFirst]);
                    } else if (test.texts) {
                        result = QString::fromLatin1(test.texts[rng.between(0, test.textCount - 1)]);
                    } else {
                        // One of 1001 even steps through the range, then rounded to the test's
                        // decimals: from 7.15 to 7.45 the step 500 gives 7.30.
                        const double value = test.low + (test.high - test.low) * rng.between(0, 1000) / 1000.0;
                        result = QString::number(value, 'f', test.decimals);
                    }
                    // The 1 marks the result as still to be reviewed, and C tells a correction
                    // from the first result, F. For a drug level the comment holds its timing
                    // before or after the dose; for other tests it is mostly empty.
                    labs.add({session, test.labType, test.labTable, dateOf(drawn), timeOf(drawn), mrn, account,
                              1, result, Cell(nullptr), rng.chance(0.1) ? Cell("H") : Cell(nullptr),
                              m > 0 ? "C" : "F",
                              medLevel ? Cell(medTiming(test.labType))
                                       : (rng.chance(0.04) ? Cell("hemolyzed") : Cell(nullptr)),
                              controlId, Cell::text(receivedText)});
                }
            }
            // One row for each message, even when a blood count and a chemistry share the
            // specimen. The source goes by the first panel.
            specimens.add({session, 1, momentCell(drawn), momentCell(arrived),
                           panels.front()->tests.data() == kUrinalysis ? "Urine" : "Blood",
                           rng.chance(0.5) ? Cell("Dr. Ortiz") : Cell("Dr. Lindqvist"), "Central Laboratory", "CL",
                           "Springfield", "IL"});
        }
    }
    labs.flush();
    specimens.flush();
    record(labs);
    record(specimens);
}

// Fixes the time frame, plans what needs no database, and then does the rest in one transaction.
// The steps depend on each other, so their order matters.
UnitGeneratorResult Generation::run() {
    mUntilDay = mOptions.until.toJulianDay();
    const QDateTime now = mOptions.now;
    // Run at 14:30 on the last day this is 14:29. For a last day in the past it is 23:59 of that
    // day.
    mNow = std::min(momentOf(now.date().toJulianDay(), now.time().hour() * 60 + now.time().minute()) - 1,
                    momentOf(mUntilDay + 1, 0) - 1);
    // Years of 365 days; leap days are not counted, so the period may start a few days later in
    // the calendar.
    mFirstDay = mUntilDay - static_cast<qint64>(mOptions.years) * 365;
    mCensus = mOptions.census;
    mResult.census = mCensus;

    // These three just fill the vectors and do not touch the database, so they run before the
    // transaction begins. The pregnancies need the sites and the obstetricians.
    prepareSites();
    prepareStaff();
    planPregnancies();

    // If the caller already has a transaction open, the rows become part of it, and commit or
    // rollback is left to the caller.
    const bool ownTransaction = !mCn.inTransaction();
    if (ownTransaction) mCn.BeginTrans();
    try {
        // The unit is written table by table: every row stands under its parent at the commit.
        deferReferenceChecks(mCn);
        // The patient keys must exist before the stays are planned, and all stays before they are
        // numbered. These steps read the highest keys in use, so they stand inside the
        // transaction.
        assignMothersAndKeys();
        planStays();
        numberStays();
        writeReferenceData();
        writeCodeTables();
        writeBirthRecords();
        writeStays();
        writeOptionalTables();
        writeAdmissionMessages();
        writeClinicalRecords();
        if (mOptions.labSpecimens > 0) writeStagedLabs();
        if (mOptions.duplicatePair) writeDuplicatePair();
        if (ownTransaction) mCn.CommitTrans();
    } catch (...) {
        // Asked again, because the failure may have ended the transaction already. The error goes
        // on to the caller in either case.
        if (ownTransaction && mCn.inTransaction()) mCn.RollbackTrans();
        throw;
    }
    return mResult;
}

// The first infant in the unit gets a second record: the same infant row and
// birth row under a new patient key and record number, without stays.
void Generation::writeDuplicatePair() {
    // The infant must belong to the first site, because the copy is made under that site's org id.
    const auto first = std::find_if(mInfants.begin(), mInfants.end(), [&](const Infant& in) {
        return in.census && mPregnancies[size_t(in.pregnancy)].site == 0;
    });
    // Without such an infant no second record is made, and the two fields of the result stay as
    // they were.
    if (first == mInfants.end()) return;
    const QString& org = mSites.front().orgId;
    // Read from the table after the unit has been written, so the new key follows the generated
    // ones too.
    const int copy = static_cast<int>(maxOf("Infants", "PatientID")) + 1;
    const QString record = QStringLiteral("D%1").arg(copy, 7, 10, QChar(u'0'));
    for (const char* table : {"Infants", "InfantLiveBirths"}) {
        // The columns are read from the catalogue, so the copy takes over whatever the table has,
        // including columns that this code does not know.
        const PgResult columns = mCn.exec(QStringLiteral("select column_name from information_schema.columns where "
                                                         "table_schema = current_schema() and table_name = lower($1) "
                                                         "order by ordinal_position"),
                                          {QString::fromLatin1(table)});
        QStringList names, values;
        // The parameters in order: the org and the patient to copy from, then the new patient key.
        // The record number joins as the fourth if it is needed.
        QVariantList bound{org, first->patientId, copy};
        for (int r = 0; r < columns.rows(); ++r) {
            const QString column = columns.text(r, 0);
            // Quoted, because a name from the catalogue must be used exactly as stored; a quote
            // inside the name is doubled.
            const QString quoted = QLatin1Char('"') + QString(column).replace(u'"', QLatin1String("\"\"")) + QLatin1Char('"');
            names << quoted;
            if (column.compare(QLatin1String("PatientID"), Qt::CaseInsensitive) == 0)
                values << QStringLiteral("$3");
            else if (column.compare(QLatin1String("MedicalRecordNumber"), Qt::CaseInsensitive) == 0) {
                values << QStringLiteral("$4");
                // Bound just when the table has this column. PostgreSQL refuses a statement that
                // is given more parameters than it uses.
                bound << record;
            } else {
                values << quoted;
            }
        }
        const long written =
            mCn.Execute(QStringLiteral("insert into %1 (%2) select %3 from %1 where OrgID = $1 and PatientID = $2")
                            .arg(QString::fromLatin1(table), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
                        bound);
        mResult.rowsWritten.emplace_back(QString::fromLatin1(table), written);
    }
    mResult.duplicateOf = first->patientId;
    mResult.duplicate = copy;
}

[[noreturn]] void optionError(const QString& message) {
    throw RuntimeError(err::InvalidProcedureCall, message, QStringLiteral("UnitGenerator"));
}

} // namespace

UnitGenerator::UnitGenerator(UnitGeneratorOptions options) : mOptions(std::move(options)) {}

int UnitGenerator::censusFor() const {
    // A negative census means that it is to be worked out from the number of infants and years.
    if (mOptions.census >= 0) return std::min(mOptions.census, mOptions.infants);
    if (mOptions.infants <= 0) return 0;
    // A unit's occupancy: admissions a day times the average stay of about 25 days.
    const int expected = static_cast<int>(mOptions.infants * 25.0 / (std::max(1, mOptions.years) * 365.0) + 0.5);
    // 1000 infants in 2 years give 1000 * 25 / 730, about 34. A unit with infants has at least one
    // in the census.
    return std::clamp(expected, 1, mOptions.infants);
}

UnitGeneratorResult UnitGenerator::generate(Connection& cn) {
    // Works on a copy, so the defaults filled in below are not kept and a later call looks up the
    // time and the org id afresh.
    UnitGeneratorOptions o = mOptions;
    if (o.infants < 0) optionError(QStringLiteral("The number of infants must not be negative."));
    if (o.years < 1 || o.years > 100) optionError(QStringLiteral("The number of years must lie between 1 and 100."));
    if (o.sites < 1 || o.sites > static_cast<int>(std::size(kSiteNames)))
        optionError(QStringLiteral("The number of sites must lie between 1 and %1.").arg(std::size(kSiteNames)));
    if (o.labSpecimens < 0) optionError(QStringLiteral("The number of lab specimens must not be negative."));
    // Tested before censusFor is asked, which would quietly lower the number instead of reporting
    // it.
    if (o.census > o.infants) optionError(QStringLiteral("The census cannot be larger than the number of infants."));
    o.census = censusFor();
    // The present time is settled first, because the last day is taken from it when none is given.
    if (!o.now.isValid()) o.now = QDateTime::currentDateTime();
    if (!o.until.isValid()) o.until = o.now.date();
    if (o.until > o.now.date()) optionError(QStringLiteral("The last day must not lie after today."));
    if (o.orgId.isEmpty()) {
        // A database that already has a site keeps its org id. writeReferenceData stores the id
        // under the same setting, so a later run without one finds it again.
        PgResult r = cn.exec(QStringLiteral("select CurrentValue from Settings where Setting = 'SiteOrgID'"));
        o.orgId = r.rows() > 0 ? r.text(0, 0).trimmed() : QString();
        if (o.orgId.isEmpty()) o.orgId = QStringLiteral("NICU1");
    }
    // Tested after the default is filled in, so an id that came from the settings has to pass as
    // well.
    if (o.orgId.trimmed().isEmpty() || o.orgId.contains(u'\'') || o.orgId.size() > 20)
        optionError(QStringLiteral("The org ID must be 1 to 20 characters without an apostrophe."));
    return Generation(o, cn).run();
}

} // namespace tavrel
