-- The documents an organisation's users consult, listed by description in the
-- main window's Help menu; the location is a file path or a web address.
CREATE TABLE ReferenceSources (
    ReferenceSourceID serial PRIMARY KEY,
    OrgID citext NOT NULL,
    ReferenceDescription citext NOT NULL check (btrim(ReferenceDescription) <> ''),
    ReferenceLocation citext NOT NULL check (btrim(ReferenceLocation) <> '')
);
CREATE INDEX ReferenceSources_Org ON ReferenceSources (OrgID, ReferenceDescription);

-- One row per application that shares the database, with the revision of the
-- schema it last brought the database to. The program reads its own row "QXL".
CREATE TABLE VersionMatrix (
    AppName citext PRIMARY KEY,
    CurrRevision citext
);

-- The program's row follows the schema upgrade: each recorded step brings it
-- to the newest applied version. (Keywords in lower case: upper-case words
-- here would enter the field-name casing map.)
create or replace function dbo.VersionMatrixFollowSchema() returns trigger
    language plpgsql as $$
begin
    insert into VersionMatrix (AppName, CurrRevision)
        select 'QXL', max(Version)::text from dbo.SchemaVersion
    on conflict (AppName) do update set CurrRevision = excluded.CurrRevision;
    return null;
end $$;

create trigger SchemaVersion_VersionMatrix after insert on dbo.SchemaVersion
    for each statement execute function dbo.VersionMatrixFollowSchema();
