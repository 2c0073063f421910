-- Chemistry profiles: the values of one entry of an infant's stay. The glucose
-- method is kept twice: the code row's id and its code. Times of day lie on
-- 1899-12-30.
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS Na double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS K double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS Cl double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS HCO3 double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS Ca double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS IonizedCa double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS Mg double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS Glucose double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS InternalGlucoseMethodID integer;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS GlucoseMethodID citext;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS Triglyceride double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS Bun double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS Creatinine double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS CReactiveProtein double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS BloodTaken double precision;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS LabText citext;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS HL7SessionNum citext;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS PrevSpecIDs citext;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NeoProfile ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- Blood gases: the values of one result; the type is kept as the code row's
-- id and its code, the base value's sign apart from the value.
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS Ph double precision;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS CO2 double precision;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS O2 double precision;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS HCO3 double precision;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS Base citext;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS BaseValue double precision;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS BloodTaken double precision;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS InternalType integer;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS Type citext;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS LabText citext;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS HL7SessionNum citext;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS PrevSpecIDs citext;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsBloodGases ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- Urinalyses: seven measured values and six findings, each finding the ID of
-- a row of its code table or empty text.
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS WBC double precision;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS RBC double precision;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS SpecificGravity double precision;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS pH double precision;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS UCR double precision;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS UNa double precision;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS Osmuosm double precision;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS Protein citext;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS Leucocyte citext;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS Nitrite citext;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS Bacteria citext;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS CastType citext;
-- The cast value's column name is a keyword of the server, so it is quoted.
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS "cast" citext;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS LabText citext;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS HL7SessionNum citext;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS PrevSpecIDs citext;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE Urinalysis ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- The dispatcher asks these features' levels before it opens the screens.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmBloodGas', 2, 'Blood gas results'),
    ('frmNeoProfile', 2, 'Chemistry profile results'),
    ('frmUrinalysis', 2, 'Urinalysis results')
ON CONFLICT (Feature) DO NOTHING;
