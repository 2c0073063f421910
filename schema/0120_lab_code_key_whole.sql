-- A staged observation's translation is read from LabCodeKeys alone: the
-- chosen code's columns are kept beside its key, so that a read of the
-- staged rows joins one table by an index, as it did before the key (a join
-- through LabCodeKeys to LabNames cost every read of the staged rows a third
-- table to plan).
ALTER TABLE LabCodeKeys ADD COLUMN IF NOT EXISTS LabName citext;
ALTER TABLE LabCodeKeys ADD COLUMN IF NOT EXISTS LabDescr citext;
ALTER TABLE LabCodeKeys ADD COLUMN IF NOT EXISTS SpecType citext;
ALTER TABLE LabCodeKeys ADD COLUMN IF NOT EXISTS SortOrder integer;
ALTER TABLE LabCodeKeys ADD COLUMN IF NOT EXISTS Comments citext;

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
    INSERT INTO LabCodeKeys (LabTable, CodeKey, LabType, LabName, LabDescr, SpecType, SortOrder, Comments)
    SELECT n.LabTable, p_Key, n.LabType, n.LabName, n.LabDescr, n.SpecType, n.SortOrder, n.Comments
    FROM LabNames n
    WHERE n.LabTable = p_Table AND dbo.CodeKey(n.LabType::text) = p_Key
    ORDER BY char_length(n.LabType), n.LabType::text
    LIMIT 1;
END;
$$;

-- Any change of a code settles its key again: the kept columns follow it.
CREATE OR REPLACE FUNCTION LabNames_SettleCodeKeys() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND (OLD.LabTable IS DISTINCT FROM NEW.LabTable OR
                                                  dbo.CodeKey(OLD.LabType::text) IS DISTINCT FROM
                                                  dbo.CodeKey(NEW.LabType::text))) THEN
        PERFORM LabCodeKeys_Settle(OLD.LabTable, dbo.CodeKey(OLD.LabType::text));
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        PERFORM LabCodeKeys_Settle(NEW.LabTable, dbo.CodeKey(NEW.LabType::text));
    END IF;
    RETURN NULL;
END;
$$;

DROP TRIGGER IF EXISTS LabNames_SettleCodeKeys ON LabNames;
CREATE TRIGGER LabNames_SettleCodeKeys AFTER INSERT OR DELETE OR UPDATE ON LabNames
    FOR EACH ROW EXECUTE FUNCTION LabNames_SettleCodeKeys();

-- The kept choices filled in once; the choice itself is unchanged.
UPDATE LabCodeKeys k
   SET LabName = n.LabName, LabDescr = n.LabDescr, SpecType = n.SpecType, SortOrder = n.SortOrder,
       Comments = n.Comments
  FROM LabNames n
 WHERE n.LabType = k.LabType;

CREATE OR REPLACE VIEW LabNameKeys AS
SELECT k.CodeKey, k.LabType, k.LabName, k.LabTable, k.LabDescr, k.SpecType, k.SortOrder, k.Comments
FROM LabCodeKeys k;

CREATE OR REPLACE VIEW LabDataComplete AS
SELECT d.LabDataID, d.SessionNum, n.SpecType, d.LabType, d.LabTable, n.LabName, n.LabDescr,
       d.LabDate, d.LabTime, d.MedRecID, d.HospitalID, d.PatientID, d.Reviewed, d.Result,
       d.Comments, d.MessageControlID, d.DateTimeReceived, d.FirstViewedDate, d.FirstViewedTime,
       d.UpdatedBy, d.UpdatedOn
FROM LabData d
LEFT JOIN LabCodeKeys n ON n.CodeKey = dbo.CodeKey(d.LabType::text) AND n.LabTable = d.LabTable;

ANALYZE LabCodeKeys;
