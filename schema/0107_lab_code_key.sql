-- A staged observation's hospital code finds its translation by the code key
-- (dbo.CodeKey): blanks around either side and letter case do not matter.
--
-- LabNames' key is the code as stored, so a database from before the key may
-- hold two codes of one key (" a" beside "a"). Each code key and lab screen
-- keeps one translation here, so no staged row joins twice: the one stored
-- with the fewest blanks, then the first by its text. A filter, not DISTINCT,
-- so the planner still sees LabNames' statistics and hashes the small table.
CREATE OR REPLACE VIEW LabNameKeys AS
SELECT dbo.CodeKey(n.LabType::text) AS CodeKey, n.LabType, n.LabName, n.LabTable, n.LabDescr, n.SpecType,
       n.SortOrder, n.Comments
FROM LabNames n
WHERE NOT EXISTS (SELECT 1 FROM LabNames b
                  WHERE dbo.CodeKey(b.LabType::text) = dbo.CodeKey(n.LabType::text) AND b.LabTable = n.LabTable
                    AND (char_length(b.LabType), b.LabType::text) < (char_length(n.LabType), n.LabType::text));

CREATE OR REPLACE VIEW LabDataComplete AS
SELECT d.LabDataID, d.SessionNum, n.SpecType, d.LabType, d.LabTable, n.LabName, n.LabDescr,
       d.LabDate, d.LabTime, d.MedRecID, d.HospitalID, d.PatientID, d.Reviewed, d.Result,
       d.Comments, d.MessageControlID, d.DateTimeReceived, d.FirstViewedDate, d.FirstViewedTime,
       d.UpdatedBy, d.UpdatedOn
FROM LabData d
LEFT JOIN LabNameKeys n ON n.CodeKey = dbo.CodeKey(d.LabType::text) AND n.LabTable = d.LabTable;

-- The join's estimate needs the keys' spread on both sides (no index serves a
-- key compared on both sides; LabData takes the engine's inserts unindexed).
CREATE STATISTICS IF NOT EXISTS LabData_CodeKey ON (dbo.CodeKey(LabType::text)) FROM LabData;
CREATE STATISTICS IF NOT EXISTS LabNames_CodeKey ON (dbo.CodeKey(LabType::text)) FROM LabNames;
ANALYZE LabData;
ANALYZE LabNames;
