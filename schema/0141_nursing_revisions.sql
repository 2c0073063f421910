-- The nursing flowsheet tables that still lack the revision number every
-- other one has: the audit of a merged or deleted entry names it.
ALTER TABLE NrsAssessCVResps ADD COLUMN IF NOT EXISTS Revision integer NOT NULL DEFAULT 0;
ALTER TABLE NrsEnvironments ADD COLUMN IF NOT EXISTS Revision integer NOT NULL DEFAULT 0;
ALTER TABLE NrsMonitors ADD COLUMN IF NOT EXISTS Revision integer NOT NULL DEFAULT 0;
ALTER TABLE NrsParentCares ADD COLUMN IF NOT EXISTS Revision integer NOT NULL DEFAULT 0;
