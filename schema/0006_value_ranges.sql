-- Warning and critical limits of the numeric result columns, per organisation.
-- Rows are created with all four limits empty; only rows with a limit are read.
CREATE TABLE ValueRanges (
    OrgID citext NOT NULL,
    RangeTableName citext NOT NULL,
    RangeColumnName citext NOT NULL,
    CriticalLowerLimit double precision,
    WarningLowerLimit double precision,
    WarningUpperLimit double precision,
    CriticalUpperLimit double precision,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (OrgID, RangeTableName, RangeColumnName),
    CHECK (char_length(RangeTableName) <= 100 AND char_length(RangeColumnName) <= 100)
);

-- One described column of a lab data table: its unit of measure and lab code.
CREATE TABLE QXLColumnDescriptions (
    QXLTableName citext NOT NULL,
    QXLColumnName citext NOT NULL,
    RelatedfrmLabsColumnName citext,
    LOINC citext,
    LabPanelResults citext,
    uom citext,
    UpdatedBy citext,
    UpdatedOn timestamp(3),
    PRIMARY KEY (QXLTableName, QXLColumnName),
    CHECK (char_length(RelatedfrmLabsColumnName) <= 50 AND char_length(LOINC) <= 50)
);
