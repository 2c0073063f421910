-- The hospital-stay list carries its period as display text, "MM/DD/YY HH:MI to "
-- and the discharge in the same form (nothing after " to " while the stay is open).
CREATE OR REPLACE VIEW ListInfantHospitalStays AS
SELECT InfantAdmits.OrgID,
       InfantAdmits.PatientID,
       InfantAdmits.AdmitID,
       InfantAdmits.AdmitDate,
       InfantAdmits.AdmitTime,
       InfantDischarges.DischargeDate,
       InfantDischarges.DischargeTime,
       coalesce(to_char(dbo.CombineDateTime(InfantAdmits.AdmitDate, InfantAdmits.AdmitTime), 'MM/DD/YY HH24:MI'), '')
           || ' to '
           || coalesce(to_char(dbo.CombineDateTime(InfantDischarges.DischargeDate, InfantDischarges.DischargeTime),
                               'MM/DD/YY HH24:MI'), '') AS Timeframe
  FROM InfantAdmits
  LEFT JOIN InfantDischarges
    ON InfantDischarges.OrgID = InfantAdmits.OrgID
   AND InfantDischarges.AdmitID = InfantAdmits.AdmitID;
