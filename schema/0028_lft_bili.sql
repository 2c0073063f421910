-- Liver-function and bilirubin results of an infant's stay, and the bilirubin
-- risk codes. Times of day lie on 1899-12-30; stored times have 00 seconds.

ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS Albumin double precision;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS AlkPhos double precision;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS AST double precision;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS ALT double precision;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS TP double precision;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS Phosphorus double precision;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS BloodTaken double precision;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS LabText citext;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS HL7SessionNum citext;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS PrevSpecIDs citext;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE LFTs ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
-- One entry per moment of a stay, also when a date column carries a time.
CREATE UNIQUE INDEX IF NOT EXISTS LFTs_Moment ON LFTs (OrgID, PatientID, AdmitID, dbo.CombineDateTime(DataDate, DataTime));

ALTER TABLE Bili ADD COLUMN IF NOT EXISTS Total double precision;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS Direct double precision;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS TcValue double precision;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS BloodTaken double precision;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS LightLevel double precision;
-- The flags read 0 when nobody set them: a row written by another screen counts as no phototherapy.
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS UnderPhotoTherapyNow integer NOT NULL DEFAULT 0;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS PhotoTherapyAtAllToday integer NOT NULL DEFAULT 0;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS RiskID citext;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS LabText citext;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS HL7SessionNum citext;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS PrevSpecIDs citext;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE Bili ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
CREATE UNIQUE INDEX IF NOT EXISTS Bili_Moment ON Bili (OrgID, PatientID, AdmitID, dbo.CombineDateTime(DataDate, DataTime));

-- Risk codes offered on the bilirubin screen; Active <> 0 offers a code for new entries.
CREATE TABLE IF NOT EXISTS BiliRiskCodes (
    RiskID citext PRIMARY KEY,
    Description citext,
    Active integer NOT NULL DEFAULT 1
);

INSERT INTO BuiltInRoleFeatures (Feature, MaintenanceLevel, Description) VALUES
    ('frmLFT', 2, 'Liver function test results'),
    ('frmBili', 2, 'Bilirubin results'),
    ('BiliTool', 4, 'Send a total bilirubin and age in hours to the bilirubin calculator')
ON CONFLICT (Feature) DO NOTHING;
