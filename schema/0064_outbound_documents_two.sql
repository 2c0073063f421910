-- Outbound documents, second part: one row per revision of a flowsheet
-- document, so that two workstations writing the same new revision collide.
CREATE UNIQUE INDEX Flowsheets_Revision ON Flowsheets (InterfaceID, Revision);

-- The interface engine's report of each of its running interfaces.
CREATE TABLE IF NOT EXISTS InterfaceStatus (
    HL7Interface citext PRIMARY KEY,
    LastUpdateDateTime timestamp(3),
    StartTime timestamp(3),
    ActiveConnections integer,
    MessagesProcessed integer
);

-- The interface monitors: opening needs a level above 0; the soft delete of a
-- log entry and the reset of the status table need level 4.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmInterfaceLog', 4, 'Interface log: browse, view messages, delete entries'),
    ('frmInterfaceStatus', 4, 'Interface status: watch and reset the interfaces'' status')
ON CONFLICT (Feature) DO NOTHING;
