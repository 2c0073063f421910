-- The hold of a writer of an admission's rows in one statement: the infant's
-- row (for no key update) first, as every writer takes it, then the
-- admission's (for key share), then whether the admission's discharge is
-- stored. Each statement here reads afresh, so the discharge is read as it
-- stands once the holds are granted, a discharge stored while they waited
-- included. Answers 0 (held, not discharged), 1 (held, discharged), 2 (the
-- infant is gone) or 3 (the admission of this infant is gone).
CREATE OR REPLACE FUNCTION dbo.HoldAdmission(p_OrgID citext, p_PatientID integer, p_AdmitID integer)
RETURNS integer
LANGUAGE plpgsql VOLATILE AS $$
BEGIN
    PERFORM 1 FROM Infants WHERE OrgID = p_OrgID AND PatientID = p_PatientID FOR NO KEY UPDATE;
    IF NOT FOUND THEN
        RETURN 2;
    END IF;
    PERFORM 1 FROM InfantAdmits WHERE OrgID = p_OrgID AND PatientID = p_PatientID AND AdmitID = p_AdmitID
        FOR KEY SHARE;
    IF NOT FOUND THEN
        RETURN 3;
    END IF;
    IF EXISTS (SELECT 1 FROM InfantDischarges d
               WHERE d.OrgID = p_OrgID AND d.AdmitID = p_AdmitID AND d.DischargeDate IS NOT NULL) THEN
        RETURN 1;
    END IF;
    RETURN 0;
END;
$$;
