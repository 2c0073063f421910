/*
 * Replaces the global allocation functions so that a test can make a chosen allocation fail, then
 * exercises the data layer in two groups. The first needs no database: SQL literals, the reading
 * and showing of typed numbers, and conversions of null. The second runs on a test database
 * through fixtures built on DbTest: keys, recordset copies, the server's clock and statement
 * timeouts. Failures are seen in two forms: as the number of a RuntimeError, caught by errorOf, or
 * as test::ProgramEnded with the place left in the gErr globals. These globals and gDateDelimiter
 * outlive a call, so tests set, clear or restore them around their checks.
 */
#include "support/ScriptedUi.h"
#include "support/References.h"
#include "support/TestDb.h"

#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "data/DateTimes.h"
#include "data/DbErrorNumbers.h"
#include "core/Globals.h"
#include "core/Module1.h"
#include "data/modDBFunctions.h"
#include "data/TypedNumbers.h"
#include "data/VbText.h"
#include "data/modRecordSetFunctions.h"
#include "data/TypedNumbers.h"
#include "data/RuntimeError.h"
#include "data/TypedNumbers.h"

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <optional>
#include <new>

using namespace tavrel;

namespace {
// Makes the next allocation of this thread fail, as when memory runs out.
thread_local bool tFailNextAllocation = false;
// Arms a single failure: the next operator new on this thread throws and disarms the flag. It has
// to stand directly before the call under test, or an allocation in between would take the failure
// instead.
void failNextAllocation() { tFailNextAllocation = true; }
} // namespace

// The replaced allocation functions come as a complete set (plain, array,
// nothrow, aligned; every delete), all on malloc and free: a form left to the
// library would free what another allocated (std::stable_sort's buffer, say).
namespace {
// Serves every replaced form of operator new, directly or through allocateOrNull, so the armed
// failure reaches all of them.
void* allocate(std::size_t size, std::size_t alignment) {
    if (tFailNextAllocation) {
        // Disarmed before the throw, so the handler that records the failure can allocate again.
        tFailNextAllocation = false;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken for exhausted memory below, while operator
    // new owes its caller a pointer even for size zero.
    if (size == 0) size = 1;
    void* p = nullptr;
    // malloc already aligns for max_align_t, so only stricter alignments need posix_memalign. That
    // function reports failure by its return code and leaves the pointer unspecified, hence the
    // reset to null. Memory from both calls may go to free, which lets the delete functions ignore
    // where a block came from.
    if (alignment <= alignof(std::max_align_t)) p = std::malloc(size);
    else if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
    if (!p) throw std::bad_alloc();
    return p;
}
// The nothrow forms promise null instead of an exception. Since this function is noexcept, a
// bad_alloc that left it would end the process, so it is caught here, the armed failure included.
void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// The alignment passed by the forms without an align_val_t; it selects the malloc branch.
constexpr std::size_t kPlain = alignof(std::max_align_t);
} // namespace

void* operator new(std::size_t size) { return allocate(size, kPlain); }
void* operator new[](std::size_t size) { return allocate(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size, kPlain); }
// The compiler picks the align_val_t forms for types aligned more strictly than plain new
// guarantees.
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, std::size_t(a));
}
// Each delete form is a bare free: it accepts null, and it needs neither the size nor the
// alignment that some forms pass along.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// A nothrow delete is called by the new expression itself, when the constructor throws after a
// nothrow allocation.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Returns the number of the RuntimeError that f throws, or 0 when f returns normally. Any other
// exception passes through and fails the test.
long errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

TEST(SqlLiterals, BuildsEscapedTextNumbersDatesAndTimes) {
    // The delimiter is a global that SQLDate reads at each call, so it is set before the first
    // literal and put back after the check with another one.
    gDateDelimiter = QStringLiteral("'");
    EXPECT_EQ(SQLString(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"));
    EXPECT_EQ(SQLString(QString()), QStringLiteral("NULL"));
    // A backslash is passed through as an ordinary character; only the apostrophe is doubled.
    EXPECT_EQ(SQLString(QStringLiteral("a\\b")), QStringLiteral("'a\\b'"));

    struct NumberCase { QVariant in; const char* out; };
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and the text 7.5 gives 8. True is
    // -1. A null QVariant becomes the word NULL, but the text NULL becomes 0.
    const NumberCase numbers[] = {
        {2.5, "2"}, {3.5, "4"}, {-2.5, "-2"}, {QVariant(), "NULL"}, {QStringLiteral("NULL"), "0"},
        {QStringLiteral("41"), "41"}, {QStringLiteral(" 7.5 "), "8"}, {true, "-1"}, {12, "12"},
    };
    for (const auto& c : numbers) EXPECT_EQ(SQLNumber(c.in), QString::fromLatin1(c.out)) << c.in.toString().toStdString();
    // A null QString is a type mismatch here, unlike the null QVariant above. A number too large,
    // such as 3e10, is refused as an overflow and not cut down.
    EXPECT_EQ(errorOf([] { SQLNumber(QString()); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { SQLNumber(QStringLiteral("12x")); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { SQLNumber(3e10); }), err::Overflow);

    const QDateTime moment = makeDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(SQLDate(moment), QStringLiteral("'2024-03-05'"));
    EXPECT_EQ(DateToSQL(moment), SQLDate(moment));
    EXPECT_EQ(SQLDateTime(moment), QStringLiteral("'2024-03-05 14:07:09'"));
    EXPECT_EQ(DateTimeToSQL(moment), SQLDateTime(moment));
    // A time is written on the zero date 1899-12-30, whatever day the moment had. A moment without
    // a time of day comes out as 00:00:01, not 00:00:00.
    EXPECT_EQ(SQLTime(makeDateTime(QDate(2024, 3, 5), QTime(8, 30, 15))), QStringLiteral("'1899-12-30 08:30:15'"));
    EXPECT_EQ(SQLTime(makeDateTime(QDate(2031, 1, 1))), QStringLiteral("'1899-12-30 00:00:01'"));
    gDateDelimiter = QStringLiteral("#");
    EXPECT_EQ(SQLDate(moment), QStringLiteral("#2024-03-05#"));
    EXPECT_EQ(SQLTime(moment), QStringLiteral("'1899-12-30 14:07:09'"));   // always apostrophes
    gDateDelimiter = QStringLiteral("'");
}

// A typed number is a finite one: "NaN" and infinity read as no number.
TEST(TypedNumbers, AreFiniteNumbersOnly) {
    // The rule depends on the value's type: a text with an exponent, such as 1e3, is no number,
    // while a value that already is a number passes unless it is NaN or infinite.
    struct Case {
        QVariant value;
        std::optional<double> expected;
    } cases[] = {
        {QStringLiteral(" 12.5 "), 12.5}, {QStringLiteral("-3"), -3.0}, {QStringLiteral("1e3"), std::nullopt},
        {1500, 1500.0}, {QStringLiteral("NaN"), std::nullopt}, {QStringLiteral("nan"), std::nullopt},
        {QStringLiteral("inf"), std::nullopt}, {QStringLiteral("-Infinity"), std::nullopt},
        {QStringLiteral("abc"), std::nullopt}, {QString(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt}, {QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(NumberFromValue(c.value), c.expected);
        // NumberFromText takes only text, so it is compared just for the string cases, where both
        // readers must agree.
        if (c.value.typeId() == QMetaType::QString) EXPECT_EQ(NumberFromText(c.value.toString()), c.expected);
    }
}

// The one reading of a typed number: digits with a sign and one decimal point, nothing else; the refusal names
// the box and the text.
TEST(TypedNumbers, AreDigitsAsTypedOrRefusedNamingTheBox) {
    // An empty refusal means the box accepts the text. The two refusals differ for .5, which reads
    // as 0.5 and passes in a decimal box but not in a whole one. Empty text reads as no number and
    // is still not refused, so a box may be left blank. Digits are counted on both sides of the
    // point: -1234567890.12345 has 10 + 5 = 15 and passes, 1234567890.123456 has 16 and is
    // refused.
    const struct {
        const char* typed;
        std::optional<double> read;
        const char* wholeRefusal;
        const char* decimalRefusal;
    } cases[] = {
        {"7", 7.0, "", ""},
        {" 7 ", 7.0, "", ""},
        {"+7", 7.0, "", ""},
        {"7.0", 7.0, "", ""},
        {"-1", -1.0, "", ""},
        {".5", 0.5, "Gravida must be a whole number, not .5.", ""},
        {"7.", 7.0, "", ""},
        {"1e1", std::nullopt, "Gravida must be a number, not 1e1.", "Gravida must be a number, not 1e1."},
        {"1E400", std::nullopt, "Gravida must be a number, not 1E400.", "Gravida must be a number, not 1E400."},
        {"7,5", std::nullopt, "Gravida must be a number, not 7,5.", "Gravida must be a number, not 7,5."},
        {"1,000", std::nullopt, "Gravida must be a number, not 1,000.", "Gravida must be a number, not 1,000."},
        {"\u0663", std::nullopt, "Gravida must be a number, not \u0663.", "Gravida must be a number, not \u0663."},
        {"\uFF18", std::nullopt, "Gravida must be a number, not \uFF18.", "Gravida must be a number, not \uFF18."},
        {"0x10", std::nullopt, "Gravida must be a number, not 0x10.", "Gravida must be a number, not 0x10."},
        {"7.5.1", std::nullopt, "Gravida must be a number, not 7.5.1.", "Gravida must be a number, not 7.5.1."},
        {"+-7", std::nullopt, "Gravida must be a number, not +-7.", "Gravida must be a number, not +-7."},
        {".", std::nullopt, "Gravida must be a number, not ..", "Gravida must be a number, not .."},
        {"1 000", std::nullopt, "Gravida must be a number, not 1 000.", "Gravida must be a number, not 1 000."},
        {"", std::nullopt, "", ""},
        // More digits than a double keeps are no number to the reader: 1e+17 is not what was typed.
        {"99999999999999999999999999999999999999999", std::nullopt,
         "Gravida must be a number of at most 15 digits, not 99999999999999999999999999999999999999999.",
         "Gravida must be a number of at most 15 digits, not 99999999999999999999999999999999999999999."},
        {"99999999999999999", std::nullopt, "Gravida must be a number of at most 15 digits, not 99999999999999999.",
         "Gravida must be a number of at most 15 digits, not 99999999999999999."},
        {"999999999999999", 999999999999999.0, "", ""},
        {"0.00000000000000012345", 0.00000000000000012345, "Gravida must be a whole number, not 0.00000000000000012345.",
         ""},
        {"-1234567890.12345", -1234567890.12345, "Gravida must be a whole number, not -1234567890.12345.", ""},
        {"1234567890.123456", std::nullopt, "Gravida must be a number of at most 15 digits, not 1234567890.123456.",
         "Gravida must be a number of at most 15 digits, not 1234567890.123456."},
    };
    for (const auto& c : cases) {
        // The cases hold Arabic-Indic and full-width digits, which reading as Latin-1 would turn
        // into other characters.
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ReadTypedNumber(typed), c.read);
        // The flag asks for a whole number. The caption goes in with its colon and the refusal
        // comes out without it.
        EXPECT_EQ(TypedNumberRefusal(QStringLiteral("Gravida:"), typed, true), QString::fromUtf8(c.wholeRefusal));
        EXPECT_EQ(TypedNumberRefusal(QStringLiteral("Gravida:"), typed, false), QString::fromUtf8(c.decimalRefusal));
        // A column of numbers refuses the same text the same way; a column of text takes it.
        EXPECT_EQ(ColumnValueRefusal(QStringLiteral("Gravida:"), adInteger, typed), QString::fromUtf8(c.wholeRefusal));
        // The column's type takes the place of the flag: adInteger refuses as a whole box does,
        // adNumeric as a decimal one.
        EXPECT_EQ(ColumnValueRefusal(QStringLiteral("Gravida:"), adNumeric, typed), QString::fromUtf8(c.decimalRefusal));
        EXPECT_EQ(ColumnValueRefusal(QStringLiteral("Gravida:"), adVarWChar, typed), QString());
    }
}

// A text longer than its box is refused by the box's name and as typed, never cut.
// A stored number is shown with every digit it holds, in digits the reader
// reads back as the number stored, zeros written out included (1e15); more
// digits than a double keeps show rounded to 15, which a box keeps as stored.
TEST(TypedNumbers, AStoredNumberIsShownWholeAndReadsBackAsStored) {
    // The last column tells whether the shown text gives back exactly the same double. For 0.1 +
    // 0.2 it cannot: the sum lies slightly above 0.3, rounds to 0.3 at 15 digits, and that text
    // reads as a different double. Likewise 1234567890123456 has 16 digits and is shown ending in
    // 460.
    const struct {
        double stored;
        const char* shown;
        bool readsBack;
    } cases[] = {
        {36.123456, "36.123456", true},
        {1234.567, "1234.567", true},
        {0.1, "0.1", true},
        {123456789012345, "123456789012345", true},
        {-2345.678, "-2345.678", true},
        {0.00001, "0.00001", true},
        {0.00005, "0.00005", true},
        {-0.000012345, "-0.000012345", true},
        {1.5e-7, "0.00000015", true},
        {-1e-7, "-0.0000001", true},
        {1e15, "1000000000000000", true},
        {-1e15, "-1000000000000000", true},
        {1e20, "100000000000000000000", true},
        {0.1 + 0.2, "0.3", false},
        {1234567890123456, "1234567890123460", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(StoredNumberText(c.stored), QLatin1String(c.shown));
        EXPECT_EQ(NumberText(c.stored), QLatin1String(c.shown));
        const auto read = ReadTypedNumber(QLatin1String(c.shown));
        // An assertion and not an expectation, because the next line dereferences the result.
        ASSERT_TRUE(read) << "the reader refuses the text shown";
        EXPECT_EQ(*read == c.stored, c.readsBack);
    }
    // Zeros around the digits are no digits the reader counts; a 16th digit is.
    EXPECT_EQ(ReadTypedNumber(QStringLiteral("0012345678901234500.000")), 12345678901234500.0);
    // The zeros here stand between two other digits, so all 16 count, unlike the leading and
    // trailing zeros above.
    EXPECT_FALSE(ReadTypedNumber(QStringLiteral("1000000000000001")));
}

TEST(TypedNumbers, ATextWiderThanItsBoxIsRefusedWhole) {
    // The limit is inclusive: with a width of 9, ten characters are refused and nine pass.
    EXPECT_EQ(TypedWidthRefusal(QStringLiteral("Task ID:"), QStringLiteral("ABCDEFGHIJ"), 9),
              QStringLiteral("Task ID may be at most 9 characters long, not ABCDEFGHIJ."));
    EXPECT_EQ(TypedWidthRefusal(QStringLiteral("Task ID"), QStringLiteral("ABCDEFGHI"), 9), QString());
    // A width of 0 means no limit, so even 500 characters pass.
    EXPECT_EQ(TypedWidthRefusal(QStringLiteral("Comment"), QString(500, u'x'), 0), QString());
}

// A box of whole numbers refuses a fraction, whatever its form, and nothing else.
TEST(WholeNumbers, OnlyAFractionIsRefusedAndTheRefusalNamesTheBoxAndTheValue) {
    // The refusal quotes the text trimmed but otherwise as typed, so " 12.50 " is named as 12.50
    // with its last zero. Texts that are no number get no refusal here, since this check judges
    // fractions alone.
    const struct {
        QVariant value;
        const char* refusal;
    } cases[] = {
        {QStringLiteral("7.5"), "APGAR 5 Minute must be a whole number, not 7.5."},
        {QStringLiteral(" 12.50 "), "APGAR 5 Minute must be a whole number, not 12.50."},
        {QStringLiteral("-0.25"), "APGAR 5 Minute must be a whole number, not -0.25."},
        {QStringLiteral("1e-3"), ""},   // no number: refused as such, not as a fraction
        {12.5, "APGAR 5 Minute must be a whole number, not 12.5."},
        {QStringLiteral("7"), ""},
        {QStringLiteral("7.0"), ""},
        {QStringLiteral("-3"), ""},
        {8, ""},
        {QStringLiteral(""), ""},
        {QStringLiteral("seven"), ""},
        {QStringLiteral("NaN"), ""},
        {QVariant(), ""},
        {true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        // A caption's colon is no part of the box's name.
        EXPECT_EQ(FractionRefusal(QStringLiteral("APGAR 5 Minute:"), c.value), QString::fromLatin1(c.refusal));
        // The yes-or-no test must agree with the message: it is true exactly where the expected
        // refusal has a first character.
        EXPECT_EQ(IsFraction(c.value), *c.refusal != 0);
    }
    for (DataTypeEnum type : {adTinyInt, adSmallInt, adInteger, adBigInt}) EXPECT_TRUE(HoldsWholeNumbers(type));
    // Numeric and decimal columns count as able to hold fractions, and a boolean is not a whole
    // number either.
    for (DataTypeEnum type : {adDouble, adNumeric, adDecimal, adSingle, adVarWChar, adBoolean})
        EXPECT_FALSE(HoldsWholeNumbers(type));
}

TEST(NullConversions, GiveDefaultsForNullAndConvertOtherValues) {
    EXPECT_EQ(NullToString(QVariant()), QString());
    EXPECT_EQ(NullToString(QVariant(12)), QStringLiteral("12"));
    EXPECT_EQ(NullToString(QVariant(true)), QStringLiteral("True"));
    // An empty ScalarResult, meaning that no row was found, converts like a null value.
    EXPECT_EQ(NullToString(ScalarResult()), QString());
    EXPECT_FALSE(NullToBool(QVariant()));
    EXPECT_TRUE(NullToBool(QVariant(-1)));
    EXPECT_TRUE(NullToBool(QVariant(QStringLiteral("True"))));
    EXPECT_EQ(NullToLong(QVariant()), 0);
    // The same rounding of halves to the even neighbour as in SQLNumber.
    EXPECT_EQ(NullToLong(QVariant(2.5)), 2);
    EXPECT_EQ(NullToLong(QVariant(3.5)), 4);
    EXPECT_EQ(errorOf([] { NullToLong(QVariant(QStringLiteral("abc"))); }), err::TypeMismatch);
    // Text that is no date falls back to the zero date, whereas NullToLong raises a type mismatch
    // for the same text.
    EXPECT_EQ(NullToDate(QVariant(QStringLiteral("abc"))), makeDateTime(QDate(1899, 12, 30)));
    EXPECT_EQ(NullToDate(QVariant()), makeDateTime(QDate(1899, 12, 30)));
    const QDateTime moment = makeDateTime(QDate(2031, 2, 3), QTime(4, 5, 6));
    EXPECT_EQ(NullToDate(QVariant(moment)), moment);
}

class DbFunctionsTest : public test::DbTest {};

TEST_F(DbFunctionsTest, GetNewKeyAndGetNewIdGiveLargestPlusOne) {
    // Both functions give 1 on the empty table, and the first call reserves nothing: without a
    // stored row the second gets 1 again.
    EXPECT_EQ(GetNewKey(QStringLiteral("AuditTrail"), QStringLiteral("MyKey")), 1);
    EXPECT_EQ(GetNewID(QStringLiteral("AuditTrail"), QStringLiteral("MyKey")), 1);
    // The largest stored key is 41, so the next is 42; the free numbers between 7 and 41 are not
    // used.
    execute(QStringLiteral("insert into AuditTrail (MyKey, TableName) values (41, 'x'), (7, 'y')"));
    EXPECT_EQ(GetNewKey(QStringLiteral("AuditTrail"), QStringLiteral("MyKey")), 42);
    EXPECT_EQ(GetNewID(QStringLiteral("AuditTrail"), QStringLiteral("MyKey")), 42);
}

TEST_F(DbFunctionsTest, GetNewKeyFailureEndsTheProgramWithItsPlace) {
    // The handler in GetNewKey leaves its module and procedure in the globals and writes one row
    // to CriticalErrorLog before test::ProgramEnded surfaces.
    EXPECT_THROW(GetNewKey(QStringLiteral("NoSuchTable"), QStringLiteral("MyKey")), test::ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("modDBFunctions"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("GetNewKey"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CriticalErrorLog")).toInt(), 1);
    // A name that is not a plain name never reaches the server.
    EXPECT_THROW(GetNewKey(QStringLiteral("AuditTrail; drop table Settings"), QStringLiteral("MyKey")), test::ProgramEnded);
    EXPECT_EQ(gErrNumber, QStringLiteral("5"));
    // to_regclass gives null for a table that does not exist, so this shows that the second
    // statement in the name was not run.
    EXPECT_TRUE(scalar(QStringLiteral("select to_regclass('settings') is not null")).toBool());
}

TEST_F(DbFunctionsTest, GetNewIdFailureMarksTheMergeRolledBack) {
    // The failure happens inside an open transaction on purpose: GetNewID's handler rolls it back
    // and sets both merge flags, so the row inserted before it is gone and the count is 0.
    cn().BeginTrans();
    execute(QStringLiteral("insert into AuditTrail (TableName) values ('merge')"));
    EXPECT_THROW(GetNewID(QStringLiteral("NoSuchTable"), QStringLiteral("ID")), test::ProgramEnded);
    EXPECT_TRUE(gMergeErrorFlag);
    EXPECT_TRUE(gMergeRolledBack);
    EXPECT_FALSE(cn().inTransaction());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail")).toInt(), 0);
    EXPECT_EQ(gErrModule, QStringLiteral("Module1"));
}

TEST_F(DbFunctionsTest, AnyFailureOfTheKeyAndCopyRoutinesEndsInTheirOwnHandler) {
    execute(QStringLiteral("insert into AuditTrail (TableName) values ('a')"));
    RecordsetVar rows;
    // Opened before the loop, so that the armed failure meets the copying and not the opening of
    // its source.
    OpenRecordset(rows, QStringLiteral("select * from AuditTrail"));
    struct Case {
        const char* module;
        const char* procedure;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"modDBFunctions", "GetNewKey", [] { GetNewKey(QStringLiteral("AuditTrail"), QStringLiteral("MyKey")); }},
        {"Module1", "GetNewID", [] { GetNewID(QStringLiteral("AuditTrail"), QStringLiteral("MyKey")); }},
        {"modRecordSetFunctions", "CopyRecordset", [&] { CopyRecordset(*rows, QString()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        // Cleared for each case, so that what a previous case left behind cannot satisfy the
        // checks.
        gErrNumber.clear();
        gErrModule.clear();
        gErrProcedure.clear();
        EXPECT_THROW(
            {
                failNextAllocation();
                c.call();
            },
            test::ProgramEnded);
        // Shows that the routine really met the failure; a flag still armed would strike some
        // later, unrelated allocation.
        EXPECT_FALSE(tFailNextAllocation);
        // The bad_alloc is reported by the handler as error number 7.
        EXPECT_EQ(gErrNumber, QStringLiteral("7"));
        EXPECT_EQ(gErrModule, QString::fromLatin1(c.module));
        EXPECT_EQ(gErrProcedure, QString::fromLatin1(c.procedure));
    }
}

TEST_F(DbFunctionsTest, ExecuteGetScalarAndRecordSetVariables) {
    EXPECT_EQ(ExecuteSQLCount(QStringLiteral("insert into AuditTrail (TableName) values ('a'), ('b'), ('c')")), 3);
    ExecuteSQL(QStringLiteral("update AuditTrail set PatientID = 5 where TableName = 'b'"));
    // The row was stored as 'b' and is found by 'B', so the comparison of this column ignores
    // case.
    EXPECT_EQ(NullToLong(GetScalar(QStringLiteral("select PatientID from AuditTrail where TableName = 'B'"))), 5);
    // GetScalar keeps two cases apart: no row gives an empty result, while a row holding null
    // gives a result whose value is null. NullToString turns the first into empty text.
    const ScalarResult none = GetScalar(QStringLiteral("select PatientID from AuditTrail where TableName = 'zzz'"));
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(NullToString(none), QString());
    const ScalarResult null = GetScalar(QStringLiteral("select PatientID from AuditTrail where TableName = 'a'"));
    ASSERT_TRUE(null.has_value());
    EXPECT_TRUE(null->isNull());

    RecordsetVar rs;
    EXPECT_FALSE(HasRecords(rs));
    // An empty statement opens nothing, and the variable counts as not open and without records.
    OpenRecordset(rs, QString());
    EXPECT_FALSE(IsRecordsetOpen(rs));
    EXPECT_FALSE(HasRecords(rs));
    ReopenRecordset(rs, QStringLiteral("select * from AuditTrail where TableName = 'none'"));
    EXPECT_TRUE(IsRecordsetOpen(rs));
    EXPECT_FALSE(HasRecords(rs));
    ReopenRecordset(rs, QStringLiteral("select * from AuditTrail order by TableName"));
    EXPECT_TRUE(HasRecords(rs));
    CloseRecordset(rs);
    // Closing also resets the variable to null, and closing it a second time is allowed.
    EXPECT_EQ(rs, nullptr);
    CloseRecordset(rs);
}

TEST_F(DbFunctionsTest, CopyRecordsetCopiesFilteredRowsAndClearsTheFilter) {
    execute(QStringLiteral("insert into AuditTrail (TableName, PatientID) values ('a', 1), ('b', 2), ('c', 2)"));
    RecordsetVar rs;
    OpenRecordset(rs, QStringLiteral("select * from AuditTrail order by TableName"));
    // Moves the source off its first row, so that the check below can show that copying leaves it
    // back on the first one.
    rs->MoveLast();
    RecordsetVar copy = CopyRecordset(*rs, QStringLiteral("PatientID = 2"));
    EXPECT_EQ(copy->RecordCount(), 2);
    EXPECT_EQ((*copy)["TableName"].toString(), QStringLiteral("b"));
    EXPECT_EQ(copy->ActiveConnection(), nullptr);
    // All three rows are visible again, so the filter used for copying does not stay on the
    // source.
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ((*rs)["TableName"].toString(), QStringLiteral("a"));
    EXPECT_EQ(CopyRecordset(*rs, QString())->RecordCount(), 3);

    // A source without rows still yields a copy with all its fields, ready to take new rows.
    RecordsetVar empty;
    OpenRecordset(empty, QStringLiteral("select * from AuditTrail where MyKey = 0"));
    RecordsetVar emptyCopy = CopyRecordset(*empty, QString());
    EXPECT_EQ(emptyCopy->RecordCount(), 0);
    EXPECT_EQ(emptyCopy->FieldCount(), empty->FieldCount());
    emptyCopy->AddNew();
    (*emptyCopy)["TableName"] = QStringLiteral("local only");
    emptyCopy->Update();
    // The count is still the three rows inserted at the start: the copy has no connection, so
    // Update stores the new row only in the copy.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AuditTrail")).toInt(), 3);
}

TEST_F(DbFunctionsTest, CloneRecordsetStructureKeepsTypesAndPrecision) {
    execute(QStringLiteral("create table Amounts (ID integer primary key, Amount numeric(9,3), Note varchar(20))"));
    RecordsetVar rs;
    OpenRecordset(rs, QStringLiteral("select * from Amounts"));
    RecordsetVar clone = CloneRecordsetStructure(*rs);
    // Asserted first, since the lookups by name below rely on the columns being there.
    ASSERT_EQ(clone->FieldCount(), 3);
    EXPECT_EQ((*clone)["Amount"].Type(), adNumeric);
    EXPECT_EQ((*clone)["Amount"].Precision(), 9);
    EXPECT_EQ((*clone)["Amount"].NumericScale(), 3);
    EXPECT_EQ((*clone)["Note"].DefinedSize(), 20);
    // Only the structure is taken over, so the clone starts at its end, without a row.
    EXPECT_TRUE(clone->eof());
}

TEST_F(DbFunctionsTest, ServerClockDropsFractionsAndKeepsTheFullYear) {
    // Fixes the server's clock at a known moment. The fraction .873 is cut off and not rounded, so
    // the second stays 9 instead of becoming 10. The date comes back at midnight and the time on
    // the zero date.
    execute(QStringLiteral("CREATE OR REPLACE FUNCTION dbo.CVTGetDate() RETURNS timestamp(3) LANGUAGE sql "
                           "AS $$ SELECT timestamp '2031-06-07 14:07:09.873' $$"));
    EXPECT_EQ(GetServerDateTime(), makeDateTime(QDate(2031, 6, 7), QTime(14, 7, 9)));
    EXPECT_EQ(GetServerDate(), makeDateTime(QDate(2031, 6, 7)));
    EXPECT_EQ(GetServerTime(), makeDateTime(QDate(1899, 12, 30), QTime(14, 7, 9)));
}

TEST_F(DbFunctionsTest, RealServerClockIsNow) {
    // The earlier reading is cut to its full second before comparing, because the server's value
    // has no milliseconds: a call at 12:00:00.600 may rightly return 12:00:00.
    const QDateTime before = localNow();
    const QDateTime server = GetServerDateTime();
    const QDateTime after = localNow();
    // To the second, between two readings of the workstation's clock.
    EXPECT_GE(server, before.addMSecs(-before.time().msec()));
    EXPECT_LE(server, after);
    EXPECT_EQ(server.time().msec(), 0);
}

} // namespace

namespace {

TEST_F(DbFunctionsTest, StatementsTimeOutAfterTheCommandTimeout) {
    EXPECT_EQ(cn().CommandTimeout(), 30);
    // The timeout is in seconds: a sleep of 3 runs past a limit of 1.
    cn().setCommandTimeout(1);
    EXPECT_EQ(errorOf([] { ExecuteSQL(QStringLiteral("select pg_sleep(3)")); }), dberr::Timeout);
    cn().setCommandTimeout(30);
    // The same session must still work after a statement has timed out.
    ExecuteSQL(QStringLiteral("select pg_sleep(0.1)"));
}

} // namespace

namespace {

class KeySequenceTest : public test::DbTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because storing the infant needs the connection.
        DbTest::SetUp();
        // The reminders belong to an infant.
        test::storeInfant(cn(), QStringLiteral("ORG1"), 7);
    }
    // Each call uses up a key, even if no reminder is stored with it.
    std::int32_t reminderKey() { return GetNewKey(QStringLiteral("Reminders"), QStringLiteral("ReminderID")); }
    // Takes the connection as a parameter, so that a test can also store a reminder from another
    // workstation's session.
    void addReminder(Connection& c, std::int32_t key) {
        c.Execute(QStringLiteral("insert into Reminders (ReminderID, OrgID, PatientID) values ($1, 'ORG1', 7)"), {key});
    }
};

// Keys keep rising past every key stored, also one written by hand; a key
// drawn by work that was rolled back is not handed out again.
TEST_F(KeySequenceTest, KeysRisePastTheLargestStoredKey) {
    EXPECT_EQ(reminderKey(), 1);
    // No row was stored after the first draw, yet the key moves on to 2, unlike the AuditTrail
    // keys above.
    EXPECT_EQ(reminderKey(), 2);
    addReminder(cn(), 500);
    EXPECT_EQ(reminderKey(), 501);
    cn().BeginTrans();
    // Key 502 is drawn in work that is then rolled back, and the next draw gives 503, leaving a
    // gap.
    EXPECT_EQ(reminderKey(), 502);
    cn().RollbackTrans();
    EXPECT_EQ(reminderKey(), 503);
    // GetNewID continues the same run of keys as GetNewKey, so both can be used on one table.
    EXPECT_EQ(GetNewID(QStringLiteral("Reminders"), QStringLiteral("ReminderID")), 504);
}

// A batch of keys rises past a key written by hand and past keys drawn
// meanwhile; a table without a key sequence gets the keys after its largest.
TEST_F(KeySequenceTest, ABatchOfKeysRisesPastEveryKeyStoredOrDrawn) {
    const auto keys = [&](const char* table, const char* column, int count) {
        return NewKeys(cn(), QLatin1String(table), QLatin1String(column), count);
    };
    addReminder(cn(), 40);
    // The stored 40 leads to 41 to 43. The single key after it is 44 although none of the batch
    // was stored, so batches and single draws share one sequence.
    EXPECT_EQ(keys("Reminders", "ReminderID", 3), (std::vector<std::int32_t>{41, 42, 43}));
    EXPECT_EQ(reminderKey(), 44);
    EXPECT_EQ(keys("Reminders", "ReminderID", 2), (std::vector<std::int32_t>{45, 46}));
    EXPECT_TRUE(keys("Reminders", "ReminderID", 0).empty());
    execute(QStringLiteral("insert into AuditTrail (MyKey, TableName) values (7, 'x')"));
    // AuditTrail takes the other path: its largest stored key is 7, so a batch of two is 8 and 9.
    EXPECT_EQ(keys("AuditTrail", "MyKey", 2), (std::vector<std::int32_t>{8, 9}));
    // NewKeys lets the RuntimeError out to its caller, where GetNewKey ends the program for such a
    // name.
    EXPECT_THROW(keys("Reminders; drop table Settings", "ReminderID", 1), RuntimeError);
}

// Two workstations adding reminders at once get different keys: neither
// waits for the other's uncommitted row nor collides with it.
TEST_F(KeySequenceTest, TwoWorkstationsNeverDrawTheSameKey) {
    addReminder(cn(), 10);
    auto other = otherWorkstation();
    // Both transactions run on this one thread, so a wait for the other's lock would never end;
    // the limit turns it into a failed statement after two seconds.
    other->Execute(QStringLiteral("set lock_timeout = '2s'"));
    cn().BeginTrans();
    const std::int32_t mine = reminderKey();
    // The row stays uncommitted while the other session draws and stores its own, which is the
    // moment a collision or a wait would show.
    addReminder(cn(), mine);
    other->BeginTrans();
    const std::int32_t theirs = NewKey(*other, QStringLiteral("Reminders"), QStringLiteral("ReminderID"));
    EXPECT_NE(mine, theirs);
    EXPECT_GT(theirs, 10);
    EXPECT_NO_THROW(addReminder(*other, theirs));
    other->CommitTrans();
    cn().CommitTrans();
    // The rows are the stored 10 and one from each workstation.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Reminders")).toInt(), 3);
}

} // namespace

namespace {

class ServerClockTest : public test::DbTest {};

// The server's clock stands still inside a transaction, so one read serves
// the whole transaction; outside one every call asks the server.
TEST_F(ServerClockTest, OneReadServesATransaction) {
    int reads = 0;
    // The observer counts only the statements that name the clock function, so other statements on
    // the session do not disturb the count.
    setStatementObserver(cn(), [&](const QString& sql, const QVariantList&) {
        if (sql.contains(QLatin1String("CVTGetDate"), Qt::CaseInsensitive)) ++reads;
    });
    GetServerDateTime();
    GetServerDate();
    EXPECT_EQ(reads, 2);
    reads = 0;
    cn().BeginTrans();
    // The first call in the transaction reads the server; the time and the date that follow are
    // both taken from that same moment.
    const QDateTime first = GetServerDateTime();
    EXPECT_EQ(GetServerTime(), timeOnZeroDate(first.time()));
    EXPECT_EQ(GetServerDate(), makeDateTime(first.date()));
    cn().CommitTrans();
    EXPECT_EQ(reads, 1);
    cn().BeginTrans();
    GetServerDateTime();
    cn().RollbackTrans();
    // The count was not reset, so 2 means one more read: a new transaction does not reuse the
    // moment kept by the previous one.
    EXPECT_EQ(reads, 2);
    // The observer refers to the local counter and has to be removed before that goes out of
    // scope.
    setStatementObserver(cn(), nullptr);
}

} // namespace
