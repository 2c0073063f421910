-- Two steps create the nursing vitals table; whichever ran first decided its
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
