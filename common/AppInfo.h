#pragma once

#include "Version.h"

#include <QString>

namespace AppInfo {

inline constexpr auto kProductName = "Ferrowick Quandel";
inline constexpr auto kVersion = FQ_VERSION;
inline constexpr auto kSettingsApplication = "Brakvel";
inline constexpr auto kSettingsSection = "Ferrowick Quandel";
inline constexpr auto kSupportEmail = "support@brakvel.example";
inline constexpr auto kHomePage = "https://www.brakvel.example/";
inline constexpr auto kContactPage = "https://www.brakvel.example/contact";

// The product name without its last word, shortened further while longer than 40 characters.
QString deriveApplicationTitle(const QString& productName);

// The title of message boxes that give none of their own; set at start-up.
QString applicationTitle();
void setApplicationTitle(const QString& title);

} // namespace AppInfo
