-- Two steps each create the nursing vitals and the nursing assessments tables; whichever ran first decided their
-- columns. Every column either of them reads is here.
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS HeartRate double precision;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS RespRate double precision;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS Temperature double precision;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS O2Mode citext;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS O2Percent double precision;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS VerifiedBy citext;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS VerifiedOn timestamp(3);
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS Revision integer NOT NULL DEFAULT 0;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS Revised integer NOT NULL DEFAULT 0;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS O2SatPre double precision;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS O2SatPost double precision;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS TransCO2 double precision;

-- The same holds for the nursing assessments table.
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS Neuro citext;
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS IntHeadCirc double precision;
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS IntLength double precision;
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS Revision integer NOT NULL DEFAULT 0;
