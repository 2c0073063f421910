/*
 * Integer constants for record sets and their fields, using ADO's numbers. The enums are unscoped,
 * so their names share the namespace and convert to int by themselves, while an int needs a cast
 * to come back.
 */
#pragma once

namespace tavrel {

// Cursor kinds of a record set.
enum CursorTypeEnum : int {
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3,
};

// Locking of a record set; batch optimistic holds changes until UpdateBatch.
enum LockTypeEnum : int {
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4,
};

enum ObjectStateEnum : int { adStateClosed = 0, adStateOpen = 1 };

enum EditModeEnum : int { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2, adEditDelete = 4 };

// All three are negative, so none can equal a row number counted up from 0 or 1.
enum PositionEnum : int { adPosUnknown = -1, adPosBOF = -2, adPosEOF = -3 };

enum SearchDirectionEnum : int { adSearchForward = 1, adSearchBackward = -1 };

enum FilterGroupEnum : int { adFilterNone = 0, adFilterPendingRecords = 1, adFilterAffectedRecords = 2 };

// Field types, with the codes the rest of the program knows them by.
enum DataTypeEnum : int {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBoolean = 11,
    adVariant = 12,
    adDecimal = 14,
    adTinyInt = 16,
    adBigInt = 20,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

// Apart from adFldUnspecified each value is a single bit, combined with | and tested with &: 0x4 |
// 0x20 gives 0x24, updatable and nullable.
enum FieldAttributeEnum : int {
    // -1 has all bits set, so every & test succeeds on it; compare with == first.
    adFldUnspecified = -1,
    adFldMayDefer = 0x2,
    adFldUpdatable = 0x4,
    adFldUnknownUpdatable = 0x8,
    adFldFixed = 0x10,
    adFldIsNullable = 0x20,
    adFldMayBeNull = 0x40,
    adFldLong = 0x80,
    adFldRowID = 0x100,
    adFldKeyColumn = 0x8000,
};

} // namespace tavrel
