-- Oxygen runs are written by the merge's rebuild: who wrote them last, and
-- whether the run was ended.
ALTER TABLE InfantO2TherapyRuns ADD COLUMN IF NOT EXISTS RunComplete smallint;
ALTER TABLE InfantO2TherapyRuns ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE InfantO2TherapyRuns ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);

-- Oxygen entries fall in a stay, share EntityID across their versions and
-- name the vitals entry they were charted with.
ALTER TABLE InfantO2TherapyRunDetails ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE InfantO2TherapyRunDetails ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE InfantO2TherapyRunDetails ADD COLUMN IF NOT EXISTS NrsVitalsID integer;
CREATE INDEX IF NOT EXISTS InfantO2TherapyRunDetails_Run ON InfantO2TherapyRunDetails (InfantO2TherapyRunID);
CREATE INDEX IF NOT EXISTS InfantO2TherapyRunDetails_Entity ON InfantO2TherapyRunDetails (OrgID, EntityID);

-- The nursing flowsheet tables: timed entries kept in revisions.
CREATE TABLE IF NOT EXISTS NrsVitals (
    NrsVitalsID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revised integer NOT NULL DEFAULT 0,
    HeartRate double precision,
    RespRate double precision,
    Temperature double precision,
    O2Mode citext,
    O2Percent double precision,
    VerifiedBy citext,
    VerifiedOn timestamp(3),
    PRIMARY KEY (OrgID, NrsVitalsID)
);
CREATE TABLE IF NOT EXISTS NrsAssessCVResps (
    NrsAssessCVRespsID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revised integer NOT NULL DEFAULT 0,
    BreathSounds citext,
    PRIMARY KEY (OrgID, NrsAssessCVRespsID)
);
CREATE TABLE IF NOT EXISTS NrsAssessments (
    NrsAssessmentsID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revised integer NOT NULL DEFAULT 0,
    Neuro citext,
    PRIMARY KEY (OrgID, NrsAssessmentsID)
);
CREATE TABLE IF NOT EXISTS NrsEnvironments (
    NrsEnvironmentsID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revised integer NOT NULL DEFAULT 0,
    Bed citext,
    PRIMARY KEY (OrgID, NrsEnvironmentsID)
);
CREATE TABLE IF NOT EXISTS NrsMonitors (
    NrsMonitorsID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revised integer NOT NULL DEFAULT 0,
    Alarms citext,
    PRIMARY KEY (OrgID, NrsMonitorsID)
);
CREATE TABLE IF NOT EXISTS NrsParentCares (
    NrsParentCaresID integer NOT NULL,
    OrgID citext NOT NULL,
    PatientID integer NOT NULL,
    DataDate timestamp(3) NOT NULL,
    DataTime timestamp(3) NOT NULL,
    Revised integer NOT NULL DEFAULT 0,
    Visitor citext,
    PRIMARY KEY (OrgID, NrsParentCaresID)
);

-- What every flowsheet table carries besides its own data: the stay, the
-- entry across its revisions, the event flowsheet and the last writer.
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsVitals ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsVitals_Moment ON NrsVitals (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsVitals1 ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsVitals1_Moment ON NrsVitals1 (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsABs ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsABs ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsABs ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsABs ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsABs ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsABs ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsABs ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsABs_Moment ON NrsABs (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsAssessCVResps ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsAssessCVResps ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsAssessCVResps ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsAssessCVResps ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsAssessCVResps ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsAssessCVResps ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsAssessCVResps ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsAssessCVResps_Moment ON NrsAssessCVResps (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsAssessments ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsAssessments_Moment ON NrsAssessments (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsEnvironments ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsEnvironments ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsEnvironments ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsEnvironments ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsEnvironments ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsEnvironments ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsEnvironments ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsEnvironments_Moment ON NrsEnvironments (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsMonitors ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsMonitors ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsMonitors ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsMonitors ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsMonitors ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsMonitors ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsMonitors ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsMonitors_Moment ON NrsMonitors (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsNursingCares ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsNursingCares ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsNursingCares ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsNursingCares ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsNursingCares ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsNursingCares ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsNursingCares ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsNursingCares_Moment ON NrsNursingCares (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsOutputs ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsOutputs ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsOutputs ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsOutputs ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsOutputs ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsOutputs ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsOutputs ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsOutputs_Moment ON NrsOutputs (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsParentCares ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsParentCares ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsParentCares ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsParentCares ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsParentCares ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
ALTER TABLE NrsParentCares ADD COLUMN IF NOT EXISTS EntityID integer;
ALTER TABLE NrsParentCares ADD COLUMN IF NOT EXISTS EventFlowsheetID integer;
CREATE INDEX IF NOT EXISTS NrsParentCares_Moment ON NrsParentCares (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS AdmitID integer;
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS DataDate timestamp(3);
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS DataTime timestamp(3);
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS UpdatedBy citext;
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS UpdatedOn timestamp(3);
CREATE INDEX IF NOT EXISTS NrsWounds_Moment ON NrsWounds (OrgID, PatientID, dbo.CombineDateTime(DataDate, DataTime));

-- A nursing care entry's wound records.
ALTER TABLE NrsNursingCares ADD COLUMN IF NOT EXISTS Comments citext;
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS Type citext;
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS Location citext;
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS Dressing citext;
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS Appearance citext;
ALTER TABLE NrsWounds ADD COLUMN IF NOT EXISTS Drainage citext;
