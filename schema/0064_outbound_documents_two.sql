-- Outbound documents, second part: one row per revision of a flowsheet
-- document, so that two workstations writing the same new revision collide.
CREATE UNIQUE INDEX Flowsheets_Revision ON Flowsheets (InterfaceID, Revision);
