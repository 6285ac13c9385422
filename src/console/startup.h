#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "console/consolecommands.h"
#include "console/headlessplayer.h"
#include "launch/commandline.h"

class SingleInstance;
class Station;
class TextVoice;

/// The steps every start of either program takes before it plays: what the command line says,
/// which folder, and the commands that only print.
namespace Startup {

/// Prints what a finished start says (help, the version, a wrong option) to standard output
/// or standard error; its exit status.
int finish(const LaunchRequest &request);

/// The folder of this start's files, chosen (DataFolder::choose), created when missing and made
/// the working folder, so that a schedule's relative music paths are found beside it however
/// the program was started (a menu, a service, a shell elsewhere). An application object must
/// exist. Nothing, with the reason in `why`, when it cannot be made.
std::optional<QString> enterDataFolder(const LaunchRequest &request, const Edition &edition,
                                       QString *why);

/// Runs --check or --today and returns the exit status.
int runCommand(const LaunchRequest &request, const Edition &edition, const QString &folder);

/// A start that needs no window (--check, --today, --headless) from beginning to end: the
/// application object without a display, the folder, the command or the one instance of the
/// folder and its station played headless, its spoken rows read with `voice` (none: they
/// cannot be read); the exit status.
int runWithoutWindow(int argc, char *argv[], const LaunchRequest &request, const Edition &edition,
                     std::shared_ptr<TextVoice> voice = nullptr);

/// --alert and --alert-stop: hands the request to the player running on the folder, prints its
/// answer; 0 when done, 1 when refused, 2 when no player runs there.
int askRunningPlayer(const LaunchRequest &request, const Edition &edition);

/// The running instance answers a later start's --alert and --alert-stop on its station.
void answerRequests(SingleInstance &instance, Station &station);

/// Plays the station headless until a termination signal; the exit status.
int play(Station &station);

/// A line on standard error at once, as the headless player logs (the journal under systemd).
void logLine(const QString &line);

}  // namespace Startup
