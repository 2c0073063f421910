-- What the patient list needs to stay quick on a unit with decades of history.

-- The latest daily doctors of a stay: one step down this index, without
-- comparing the site's text key at every level.
CREATE INDEX AdmissionDataForDate_Latest ON AdmissionDataForDate (PatientID, AdmitID, DataDate)
    INCLUDE (OrgID, DoctorIDPrimary, ResidentID);

-- The stays without a discharge row, kept by triggers, so that the census
-- reads the few open stays instead of every stay ever recorded.
CREATE TABLE InfantOpenStays (
    OrgID citext NOT NULL,
    AdmitID integer NOT NULL,
    PRIMARY KEY (OrgID, AdmitID)
);
INSERT INTO InfantOpenStays (OrgID, AdmitID)
SELECT A.OrgID, A.AdmitID
  FROM InfantAdmits A
 WHERE NOT EXISTS (SELECT 1 FROM InfantDischarges D WHERE D.OrgID = A.OrgID AND D.AdmitID = A.AdmitID);

CREATE INDEX InfantDischarges_Date ON InfantDischarges (OrgID, DischargeDate);

CREATE FUNCTION dbo.KeepInfantOpenStays() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP IN ('DELETE', 'UPDATE') THEN
        IF TG_TABLE_NAME = 'infantadmits' THEN
            DELETE FROM InfantOpenStays WHERE OrgID = OLD.OrgID AND AdmitID = OLD.AdmitID;
        ELSIF EXISTS (SELECT 1 FROM InfantAdmits WHERE OrgID = OLD.OrgID AND AdmitID = OLD.AdmitID) THEN
            INSERT INTO InfantOpenStays (OrgID, AdmitID) VALUES (OLD.OrgID, OLD.AdmitID) ON CONFLICT DO NOTHING;
        END IF;
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        IF TG_TABLE_NAME = 'infantadmits' THEN
            IF NOT EXISTS (SELECT 1 FROM InfantDischarges WHERE OrgID = NEW.OrgID AND AdmitID = NEW.AdmitID) THEN
                INSERT INTO InfantOpenStays (OrgID, AdmitID) VALUES (NEW.OrgID, NEW.AdmitID) ON CONFLICT DO NOTHING;
            END IF;
        ELSE
            DELETE FROM InfantOpenStays WHERE OrgID = NEW.OrgID AND AdmitID = NEW.AdmitID;
        END IF;
    END IF;
    RETURN NULL;
END $$;

CREATE TRIGGER InfantAdmits_OpenStays AFTER INSERT OR DELETE OR UPDATE OF OrgID, AdmitID ON InfantAdmits
    FOR EACH ROW EXECUTE FUNCTION dbo.KeepInfantOpenStays();
CREATE TRIGGER InfantDischarges_OpenStays AFTER INSERT OR DELETE OR UPDATE OF OrgID, AdmitID ON InfantDischarges
    FOR EACH ROW EXECUTE FUNCTION dbo.KeepInfantOpenStays();
