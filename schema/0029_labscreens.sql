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
