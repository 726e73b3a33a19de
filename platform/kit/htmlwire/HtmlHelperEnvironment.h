#pragma once

// The environment the page helper launcher starts with, and so every helper it forks: the
// application makes it of its own (htmlhost/HtmlLauncherClient.h), and the helper runs
// confined within it (html/sandbox/HtmlHelperSandbox.h). Any thread; nothing is shared.

#include <string>
#include <vector>

namespace kit {

/// The environment a helper starts with, from the application's ("NAME=value" each): what
/// fontconfig and Pango read to find the same fonts and language as the application (HOME for
/// fontconfig's user folders, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME, FONTCONFIG_*, the
/// locale variables), and in sanitized builds the sanitizers' options; nothing else (no
/// DISPLAY, session bus, runtime folder, tokens or PATH).
std::vector<std::string> htmlHelperEnvironment(const std::vector<std::string>& appEnvironment);

} // namespace kit
