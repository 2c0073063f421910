-- Every database reaches the references a new one has, whichever build of
-- the reference steps upgraded it before: the keys declared between the
-- tables (each with the index that leads with it, checkable at the commit of
-- a transaction that defers them) are exactly those listed here. A key of an
-- earlier build that the list leaves out is dropped with the index made for
-- it, a key the list holds and the database lacks is declared (rows under no
-- parent kept and named, as step 0121 keeps them), and a key checked only at
-- each statement becomes checkable at the commit again. No row is changed.
DO $$
DECLARE
    r record;
BEGIN
    CREATE TEMPORARY TABLE DeclaredReferences (Child text, Columns text, Parent text, ParentColumns text,
                                               Noun text, Name text) ON COMMIT DROP;
    INSERT INTO DeclaredReferences (Child, Columns, Parent, ParentColumns, Noun)
    VALUES
        ('ABs', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('AdmissionDataForDate', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('AdmissionDataForDate', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('AdmitData', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('AdmitData', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Bili', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('BillingDiagnoses', 'OrgID,BillItemNumber', 'Bills', 'OrgID,BillItemNumber', 'bill'),
        ('Bills', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('BloodCulture', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('BloodCultureResults', 'BloodCultureID', 'BloodCulture', 'BloodCultureID', 'culture'),
        ('BloodCultureResults', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('BloodDraw', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('CBC', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('CodeClassifications', 'CodeClassifierID', 'CodeClassifiers', 'CodeClassifierID', 'classifier'),
        ('ConsultComments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('CTScans', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('DataExtractDataPoints', 'DataExtractID', 'DataExtracts', 'DataExtractID', 'data extract'),
        ('DataExtractRuleParameters', 'DataExtractDataPointID', 'DataExtractDataPoints', 'DataExtractDataPointID', 'data point of an extract'),
        ('DataExtractRuleParameters', 'DataExtractID', 'DataExtracts', 'DataExtractID', 'data extract'),
        ('DemographicDataVerifications', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('DischargeInformation', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('DischargeInformation', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('DischargePlanMinutes', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('DrugScreen', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('DrugScreenDetails', 'DrugScreenID', 'DrugScreen', 'DrugScreenID', 'drug screen'),
        ('EventFlowsheets', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('EyeExam', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('FamilyHealthHistory', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Fetuses', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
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
        ('InfantBloodScreenDetails', 'InfantBloodScreenID', 'InfantBloodScreens', 'InfantBloodScreenID', 'blood screen'),
        ('InfantBloodScreens', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantDataForStandAloneBilling', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantDepartmentStays', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantDepartmentStays', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantDischarges', 'OrgID,AdmitID', 'InfantAdmits', 'OrgID,AdmitID', 'admission'),
        ('InfantDischarges', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantLines', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantLiveBirths', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantLiveBirths', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfantMedications', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantO2TherapyRunDetails', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantO2TherapyRuns', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantProblems', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantProcedures', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantRaces', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('InfantReferrals', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Infants', 'OrgID,FetusID', 'Fetuses', 'OrgID,FetusID', 'fetus'),
        ('Infants', 'OrgID,MotherID', 'Mothers', 'OrgID,MotherID', 'mother'),
        ('Infants', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfMaternalComps', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfMaternalMeds', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfMaternalRisks', 'OrgID,MotherID', 'Mothers', 'OrgID,MotherID', 'mother'),
        ('InfMaternalRisks', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InfMaternalScreens', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('InformationEvents', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('LFTs', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('LocationsHistory', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('MedicationAllergies', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('MedicationsGivenDetails', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('MedLevel', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('MedLevelDetails', 'MedLevelID', 'MedLevel', 'MedLevelID', 'medication level'),
        ('MergeReportRecords', 'MergeHistoryID', 'MergeHistory', 'MergeHistoryID', 'merge'),
        ('NeoProfile', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NewBallard', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NoteTemplateLineComments', 'TemplateID', 'NoteTemplateHeaders', 'TemplateID', 'template'),
        ('NoteTemplateLineComments', 'TemplateLineID', 'NoteTemplateLines', 'TemplateLineID', 'template topic'),
        ('NoteTemplateLines', 'TemplateID', 'NoteTemplateHeaders', 'TemplateID', 'template'),
        ('NrsABs', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsAssessCVResps', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsAssessments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsBloodGases', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsEnvironments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsIntakes', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsIVEntries', 'OrgID,NrsIVsID', 'NrsIVs', 'OrgID,NrsIVsID', 'IV'),
        ('NrsIVEntries', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsIVMedications', 'OrgID,NrsIVsID', 'NrsIVs', 'OrgID,NrsIVsID', 'IV'),
        ('NrsIVs', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsMonitors', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsNursingCares', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsOutputs', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsParentCares', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsTempEnvs', 'OrgID,NrsVitalsID', 'NrsVitals1', 'OrgID,NrsVitals1ID', 'vitals entry'),
        ('NrsVitals', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsVitals1', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('NrsWounds', 'OrgID,NrsNursingCaresID', 'NrsNursingCares', 'OrgID,NrsNursingCaresID', 'nursing care entry'),
        ('NrsWounds', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('PatientDataForDate', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('PatientNoteLineComments', 'PatientNoteID', 'PatientNotes', 'PatientNoteID', 'note'),
        ('PatientNoteLines', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('PatientNoteLines', 'PatientNoteID', 'PatientNotes', 'PatientNoteID', 'note'),
        ('PatientNotes', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('PatientResourceParmRules', 'PatientResourceRuleID', 'PatientResources', 'PatientResourceRuleID', 'patient resource rule'),
        ('PhysicalExam', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Pregnancies', 'OrgID,MotherID', 'Mothers', 'OrgID,MotherID', 'mother'),
        ('PregnancyDeliveryStatistics', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('PregnancyMotherDemog', 'OrgID,PregnancyID', 'Pregnancies', 'OrgID,PregnancyID', 'pregnancy'),
        ('ProcedureComments', 'OrgID,InfantProcedureID', 'InfantProcedures', 'OrgID,InfantProcedureID', 'procedure'),
        ('ProcedureComments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('ProgressNoteLines', 'PatientNoteID', 'PatientNotes', 'PatientNoteID', 'note'),
        ('Reminders', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('SignoutSheetComments', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('SpecialExam', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('SpinalFluidCulture', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('SpinalFluidCultureResults', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('SpinalFluidCultureResults', 'SpinalFluidCultureID', 'SpinalFluidCulture', 'SpinalFluidCultureID', 'culture'),
        ('TaskReminderRuleParameters', 'TaskReminderRuleID', 'TaskReminderRules', 'TaskReminderRuleID', 'reminder rule'),
        ('TaskResults', 'OrgID,TaskID', 'Tasks', 'OrgID,TaskID', 'task'),
        ('Tasks', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('TrachealAspirateCulture', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('TrachealAspirateCultureResults', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('TrachealAspirateCultureResults', 'TrachealAspirateCultureID', 'TrachealAspirateCulture', 'TrachealAspirateCultureID', 'culture'),
        ('Transfusions', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('Urinalysis', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('UrineCulture', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('UrineCultureResults', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        ('UrineCultureResults', 'UrineCultureID', 'UrineCulture', 'UrineCultureID', 'culture'),
        ('Vitals', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant');
    UPDATE DeclaredReferences SET Name = lower(Child || '_' || replace(Columns, ',', '_') || '_ref');

    -- Keys of another build: gone, or declared otherwise than listed.
    FOR r IN
        SELECT k.conrelid::regclass AS child, k.conname
        FROM pg_constraint k
        JOIN pg_class c ON c.oid = k.conrelid
        JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE k.contype = 'f' AND n.nspname = 'public' AND k.conname LIKE '%\_ref'
          AND NOT EXISTS (
              SELECT 1 FROM DeclaredReferences d
              WHERE d.Name = k.conname AND d.Child::regclass = k.conrelid AND d.Parent::regclass = k.confrelid
                AND (SELECT array_agg(a.attname::text ORDER BY o) FROM unnest(k.conkey) WITH ORDINALITY u(attnum, o)
                     JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.attnum)
                    = (SELECT array_agg(lower(x) ORDER BY o) FROM unnest(string_to_array(d.Columns, ','))
                       WITH ORDINALITY v(x, o))
                AND (SELECT array_agg(a.attname::text ORDER BY o) FROM unnest(k.confkey) WITH ORDINALITY u(attnum, o)
                     JOIN pg_attribute a ON a.attrelid = k.confrelid AND a.attnum = u.attnum)
                    = (SELECT array_agg(lower(x) ORDER BY o) FROM unnest(string_to_array(d.ParentColumns, ','))
                       WITH ORDINALITY v(x, o)))
    LOOP
        EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', r.child, r.conname);
    END LOOP;

    -- The indexes made for those keys, and one made where another index
    -- already leads with the key.
    FOR r IN
        SELECT i.indexrelid::regclass AS index
        FROM pg_index i
        JOIN pg_class c ON c.oid = i.indexrelid
        JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE n.nspname = 'public' AND c.relname LIKE '%\_ref'
          AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid)
          AND (NOT EXISTS (SELECT 1 FROM DeclaredReferences d WHERE d.Name = c.relname)
               OR EXISTS (SELECT 1 FROM pg_index o
                          WHERE o.indrelid = i.indrelid AND o.indexrelid <> i.indexrelid AND o.indpred IS NULL
                            AND o.indnkeyatts >= i.indnkeyatts
                            AND (o.indkey::int2[])[0 : i.indnkeyatts - 1] @> (i.indkey::int2[])[0 : i.indnkeyatts - 1]
                            AND (o.indkey::int2[])[0 : i.indnkeyatts - 1] <@ (i.indkey::int2[])[0 : i.indnkeyatts - 1]))
    LOOP
        EXECUTE format('DROP INDEX %s', r.index);
    END LOOP;

    -- Every listed key, checkable at the commit.
    FOR r IN SELECT * FROM DeclaredReferences ORDER BY Name LOOP
        PERFORM dbo.DeclareReference(139, r.Child, string_to_array(r.Columns, ','), r.Parent,
                                     string_to_array(r.ParentColumns, ','), r.Noun);
        IF EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conrelid = r.Child::regclass AND k.conname = r.Name
                   AND (NOT k.condeferrable OR k.condeferred)) THEN
            EXECUTE format('ALTER TABLE %s ALTER CONSTRAINT %I DEFERRABLE INITIALLY IMMEDIATE',
                           r.Child::regclass, r.Name);
        END IF;
    END LOOP;
END;
$$;
