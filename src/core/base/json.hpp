#pragma once
// The full JSON types, for files that build, read or dump values.
#include <nlohmann/json.hpp>

#include "core/base/values.hpp"
