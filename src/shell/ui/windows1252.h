// Text sent to the chip and read from sample files is Windows-1252; the widgets
// hold QString. One table converts both ways (0x80-0x9F differ from Latin-1).
#pragma once

#include <QString>
#include <string>

namespace hostdeck {

// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in the code page; they
// become the C1 control of the same value, so every byte survives a round trip.
QString FromWindows1252(const std::string& bytes);

// Characters outside the code page become '?'.
std::string ToWindows1252(const QString& text);

}  // namespace hostdeck
