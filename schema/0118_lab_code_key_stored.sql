-- A staged observation finds its translation by the code key through an
-- index: each code key and lab screen's translation is kept in LabCodeKeys,
-- settled as LabNames changes, where the view of step 0107 computed the key of
-- every name for every staged row. The choice is that view's: of the codes of
-- one key and lab screen, the one stored with the fewest blanks, then the
-- first by its text. LabNames itself keeps every code as stored (an older
-- database may hold " a" beside "a"); only the choice is stored here.
CREATE TABLE IF NOT EXISTS LabCodeKeys (
    LabTable citext NOT NULL,
    CodeKey text NOT NULL,
    LabType citext NOT NULL,
    PRIMARY KEY (LabTable, CodeKey)
);

-- The codes of one key and lab screen, found when one of them changes.
CREATE INDEX IF NOT EXISTS LabNames_TableCodeKey ON LabNames (LabTable, (dbo.CodeKey(LabType::text)));

CREATE OR REPLACE FUNCTION LabCodeKeys_Settle(p_Table citext, p_Key text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    IF p_Table IS NULL OR p_Key IS NULL THEN
        RETURN;
    END IF;
    -- Two sessions changing codes of one key take turns; the second reads
    -- what the first stored (each statement here reads afresh).
    PERFORM pg_advisory_xact_lock(hashtext('LabCodeKeys'), hashtext(lower(p_Table::text) || '|' || p_Key));
    DELETE FROM LabCodeKeys WHERE LabTable = p_Table AND CodeKey = p_Key;
    INSERT INTO LabCodeKeys (LabTable, CodeKey, LabType)
    SELECT n.LabTable, p_Key, n.LabType
    FROM LabNames n
    WHERE n.LabTable = p_Table AND dbo.CodeKey(n.LabType::text) = p_Key
    ORDER BY char_length(n.LabType), n.LabType::text
    LIMIT 1;
END;
$$;

CREATE OR REPLACE FUNCTION LabNames_SettleCodeKeys() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP IN ('UPDATE', 'DELETE') THEN
        PERFORM LabCodeKeys_Settle(OLD.LabTable, dbo.CodeKey(OLD.LabType::text));
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        PERFORM LabCodeKeys_Settle(NEW.LabTable, dbo.CodeKey(NEW.LabType::text));
    END IF;
    RETURN NULL;
END;
$$;

DROP TRIGGER IF EXISTS LabNames_SettleCodeKeys ON LabNames;
CREATE TRIGGER LabNames_SettleCodeKeys AFTER INSERT OR DELETE OR UPDATE OF LabType, LabTable ON LabNames
    FOR EACH ROW EXECUTE FUNCTION LabNames_SettleCodeKeys();

CREATE OR REPLACE FUNCTION LabNames_ClearCodeKeys() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM LabCodeKeys;
    RETURN NULL;
END;
$$;

DROP TRIGGER IF EXISTS LabNames_ClearCodeKeys ON LabNames;
CREATE TRIGGER LabNames_ClearCodeKeys AFTER TRUNCATE ON LabNames
    FOR EACH STATEMENT EXECUTE FUNCTION LabNames_ClearCodeKeys();

-- The codes stored before: settled once, as the view chose.
DELETE FROM LabCodeKeys;
INSERT INTO LabCodeKeys (LabTable, CodeKey, LabType)
SELECT DISTINCT ON (n.LabTable, dbo.CodeKey(n.LabType::text)) n.LabTable, dbo.CodeKey(n.LabType::text), n.LabType
FROM LabNames n
WHERE n.LabTable IS NOT NULL
ORDER BY n.LabTable, dbo.CodeKey(n.LabType::text), char_length(n.LabType), n.LabType::text;

-- The same columns as before; the lab screen is the stored choice's, so that
-- a staged row's screen and key meet the choice's key.
CREATE OR REPLACE VIEW LabNameKeys AS
SELECT k.CodeKey, n.LabType, n.LabName, k.LabTable, n.LabDescr, n.SpecType, n.SortOrder, n.Comments
FROM LabCodeKeys k
JOIN LabNames n ON n.LabType = k.LabType;

CREATE OR REPLACE VIEW LabDataComplete AS
SELECT d.LabDataID, d.SessionNum, n.SpecType, d.LabType, d.LabTable, n.LabName, n.LabDescr,
       d.LabDate, d.LabTime, d.MedRecID, d.HospitalID, d.PatientID, d.Reviewed, d.Result,
       d.Comments, d.MessageControlID, d.DateTimeReceived, d.FirstViewedDate, d.FirstViewedTime,
       d.UpdatedBy, d.UpdatedOn
FROM LabData d
LEFT JOIN LabNameKeys n ON n.CodeKey = dbo.CodeKey(d.LabType::text) AND n.LabTable = d.LabTable;

ANALYZE LabCodeKeys;
