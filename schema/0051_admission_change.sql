-- An IV entry runs from its start and belongs to the admission it was given in;
-- an admission change must not leave one before the admit moment.
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS StartDate timestamp(3);
ALTER TABLE NrsIVs ADD COLUMN IF NOT EXISTS StartTime timestamp(3);
