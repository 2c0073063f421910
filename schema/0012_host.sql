-- What the interop host keeps in the database: the one-editor locks of its
-- set-up screens and the record of features run once per organisation.

-- One row per locked screen of an organisation; the row goes when the editor
-- leaves the screen or an administrator resets the lock.
CREATE TABLE HostScreenLocks (
    OrgID citext NOT NULL,
    ScreenName citext NOT NULL,
    UserID citext,
    Workstation citext,
    LockedAt timestamp(3) NOT NULL DEFAULT dbo.CVTGetDate(),
    PRIMARY KEY (OrgID, ScreenName)
);

-- One row per feature run for an organisation. Rows are written by a
-- positional insert of the first five values, so ExtraData stays last.
-- There is no unique key: two workstations may run a feature at once.
CREATE TABLE FeatureImplementations (
    OrgID citext NOT NULL,
    FeatureName citext NOT NULL,
    FeatureImplmentationDateTime timestamp(3),
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    ExtraData citext
);
CREATE INDEX FeatureImplementations_Feature ON FeatureImplementations (OrgID, FeatureName);
