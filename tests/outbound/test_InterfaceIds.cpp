/*
 * Checks how the next interface id is reserved by inserting it into InterfaceIDReservation.
 * Triggers on that table imitate other workstations and database errors: a duplicate key (23505)
 * leads to another try with the next id, up to a limit, while any other error ends the program.
 */
#include "OutboundFixture.h"

#include "outbound/modDocuments.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

class InterfaceIds : public test::OutboundTest {
protected:
    // Makes the reservation table refuse every insert with the given SQLSTATE.
    void refuseReservations(const char* sqlState) {
        // The trigger runs before each insert and raises the given code, so the caller sees the
        // same SQLSTATE as from a real failure of that kind.
        execute(QStringLiteral("create function refuse_id() returns trigger language plpgsql as $$ begin "
                               "raise exception 'refused' using errcode = '%1'; end $$")
                    .arg(QLatin1String(sqlState)));
        execute("create trigger refuse before insert on InterfaceIDReservation for each row execute function refuse_id()");
    }
};

TEST_F(InterfaceIds, ReservedIdsStartAtOneAndMoveOn) {
    EXPECT_EQ(GetLastInterfaceIDAndIncrement(), 1);
    EXPECT_EQ(GetLastInterfaceIDAndIncrement(), 2);
    execute("insert into InterfaceIDReservation (InterfaceID) values (40)");
    // The next id follows the highest one stored, 40, not the last one given out, 2. The table
    // then holds 1, 2, 40 and 41.
    EXPECT_EQ(GetLastInterfaceIDAndIncrement(), 41);
    EXPECT_EQ(count(QStringLiteral("InterfaceIDReservation")), 4);
}

TEST_F(InterfaceIds, ATakenIdMovesToTheNext) {
    // Ids 1 and 2 were taken by another workstation meanwhile.
    execute("create function taken_id() returns trigger language plpgsql as $$ begin "
            "if new.InterfaceID < 3 then raise exception 'taken' using errcode = '23505'; end if; return new; end $$");
    execute("create trigger taken before insert on InterfaceIDReservation for each row execute function taken_id()");
    // The refused inserts leave the table empty, so reading its highest id again would give 1 each
    // time. The retry has to count on by itself: 1 and 2 are refused, 3 is stored, and the user is
    // told nothing.
    EXPECT_EQ(GetLastInterfaceIDAndIncrement(), 3);
    EXPECT_EQ(scalar("select InterfaceID from InterfaceIDReservation").toInt(), 3);
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

TEST_F(InterfaceIds, After1000RefusalsNoIdIsReserved) {
    refuseReservations("23505");
    // Zero means that no id was reserved. Because the trigger never lets an insert through, the
    // result also shows that the retries come to an end.
    EXPECT_EQ(GetLastInterfaceIDAndIncrement(), 0);
    ASSERT_EQ(test::scriptedUi().messages.size(), 1u);
    EXPECT_EQ(test::scriptedUi().messages[0].text, QStringLiteral("Your changes were not made.\r\n\r\nOver 1000 attempts "
                                                                   "were made to update the database without success"));
    EXPECT_EQ(test::scriptedUi().messages[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(count(QStringLiteral("InterfaceIDReservation")), 0);
}

TEST_F(InterfaceIds, AnyOtherFailureIsNoCollision) {
    // 42501 is PostgreSQL's code for missing privileges, which no other id would cure. It must go
    // to the error handler at once, with the module and procedure recorded, and not be retried.
    refuseReservations("42501");
    EXPECT_THROW(GetLastInterfaceIDAndIncrement(), test::ProgramEnded);
    EXPECT_EQ(gErrModule, QStringLiteral("modDocuments"));
    EXPECT_EQ(gErrProcedure, QStringLiteral("GetLastInterfaceIDAndIncrement"));
    EXPECT_TRUE(test::scriptedUi().messages.empty());
}

} // namespace
} // namespace tavrel
