// SPDX-License-Identifier: MIT
#pragma once

#include "ui_host.h"

namespace ravelind {

inline constexpr std::string_view kMaximumNotice =
    "Das eingegebene Gewicht wurde auf den Maximalwert (Eine Tonne bzw. eine Million Gramm) "
    "reduziert.";
inline constexpr std::string_view kRoundedNotice =
    "Das eingegebene Gewicht wurde auf zwei Nachkommastellen gerundet.";
inline constexpr std::string_view kReducedNotice =
    "Das eingegebene Gewicht wurde um ein hundertstel Gramm verringert.";

// Caps weights of 23 g and more at one tonne, rounds them to hundredths and lowers an odd
// hundredths digit by one, so that an exact combination can exist. Each adjustment is
// announced through the host's notices, in that order.
double NormalizeWeight(double w, UiHost& host);

}  // namespace ravelind
