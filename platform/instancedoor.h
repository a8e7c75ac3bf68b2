// The running desktop program's door for a second start on the same settings: a local socket in
// the user's runtime directory, named after the settings directory. The second program knocks,
// the first shows its window and answers, and the second ends: what a click on the menu entry of a
// program already running does on a desktop. The door is a convenience beside the lock
// (platform/instancelock.h), which alone decides who runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sonavix {

// Where the door of the program on `settingsdir` is: "sonavix-<hash of the directory's path>" in
// `runtimedir` (XDG_RUNTIME_DIR). Empty when there is no runtime directory fit for it (not set,
// relative, not a directory of this user's that only this user can enter) or the path would not
// fit a socket's address.
std::filesystem::path instancedoor(const std::filesystem::path& settingsdir,
                                   std::string_view runtimedir);

// The first program's answer to a knock: the one word the second sends and the one it awaits.
inline constexpr std::string_view doorknock = "show\n";
inline constexpr std::string_view dooranswer = "shown\n";

// The running program's end: a listening socket at `door` (non-blocking, closed on exec), made
// without access for anyone but the user, in place of a socket a killed program left there (the
// caller holds the settings directory's lock, so no live program listens at it). The descriptor,
// or -1 with `error` said.
int opendoor(const std::filesystem::path& door, std::string& error);

// Knocks at `door` and waits up to `timeoutms` for the answer: true when the program there said it
// shows its window; false when nobody listens (a program killed leaves its socket behind) or it
// did not answer in time.
bool knock(const std::filesystem::path& door, int timeoutms);

}  // namespace sonavix
