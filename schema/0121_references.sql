-- The database keeps every reference: a row that belongs to a row of another
-- table names it by a foreign key, so no writer (a screen, the interface, the
-- administration tool, any SQL) stores a row under a parent that is gone, and
-- no parent is deleted from under its rows. The program's deletes remove the
-- rows first or refuse, so every key here is NO ACTION. The tables and
-- columns left without a key on purpose are listed, with why, in
-- docs/schema.md and in the catalogue test (tests/data).

-- What an upgrade found that the person upgrading should read: one row a
-- finding, with the step that found it.
CREATE TABLE dbo.UpgradeFindings (
    FindingID serial PRIMARY KEY,
    Version integer NOT NULL,
    Finding text NOT NULL,
    FoundOn timestamp NOT NULL DEFAULT localtimestamp
);

-- Declares child (columns) as referring to parent (columns). Every child key
-- gets an index that leads with it, so a parent's delete never reads the whole
-- child table. Rows already stored under no parent are kept: the key is then
-- added NOT VALID (it holds for every row written from now on) and the finding
-- is recorded in dbo.UpgradeFindings ("12 rows of NoteTemplateLines refer to
-- no template"). Otherwise the key is checked over every row.
CREATE OR REPLACE FUNCTION dbo.DeclareReference(p_Version integer, p_Child text, p_Columns text[],
                                                p_Parent text, p_ParentColumns text[], p_ParentNoun text)
RETURNS void
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    v_Child regclass := p_Child::regclass;
    v_Name text := lower(p_Child || '_' || array_to_string(p_Columns, '_') || '_ref');
    v_Join text := '';
    v_Present text := '';
    v_Orphans bigint;
    v_Indexed boolean;
BEGIN
    FOR i IN 1 .. array_length(p_Columns, 1) LOOP
        v_Join := v_Join || CASE WHEN i > 1 THEN ' AND ' ELSE '' END
                  || format('p.%I = c.%I', lower(p_ParentColumns[i]), lower(p_Columns[i]));
        v_Present := v_Present || CASE WHEN i > 1 THEN ' AND ' ELSE '' END
                     || format('c.%I IS NOT NULL', lower(p_Columns[i]));
    END LOOP;

    -- An index whose first columns are the child key, in any order.
    SELECT EXISTS (
        SELECT 1 FROM pg_index x
        WHERE x.indrelid = v_Child AND x.indpred IS NULL
          AND x.indnkeyatts >= array_length(p_Columns, 1)
          AND (SELECT array_agg(a.attname::text ORDER BY a.attname)
               FROM unnest((x.indkey::int2[])[0 : array_length(p_Columns, 1) - 1]) k(attnum)
               JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.attnum)
              = (SELECT array_agg(lower(c) ORDER BY lower(c)) FROM unnest(p_Columns) c))
      INTO v_Indexed;
    IF NOT v_Indexed THEN
        EXECUTE format('CREATE INDEX %I ON %s (%s)', v_Name, v_Child,
                       (SELECT string_agg(quote_ident(lower(c)), ', ') FROM unnest(p_Columns) c));
    END IF;

    EXECUTE format('SELECT count(*) FROM %s c WHERE %s AND NOT EXISTS (SELECT 1 FROM %s p WHERE %s)',
                   v_Child, v_Present, p_Parent::regclass, v_Join)
      INTO v_Orphans;
    EXECUTE format('ALTER TABLE %s ADD CONSTRAINT %I FOREIGN KEY (%s) REFERENCES %s (%s) %s',
                   v_Child, v_Name,
                   (SELECT string_agg(quote_ident(lower(c)), ', ') FROM unnest(p_Columns) c),
                   p_Parent::regclass,
                   (SELECT string_agg(quote_ident(lower(c)), ', ') FROM unnest(p_ParentColumns) c),
                   CASE WHEN v_Orphans > 0 THEN 'NOT VALID' ELSE '' END);
    IF v_Orphans > 0 THEN
        INSERT INTO dbo.UpgradeFindings (Version, Finding)
        VALUES (p_Version,
                format('%s %s of %s %s to no %s', v_Orphans, CASE WHEN v_Orphans = 1 THEN 'row' ELSE 'rows' END,
                       p_Child, CASE WHEN v_Orphans = 1 THEN 'refers' ELSE 'refer' END, p_ParentNoun));
    END IF;
END;
$$;

DO $$
DECLARE
    r record;
BEGIN
    FOR r IN
        SELECT * FROM (VALUES
        -- An infant's rows.
        ('ABS', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('AdmissionDataForDate', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('AdmitData', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Bili', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('BillingDiagnoses', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Bills', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('BloodCulture', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('BloodCultureResults', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('BloodDraw', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('CBC', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('ConsultComments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('CTScans', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('DemographicDataVerifications', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('DischargeInformation', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('DischargePlanMinutes', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('DrugScreen', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('EventFlowsheets', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('EyeExam', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('FamilyHealthHistory', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Flowsheets', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('FluidNutrition', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('FluidTargets', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('GeneralComments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('HeadUltrasound', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('HearingTest', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Images', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Immunizations2', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantAdmitResuscitations', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantAdmits', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantBloodScreens', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantDataForStandaloneBilling', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantDepartmentStays', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantDischarges', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantLines', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantLiveBirths', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantMedications', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantO2TherapyRunDetails', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantO2TherapyRuns', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantProblems', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantProcedures', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantRaces', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantReferrals', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InformationEvents', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('LFTs', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('LocationsHistory', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('MedicationAllergies', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('MedicationsGivenDetails', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('MedLevel', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NeoProfile', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NewBallard', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsABs', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsAssessCVResps', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsAssessments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsBloodGases', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsEnvironments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsIntakes', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsIVEntries', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsIVs', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsMonitors', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsNursingCares', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsOutputs', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsParentCares', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsVitals', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsVitals1', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsWounds', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('PatientDataForDate', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('PatientNoteLines', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('PatientNotes', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('PhysicalExam', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('ProcedureComments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Reminders', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('SignOutSheetComments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('SpecialExam', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('SpinalFluidCulture', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('SpinalFluidCultureResults', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Tasks', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('TrachealAspirateCulture', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('TrachealAspirateCultureResults', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Transfusions', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Urinalysis', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('UrineCulture', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('UrineCultureResults', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Vitals', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        -- An admission's rows.
        ('ABS', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('AdmissionDataForDate', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('AdmitData', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Bili', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Bills', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('BloodCulture', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('BloodDraw', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('CBC', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('ConsultComments', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('CTScans', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('DischargeInformation', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('DischargePlanMinutes', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('DrugScreen', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('EventFlowsheets', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('EyeExam', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Flowsheets', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('FluidNutrition', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('FluidTargets', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('GeneralComments', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('HeadUltrasound', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('HearingTest', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Images', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Immunizations2', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantBloodScreens', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantDepartmentStays', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantDischarges', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantLines', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantMedications', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantO2TherapyRunDetails', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantO2TherapyRuns', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantReferrals', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InformationEvents', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('LFTs', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('LocationsHistory', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('MedicationsGivenDetails', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('MedLevel', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NeoProfile', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NewBallard', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsABs', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsAssessCVResps', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsAssessments', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsBloodGases', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsEnvironments', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsIntakes', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsIVEntries', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsIVs', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsMonitors', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsNursingCares', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsOutputs', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsParentCares', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsVitals', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsVitals1', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('NrsWounds', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('PatientDataForDate', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('PatientNoteLineComments', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('PatientNoteLines', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('PatientNotes', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('PhysicalExam', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Reminders', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('SpecialExam', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('SpinalFluidCulture', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Tasks', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('TrachealAspirateCulture', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Transfusions', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Urinalysis', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('UrineCulture', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('Vitals', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        -- A mother's, a pregnancy's and a fetus's rows.
        ('Infants', 'OrgID,MotherID', 'Mothers', 'OrgID,MotherID', 'mother'),
        ('Pregnancies', 'OrgID,MotherID', 'Mothers', 'OrgID,MotherID', 'mother'),
        ('InfMaternalRisks', 'OrgID,MotherID', 'Mothers', 'OrgID,MotherID', 'mother'),
        ('PregnancyComments', 'OrgID,MotherID', 'Mothers', 'OrgID,MotherID', 'mother'),
        ('Infants', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('Fetuses', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfantLiveBirths', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfMaternalComps', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfMaternalMeds', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfMaternalRisks', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfMaternalScreens', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('PregnancyComments', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('PregnancyDeliveryStatistics', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('PregnancyMotherDemog', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('Infants', 'OrgID,FetusID', 'Fetuses', 'OrgID,FetusID', 'fetus'),
        -- A record's detail rows.
        ('BillingDiagnoses', 'OrgID,BillItemNumber', 'Bills', 'OrgID,BillItemNumber', 'bill'),
        ('BloodCultureResults', 'BloodCultureID', 'BloodCulture', 'BloodCultureID', 'blood culture'),
        ('SpinalFluidCultureResults', 'SpinalFluidCultureID', 'SpinalFluidCulture', 'SpinalFluidCultureID', 'spinal fluid culture'),
        ('TrachealAspirateCultureResults', 'TrachealAspirateCultureID', 'TrachealAspirateCulture', 'TrachealAspirateCultureID', 'tracheal aspirate culture'),
        ('UrineCultureResults', 'UrineCultureID', 'UrineCulture', 'UrineCultureID', 'urine culture'),
        ('DrugScreenDetails', 'DrugScreenID', 'DrugScreen', 'DrugScreenID', 'drug screen'),
        ('MedLevelDetails', 'MedLevelID', 'MedLevel', 'MedLevelID', 'medication level'),
        ('InfantBloodScreenDetails', 'InfantBloodScreenID', 'InfantBloodScreens', 'InfantBloodScreenID', 'blood screen'),
        ('InfantO2TherapyRunDetails', 'InfantO2TherapyRunID', 'InfantO2TherapyRuns', 'InfantO2TherapyRunID', 'oxygen therapy run'),
        ('NrsIVEntries', 'OrgID,NrsIVsID', 'NrsIVs', 'OrgID,NrsIVsID', 'IV'),
        ('NrsIVMedications', 'OrgID,NrsIVsID', 'NrsIVs', 'OrgID,NrsIVsID', 'IV'),
        ('NrsWounds', 'OrgID,NrsNursingCaresID', 'NrsNursingCares', 'OrgID,NrsNursingCaresID', 'nursing care'),
        ('NrsTempEnvs', 'OrgID,NrsVitalsID', 'NrsVitals', 'OrgID,NrsVitalsID', 'vitals'),
        ('PatientNoteLines', 'PatientNoteID', 'PatientNotes', 'PatientNoteID', 'note'),
        ('PatientNoteLineComments', 'PatientNoteID', 'PatientNotes', 'PatientNoteID', 'note'),
        ('PatientNoteLineComments', 'PatientNoteLineID', 'PatientNoteLines', 'PatientNoteLineID', 'note line'),
        ('ProgressNoteLines', 'PatientNoteID', 'PatientNotes', 'PatientNoteID', 'note'),
        ('ProcedureComments', 'OrgID,InfantProcedureID', 'InfantProcedures', 'OrgID,InfantProcedureID', 'procedure'),
        ('TaskResults', 'OrgID,TaskID', 'Tasks', 'OrgID,TaskID', 'task'),
        ('MergeReportRecords', 'MergeHistoryID', 'MergeHistory', 'MergeHistoryID', 'merge'),
        -- Templates, extracts, rules and code tables.
        ('NoteTemplateLines', 'TemplateID', 'NoteTemplateHeaders', 'TemplateID', 'template'),
        ('NoteTemplateLineComments', 'TemplateID', 'NoteTemplateHeaders', 'TemplateID', 'template'),
        ('NoteTemplateLineComments', 'TemplateLineID', 'NoteTemplateLines', 'TemplateLineID', 'template topic'),
        ('DataExtractDataPoints', 'DataExtractID', 'DataExtracts', 'DataExtractID', 'data extract'),
        ('DataExtractRuleParameters', 'DataExtractID', 'DataExtracts', 'DataExtractID', 'data extract'),
        ('DataExtractRuleParameters', 'DataExtractDataPointID', 'DataExtractDataPoints', 'DataExtractDataPointID', 'data point of an extract'),
        ('TaskReminderRuleParameters', 'TaskReminderRuleID', 'TaskReminderRules', 'TaskReminderRuleID', 'reminder rule'),
        ('PatientResourceParmRules', 'PatientResourceRuleID', 'PatientResources', 'PatientResourceRuleID', 'patient resource rule'),
        ('CodeClassifications', 'CodeClassifierID', 'CodeClassifiers', 'CodeClassifierID', 'classifier'),
        ('TaskResultCodes', 'TaskCodeID', 'TaskCodes', 'TaskCodeID', 'task code'),
        ('LabCodePanelDetail', 'LabPanelID', 'LabPanels', 'LabPanelID', 'lab panel'),
        ('DataPointTranslations', 'DataPointCodeID', 'DataPointCodes', 'DataPointCodeID', 'data point code')
        ) AS v(child, cols, parent, pcols, noun)
    LOOP
        PERFORM dbo.DeclareReference(121, r.child, string_to_array(r.cols, ','), r.parent,
                                     string_to_array(r.pcols, ','), r.noun);
    END LOOP;
END;
$$;
