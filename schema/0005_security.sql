-- Users, roles, the site and the logs of logins and emergency access.

-- The site's own hospital (HospitalID = the SiteOrgID setting) and the others it deals with.
CREATE TABLE Hospitals (
    HospitalID citext PRIMARY KEY,
    Name citext,
    Active integer NOT NULL DEFAULT 1
);

CREATE TABLE StaffTypes (
    StaffTypeID citext PRIMARY KEY,
    Description citext,
    OrgID citext
);
CREATE INDEX StaffTypes_OrgID ON StaffTypes (OrgID);

CREATE TABLE MedicalStaff (
    MedicalStaffID citext PRIMARY KEY,
    Active integer NOT NULL DEFAULT 1,
    FirstName citext,
    MiddleName citext,
    LastName citext,
    StaffCategory citext
);

-- A role answers every feature with its default level unless a detail row names the feature.
CREATE TABLE UserRoleDefinitions (
    RoleID integer PRIMARY KEY,
    RoleName citext NOT NULL,
    DefaultAccessLevel smallint NOT NULL DEFAULT 0
);

CREATE TABLE UserRoleDetails (
    RoleID integer NOT NULL REFERENCES UserRoleDefinitions (RoleID) ON DELETE CASCADE,
    Feature citext NOT NULL,
    AccessLevel smallint NOT NULL,
    PRIMARY KEY (RoleID, Feature)
);

-- One row per user. Passwords and signing PINs are kept only as Argon2id hashes
-- (libsodium's encoded form, compared byte for byte, hence text and not citext).
-- PasswordCaseFolded tells whether the password was case-folded before hashing.
CREATE TABLE SecurityInfo (
    MedStaffID citext PRIMARY KEY,
    StaffTypeID citext,
    NormalRoleID integer,
    BreakGlassRoleID integer,
    PrimaryDepartmentID citext,
    PasswordHash text,
    PasswordCaseFolded boolean NOT NULL DEFAULT false,
    SigningPassword text
);
CREATE INDEX SecurityInfo_StaffTypeID ON SecurityInfo (StaffTypeID);

-- A logged-in user while AllowOneLogin is on; rows come from outside the program.
CREATE TABLE ActiveLogins (
    OrgID citext NOT NULL,
    UserID citext NOT NULL,
    PRIMARY KEY (OrgID, UserID)
);

CREATE TABLE SystemUserActivityLog (
    SystemUserActivityLogID serial PRIMARY KEY,
    UserID citext,
    ActivityDateTime timestamp(3),
    UserSystemActivity citext,
    UserSystemActivityCode integer,
    ComputerName citext
);
CREATE INDEX SystemUserActivityLog_Moment ON SystemUserActivityLog (ActivityDateTime, UserID);

-- One-time keys of the sibling product's hand-off. The key is a secret: it
-- compares exactly (text, not citext).
CREATE TABLE SecurityAccessKeys (
    SecurityAccessKeyID serial PRIMARY KEY,
    UserID citext NOT NULL,
    AccessKey text NOT NULL,
    KeyTime timestamp(3) NOT NULL DEFAULT dbo.CVTGetDate()
);
CREATE INDEX SecurityAccessKeys_User ON SecurityAccessKeys (UserID, AccessKey);

-- Secrets of the interop host stand-in, as Argon2id hashes ("ScreenPassword").
CREATE TABLE HostSecrets (
    SecretName citext PRIMARY KEY,
    SecretHash text NOT NULL,
    UpdatedOn timestamp(3) NOT NULL DEFAULT dbo.CVTGetDate()
);
