#pragma once
// The catalog's parts: each area of the program keeps its own texts, in
// every language, in a file of its own (internal to the i18n module).
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "i18n/catalog.hpp"

namespace kx::i18n::detail {

using Entry = std::pair<std::string_view, std::string_view>;
// One area's texts in each language, in the order of `SUPPORTED`.
using Part = std::array<std::span<const Entry>, 7>;

const Part& part_window();  // catalog.cpp: the window's pages, tray and dialogs
const Part& part_addons();  // catalog_addons.cpp: install, update, remove, meta, news
const Part& part_roster();  // catalog_roster.cpp: pull, push, calendar, sync and watch
const Part& part_system();  // catalog_system.cpp: network, sign-in, settings, self-update

// Every part, in the order their keys are merged.
std::span<const Part* const> parts();

}  // namespace kx::i18n::detail
