#pragma once
#include "core/DataGrid.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace tavrel {

// Column widths of the interface lists are given in twips, 15 to a pixel.
inline int twipsToPixels(int twips) { return twips / 15; }

// Widens a shown column of the interface lists so that neither its heading nor
// any value is cut; its set width stays the least.
inline void FitGridColumn(DataGrid& grid, int col, int leastWidth) {
    QTableView* view = grid.tableView();
    const QAbstractItemView* cells = view;
    const int wanted = std::max({leastWidth, cells->sizeHintForColumn(col), view->horizontalHeader()->sectionSizeHint(col)});
    if (wanted != grid.column(col).width) grid.setColumnWidth(col, wanted);
}

} // namespace tavrel
