#pragma once
// Precompiled headers shared by every layer.
#include <QtCore>
#include <QtGui>
#include <QtWidgets>
#if __has_include(<QtSql>)
#include <QtSql>
#endif
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
