/*
 * Parses the command line in a single left-to-right pass into a LaunchArguments, which says
 * whether to run, show help, show the version, or fail with a message. Options are recognised only
 * until a "--". After that, and for any argument that is not an option, the argument becomes the
 * single launch URL. fileURL and deviceNames are used both by the parser and by usage.
 */
#include "app/LaunchArguments.h"

#include "platform/base/Strings.h"

#include <filesystem>
#include <system_error>

namespace {

bool looksLikeURL(std::string_view text) {
    const auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    for (const char c : text.substr(0, colon)) {
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!schemeChar) {
            return false;
        }
    }
    return true;
}

} // namespace

LaunchArguments LaunchArguments::parse(const std::vector<std::string>& arguments) {
    LaunchArguments result;
    // result is captured by reference, so the copy returned carries every field set so far, along
    // with Fail and the message.
    const auto fail = [&](std::string message) {
        result.action = Action::Fail;
        result.error = std::move(message);
        return result;
    };
    // After "--" every argument is a file, even "-x" or "--help".
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Help and version return at once and ignore the later arguments. An unknown option that
        // comes earlier still fails first: "--bogus --help" fails on --bogus.
        if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            result.action = Action::ShowHelp;
            return result;
        }
        if (!optionsEnded && argument == "--version") {
            result.action = Action::ShowVersion;
            return result;
        }
        if (!optionsEnded && argument == "--allow-loopback-http") {
            result.allowLoopbackHttp = true;
            continue;
        }
        if (!optionsEnded && (argument == "--device" || argument.starts_with("--device="))) {
            std::string name;
            if (argument == "--device") {
                // "--device" as the last argument has no name to take.
                if (i + 1 >= arguments.size()) {
                    return fail("--device needs a device name (one of: " + deviceNames() + ")");
                }
                // The next argument is taken as the name even if it starts with '-'.
                name = arguments[++i];
            } else {
                // Everything after the 9 characters of "--device=" is the name.
                name = argument.substr(std::string_view("--device=").size());
            }
            const auto profile = kit::DeviceProfile::named(name);
            if (!profile) {
                return fail("unknown device \"" + name + "\" (known devices: " + deviceNames() +
                            ")");
            }
            // A later --device replaces an earlier one.
            result.profile = *profile;
            continue;
        }
        // The size check lets a lone "-" through as a file name.
        if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return fail("unknown option " + argument);
        }
        // A second file or URL fails.
        if (result.launchURL) {
            return fail("only one file can be opened at launch");
        }
        if (argument.empty()) {
            return fail("an empty file name");
        }
        result.launchURL = looksLikeURL(argument) ? argument : fileURL(argument);
    }
    return result;
}

std::string LaunchArguments::fileURL(std::string_view path) {
    std::error_code error;
    // Made absolute against the working directory. If that fails, the path is used as given.
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) {
        absolute = std::filesystem::path(path);
    }
    const std::string normal = absolute.lexically_normal().string();
    return "file://" + base::percentEncode(normal, base::CharacterSet::urlPathAllowed());
}

// Lists the names in the order builtIn() gives them.
std::string LaunchArguments::deviceNames() {
    std::string names;
    for (const auto& profile : kit::DeviceProfile::builtIn()) {
        if (!names.empty()) {
            names += ", ";
        }
        names += profile.name;
    }
    return names;
}

std::string LaunchArguments::usage(std::string_view program) {
    std::string text = "Usage: " + std::string(program) + " [--device NAME] [FILE]\n\n";
    text += "Shows the application in a desktop window sized like the phone's screen.\n\n";
    text += "  --device NAME  the device to show: " + deviceNames() + "\n";
    text += "                 (default: " + kit::DeviceProfile::defaultProfile().name + ")\n";
    text += "  FILE           an image file (or URL) to open at launch\n";
    text += "  --allow-loopback-http\n";
    text += "                 let services on this machine answer over plain http (for the\n";
    text += "                 local test services of scripts/); all else stays https only\n";
    text += "  --version      the version and the resource folder it reads, then exit\n";
    text += "  -h, --help     this text\n\n";
    text += "The mouse is one finger; hold Alt while dragging for a second finger mirrored\n";
    text += "about the centre of the view under the mouse, kept inside that view (pinch and\n";
    text += "rotate).\n";
    return text;
}
