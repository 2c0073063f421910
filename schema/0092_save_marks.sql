-- A save whose COMMIT's answer may be lost writes a mark of its own in its
-- transaction: a random id, never reused by another transaction or by a server
-- put back from an older copy. Found, the save is stored; absent, it is not.
-- Sessions let marks older than 30 days go as they write new ones.
CREATE TABLE dbo.SaveMarks (
    MarkID uuid PRIMARY KEY,
    Written timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX SaveMarks_Written ON dbo.SaveMarks (Written);

-- Whether the save that wrote the mark is stored. A save still committing is
-- waited for (the id's unique index holds the probe until it ends); the probe
-- itself is taken back, so nothing is left written either way.
CREATE OR REPLACE FUNCTION dbo.SaveMarkStored(mark uuid) RETURNS boolean
    LANGUAGE plpgsql AS $$
BEGIN
    BEGIN
        INSERT INTO dbo.SaveMarks (MarkID) VALUES (mark);
        RAISE EXCEPTION USING ERRCODE = 'TVM01';
    EXCEPTION
        WHEN unique_violation THEN RETURN true;
        WHEN SQLSTATE 'TVM01' THEN RETURN false;
    END;
END $$;
