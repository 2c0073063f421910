-- An extract holds each data point once (the qualified ones, which carry a
-- rule each, may repeat): the database refuses the second, whoever writes.
-- An older database that already holds a repeat keeps its rows; the upgrade
-- names them in dbo.UpgradeFindings and leaves the key out (the program's
-- drop still checks under the extract's hold).
DO $$
DECLARE
    repeats text;
BEGIN
    SELECT string_agg(format('extract %s holds data point %s %s times', DataExtractID, DataPointCodeID, n), ', '
                      ORDER BY DataExtractID, DataPointCodeID)
      INTO repeats
      FROM (SELECT DataExtractID, DataPointCodeID::text AS DataPointCodeID, count(*) AS n
              FROM DataExtractDataPoints
             WHERE DataPointCodeID::text NOT IN ('Diag', 'Med', 'Proc', 'MomRisk', 'MomMed', 'DiagOnsetDOL')
             GROUP BY DataExtractID, DataPointCodeID::text
            HAVING count(*) > 1) r;
    IF repeats IS NULL THEN
        CREATE UNIQUE INDEX IF NOT EXISTS DataExtractDataPoints_Once
            ON DataExtractDataPoints (DataExtractID, (DataPointCodeID::text))
            WHERE DataPointCodeID::text NOT IN ('Diag', 'Med', 'Proc', 'MomRisk', 'MomMed', 'DiagOnsetDOL');
    ELSE
        INSERT INTO dbo.UpgradeFindings (Version, Finding)
        VALUES (126, 'Data points stored more than once in an extract were kept (' || repeats
                     || '); remove the repeats on the extract''s data points screen.');
    END IF;
END;
$$;
