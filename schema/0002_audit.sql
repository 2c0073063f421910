-- Views, prints and copies of patient data, one row each.
CREATE TABLE AuditPatientDataEvents (
    AuditDate timestamp(3),
    AuditWorkStation citext,
    AuditQXLUser citext,
    AuditType citext,
    DataDescription citext,
    IncludesMultPts boolean NOT NULL DEFAULT false,
    ORGPTPATIENTID integer
);
CREATE INDEX AuditPatientDataEvents_Patient ON AuditPatientDataEvents (ORGPTPATIENTID, AuditDate);
