#pragma once
// The kinds table lives with the settings reader, which every layer calls.
#include "core/SiteSettingKinds.h"
