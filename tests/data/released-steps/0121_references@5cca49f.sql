-- A row that belongs to a row of another table names it by a foreign key, so
-- no writer (a screen, the interface, the administration tool, any SQL) stores
-- it under a parent that is gone, and no parent is deleted from under it. The program's deletes remove the
-- rows first or refuse, so every key here is NO ACTION. The tables and
-- columns left without a key on purpose are listed, with why, in
-- docs/schema.md and in the catalogue test (tests/data).

-- What an upgrade found that the person upgrading should read: one row a
-- finding, with the step that found it.
CREATE TABLE IF NOT EXISTS dbo.UpgradeFindings (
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
    -- Declared already (the step applied again): nothing to do.
    IF EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = v_Child AND conname = v_Name) THEN
        RETURN;
    END IF;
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
        -- A diagnosis of an infant.
        ('InfantProblems', 'OrgID,PatientID', 'Infants', 'OrgID,PatientID', 'infant'),
        -- A merge's report lines.
        ('MergeReportRecords', 'MergeHistoryID', 'MergeHistory', 'MergeHistoryID', 'merge'),
        -- Templates, extracts, rules and classifiers.
        ('NoteTemplateLines', 'TemplateID', 'NoteTemplateHeaders', 'TemplateID', 'template'),
        ('NoteTemplateLineComments', 'TemplateID', 'NoteTemplateHeaders', 'TemplateID', 'template'),
        ('NoteTemplateLineComments', 'TemplateLineID', 'NoteTemplateLines', 'TemplateLineID', 'template topic'),
        ('DataExtractDataPoints', 'DataExtractID', 'DataExtracts', 'DataExtractID', 'data extract'),
        ('DataExtractRuleParameters', 'DataExtractID', 'DataExtracts', 'DataExtractID', 'data extract'),
        ('DataExtractRuleParameters', 'DataExtractDataPointID', 'DataExtractDataPoints', 'DataExtractDataPointID', 'data point of an extract'),
        ('TaskReminderRuleParameters', 'TaskReminderRuleID', 'TaskReminderRules', 'TaskReminderRuleID', 'reminder rule'),
        ('PatientResourceParmRules', 'PatientResourceRuleID', 'PatientResources', 'PatientResourceRuleID', 'patient resource rule'),
        ('CodeClassifications', 'CodeClassifierID', 'CodeClassifiers', 'CodeClassifierID', 'classifier')
        ) AS v(child, cols, parent, pcols, noun)
    LOOP
        PERFORM dbo.DeclareReference(121, r.child, string_to_array(r.cols, ','), r.parent,
                                     string_to_array(r.pcols, ','), r.noun);
    END LOOP;
END;
$$;
