// QString <-> Windows-1252 bytes for the widgets, over the core's one table
// (link/windows1252.h).
#pragma once

#include <QString>
#include <string>

namespace hostdeck {

// Every byte maps to one character (unassigned bytes to their C1 control).
QString FromWindows1252(const std::string& bytes);

// Characters outside the code page become '?'.
std::string ToWindows1252(const QString& text);

}  // namespace hostdeck
