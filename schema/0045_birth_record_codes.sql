-- The code tables the birth-record save looks the infant's ethnicity,
-- language and payers up in. Their maintenance screens extend them; only the
-- columns read here are laid down.

CREATE TABLE IF NOT EXISTS Ethnics (
    EthnicID citext PRIMARY KEY,
    EthnicName citext,
    active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS Languages (
    LanguageID citext PRIMARY KEY,
    LanguageName citext,
    active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS Payors (
    PayorID citext PRIMARY KEY,
    PayorName citext,
    active integer NOT NULL DEFAULT 1
);

-- The mother's address and social codes of the demographics step.
ALTER TABLE States ADD COLUMN IF NOT EXISTS StateID citext;
CREATE INDEX IF NOT EXISTS States_StateID ON States (StateID);

CREATE TABLE IF NOT EXISTS CountyCodes (
    countyID citext PRIMARY KEY,
    CountyName citext,
    active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS Countries (
    CountryID citext PRIMARY KEY,
    CountryName citext,
    active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS Occupations (
    OccupationID citext PRIMARY KEY,
    OccupationName citext,
    active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS Industries (
    IndustryID citext PRIMARY KEY,
    IndustryName citext,
    active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS MaritalStatuses (
    MaritalStatusID citext PRIMARY KEY,
    MaritalStatusName citext,
    active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS Religions (
    ReligionID citext PRIMARY KEY,
    ReligionName citext,
    active integer NOT NULL DEFAULT 1
);
