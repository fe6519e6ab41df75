#pragma once
// Roster sync: pull, staging reader, push payload and merge, push, calendar.
#include "core/game/data_file.hpp"
#include "core/game/staging.hpp"
#include "core/roster/calendar.hpp"
#include "core/roster/canonical.hpp"
#include "core/roster/payload.hpp"
#include "core/roster/pull.hpp"
#include "core/roster/push.hpp"
