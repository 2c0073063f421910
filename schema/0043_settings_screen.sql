-- Medications that orders can name; the settings screen counts those without
-- a generic name before it lets medications be shown by generic name.
CREATE TABLE IF NOT EXISTS MedicationCodes (
    MedicationCodeID citext PRIMARY KEY,
    BrandName citext,
    GenericName citext
);

-- State and province names offered as the default state; Active non-zero
-- marks a row offered.
CREATE TABLE IF NOT EXISTS States (
    StateName citext PRIMARY KEY,
    Abbreviation citext,
    Active integer NOT NULL DEFAULT 1
);
