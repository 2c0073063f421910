-- Patient merge: the merge history, and the code tables and nursing grid
-- list that the merge steps read where no earlier step made them.

-- One row per merge of a site: which infant is folded into which, both
-- infants as they were when the merge was prepared and when it ran, and who
-- ran the last pre-merge report and the merge.
CREATE TABLE MergeHistory (
    MergeHistoryID integer PRIMARY KEY,
    OrgID citext NOT NULL,
    SourcePatientID integer NOT NULL,
    TargetPatientID integer NOT NULL,
    SourceFirstName citext,
    SourceMiddleName citext,
    SourceLastName citext,
    SourceMRN citext,
    SourceBandNumber citext,
    SourceBirthDate timestamp(3),
    SourceAdmitDatetime timestamp(3),
    TargetFirstName citext,
    TargetMiddleName citext,
    TargetLastName citext,
    TargetMRN citext,
    TargetBandNumber citext,
    TargetBirthDate timestamp(3),
    TargetAdmitDateTime timestamp(3),
    CreatedBy citext,
    CreatedOn timestamp(3),
    PremergeReportRunOn timestamp(3),
    premergereportrunbyuserid citext,
    MergeRunOn timestamp(3),
    MergeRunbyUserID citext,
    MergeReason citext
);
CREATE INDEX MergeHistory_Pair ON MergeHistory (OrgID, SourcePatientID, TargetPatientID);

CREATE SEQUENCE dbo.mergehistory_mergehistoryid_keys MINVALUE 1;
INSERT INTO dbo.KeySequences (TableName, KeyColumn, SequenceName)
    VALUES ('mergehistory', 'mergehistoryid', 'dbo.mergehistory_mergehistoryid_keys');

-- Code tables of the coded selection lists.
CREATE TABLE IF NOT EXISTS Races (
    RaceID citext PRIMARY KEY,
    RaceName citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS ResuscitationProcedures (
    ResuscitationProcID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS MaternalComplications (
    MaternalComplicationsID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS MaternalScreens (
    MaternalScreensID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS MaternalScreenResults (
    MatScreenResultsID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

-- The nursing flowsheet grids; user-defined ones have tables named "NrsUser...".
CREATE TABLE IF NOT EXISTS GridDefinitions (
    GridDefinitionID integer PRIMARY KEY,
    TableName citext NOT NULL
);

-- The merge list is opened at level 1; reports, merges and deletes of merges need level 2.
INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('MergePatientRecords', 2, 'Merge of duplicate infant records')
ON CONFLICT (Feature) DO NOTHING;
