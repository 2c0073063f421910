#pragma once
// Precompiled headers of the data layer: Qt Core and Qt Sql only, never a widget.
#include <QtCore>
#include <QtSql>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
