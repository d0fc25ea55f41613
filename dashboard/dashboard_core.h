#pragma once
// The dashboard core in one include: records and shared helpers, vocabulary and tags, and the
// store of "dashboard.json".
#include "dashboard/dashboard_records.h"
#include "dashboard/dashboard_store.h"
#include "dashboard/dashboard_vocabulary.h"
