#pragma once
#include <cstdint>

class QLabel;
class QWidget;

namespace tavrel {

class Recordset;

// The number of the program's bitmap laid behind the lab screens.
inline std::int16_t gBackgroundPictureID = 101;

// Writes the bound value of each of the form's data combos that has a
// DataField into that field of the record. Errors go to the lab transfer's
// error text while a transfer runs, otherwise to the critical-error display.
void SaveDataCombosToRecordset(QWidget* form, Recordset& record);

// Makes each of the form's data combos that has a DataField show that field's
// value in the record again; errors are reported as by SaveDataCombosToRecordset.
void ResetRecordsetForDataCombos(QWidget* form, Recordset& record);

// Shows bitmap gBackgroundPictureID in the image, placed at the given
// position and size behind the other controls; an unknown bitmap leaves the
// image empty. The form is not used.
void LoadBackgroundPicture(QWidget* form, QLabel* image, std::int16_t top, std::int16_t left, std::int16_t height,
                           std::int16_t width);

} // namespace tavrel
