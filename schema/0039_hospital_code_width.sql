-- A hospital lab code holds at most 50 characters. Rows stored before the
-- limit are left as they are; every new or changed code is held to it.
ALTER TABLE LabNames ADD CONSTRAINT LabNames_LabType_Width CHECK (char_length(LabType) <= 50) NOT VALID;
ALTER TABLE InterfaceLabNameTrans ADD CONSTRAINT InterfaceLabNameTrans_ForeignLabID_Width
    CHECK (char_length(ForeignLabID) <= 50) NOT VALID;
