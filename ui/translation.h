// SPDX-License-Identifier: MIT
#pragma once

namespace ravelind {

// Loads Qt's own German texts (standard context menus, dialog buttons, tooltips) into the
// application, whatever the user's locale: the window speaks German throughout. Returns
// false when Debian's qt6-translations-l10n is not installed; Qt's English texts stay then.
bool InstallQtGermanTranslation();

}  // namespace ravelind
