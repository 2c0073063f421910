#pragma once
// Precompiled headers shared by every layer: the few Qt classes nearly every
// file uses. Whole-module headers made a 300 MB header that cost each file
// more to load than it saved; a file includes what else it uses.
#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
