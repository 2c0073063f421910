-- Three tables came from two steps each; the earlier step made them with
-- fewer columns, so the later step's definition never took. Give them every
-- column both steps' readers use.

ALTER TABLE Ethnics ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE Ethnics ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

ALTER TABLE CountyCodes ADD COLUMN IF NOT EXISTS StateID citext;
ALTER TABLE CountyCodes ADD COLUMN IF NOT EXISTS HealthDeptCountyID citext;
ALTER TABLE CountyCodes ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE CountyCodes ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- Intake entries are keyed by NrsIntakesID.
DROP VIEW IF EXISTS ListIntakes;
DO $$
BEGIN
    IF EXISTS (SELECT 1 FROM information_schema.columns
               WHERE table_name = 'nrsintakes' AND column_name = 'nrsintakeid')
       AND NOT EXISTS (SELECT 1 FROM information_schema.columns
                       WHERE table_name = 'nrsintakes' AND column_name = 'nrsintakesid') THEN
        ALTER TABLE NrsIntakes RENAME COLUMN NrsIntakeID TO NrsIntakesID;
    END IF;
END
$$;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS Revision integer NOT NULL DEFAULT 0;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS Revised integer NOT NULL DEFAULT 0;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS Type citext;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS Amount double precision;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS BreastMinutes double precision;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS CaloriesConsumed double precision;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS FatGramsPerDeciliter double precision;
ALTER TABLE NrsIntakes ADD COLUMN IF NOT EXISTS ProteinGramsPerDeciliter double precision;
CREATE VIEW ListIntakes AS SELECT * FROM NrsIntakes;
