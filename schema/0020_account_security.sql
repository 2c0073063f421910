-- Account rules of the login: failed attempts, lockouts, password age and
-- the last login of each user.

-- When the password was last set and when the user last logged in; together
-- they tell how long an account has lain unused. Existing users count from now.
ALTER TABLE SecurityInfo
    ADD COLUMN PasswordChangedOn timestamp(3) DEFAULT dbo.CVTGetDate(),
    ADD COLUMN LastLoginOn timestamp(3);

-- Every refused login, with the user id as typed and the workstation.
CREATE TABLE LoginFailures (
    LoginFailureID serial PRIMARY KEY,
    UserID citext NOT NULL,
    Workstation citext,
    AttemptTime timestamp(3) NOT NULL DEFAULT dbo.CVTGetDate(),
    Reason citext
);
CREATE INDEX LoginFailures_User ON LoginFailures (UserID, AttemptTime);

-- Failed attempts counted per typed user id (known or not, so that a lockout
-- tells nobody whether an id exists) since the first of them, and the end of
-- a lockout.
CREATE TABLE LoginLockouts (
    UserID citext PRIMARY KEY,
    FailedCount integer NOT NULL DEFAULT 0,
    FirstFailureAt timestamp(3),
    LockedUntil timestamp(3)
);
