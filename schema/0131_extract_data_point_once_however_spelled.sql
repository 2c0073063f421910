-- An extract holds each data point once however its code is spelled
-- (BirthWeight and birthweight are one data point): the key compares the
-- code as the program does, without regard to case. A database that holds a
-- repeat keeps its rows and goes without the key; every later upgrade adds
-- it once the repeats are gone (dbo.KeepDataPointsOnce, run by each upgrade).
DROP INDEX IF EXISTS DataExtractDataPoints_Once;

-- Adds the key when no extract holds a data point twice; true when the key is
-- in place. With a version, repeats spelled differently (which step 0126 did
-- not see) are named in dbo.UpgradeFindings.
CREATE OR REPLACE FUNCTION dbo.KeepDataPointsOnce(p_Version integer) RETURNS boolean
    LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    v_Spelled text;
BEGIN
    IF EXISTS (SELECT 1 FROM pg_indexes WHERE schemaname = 'public'
               AND indexname = 'dataextractdatapoints_once') THEN
        RETURN true;
    END IF;
    IF EXISTS (SELECT 1 FROM DataExtractDataPoints
               WHERE DataPointCodeID NOT IN ('Diag', 'Med', 'Proc', 'MomRisk', 'MomMed', 'DiagOnsetDOL')
               GROUP BY DataExtractID, DataPointCodeID HAVING count(*) > 1) THEN
        IF p_Version IS NOT NULL THEN
            SELECT string_agg(format('extract %s holds data point %s as %s', DataExtractID, Spelling, Spellings),
                              ', ' ORDER BY DataExtractID, Spelling)
              INTO v_Spelled
              FROM (SELECT DataExtractID, min(DataPointCodeID::text) AS Spelling,
                           string_agg(DataPointCodeID::text, ', ' ORDER BY DataPointCodeID::text) AS Spellings
                      FROM DataExtractDataPoints
                     WHERE DataPointCodeID NOT IN ('Diag', 'Med', 'Proc', 'MomRisk', 'MomMed', 'DiagOnsetDOL')
                     GROUP BY DataExtractID, DataPointCodeID
                    HAVING count(DISTINCT DataPointCodeID::text) > 1) r;
            IF v_Spelled IS NOT NULL THEN
                INSERT INTO dbo.UpgradeFindings (Version, Finding)
                VALUES (p_Version, 'Data points stored more than once in an extract under different spellings were '
                                   'kept (' || v_Spelled || '); remove the repeats on the extract''s data points '
                                   'screen.');
            END IF;
        END IF;
        RETURN false;
    END IF;
    CREATE UNIQUE INDEX DataExtractDataPoints_Once ON DataExtractDataPoints (DataExtractID, DataPointCodeID)
        WHERE DataPointCodeID NOT IN ('Diag', 'Med', 'Proc', 'MomRisk', 'MomMed', 'DiagOnsetDOL');
    RETURN true;
END $$;

SELECT dbo.KeepDataPointsOnce(131);
