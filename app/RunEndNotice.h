#pragma once

#include <QString>
#include <Qt>

struct RunChoices;
struct RunReport;

// What the desktop notification at the end of a run says and offers, and whether it is sent at all.
namespace RunEndNotice {

inline constexpr auto kSummary = "Conversion finished";
inline constexpr auto kOpenFolder = "Open Folder";
// The final message's button beside OK.
inline constexpr auto kOpenOutputFolder = "Open Output Folder";

// Only a user looking elsewhere needs telling: the window is not the active one, or is minimised.
bool wanted(bool windowActive, Qt::WindowStates states);

// "3 archives converted. 1 could not be converted."
QString body(int converted, int notConverted);

// Where the user looks for the results: the chosen output folder when results go there, else the folder of
// the first ZIP written, else that of the first source; empty when the run reached no row.
QString folder(const RunChoices& choices, const RunReport& report);

} // namespace RunEndNotice
