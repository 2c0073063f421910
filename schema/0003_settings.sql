-- Options of the outside interface engine, copied from the settings on every
-- settings commit; the engine reads them, this program only writes them.
CREATE TABLE InterfaceSettings (
    OptionField citext PRIMARY KEY,
    OptionValue citext
);

-- Switches of the audit settings, one row per event, with the user who made it.
CREATE TABLE SettingsEventLog (
    SettingsEventLogID serial PRIMARY KEY,
    EventDateTime timestamp(3) NOT NULL DEFAULT dbo.CVTGetDate(),
    UserID citext,
    EventCode citext NOT NULL,
    EventDescription citext
);
