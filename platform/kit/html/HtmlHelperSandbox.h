#pragma once

// The confinement of a page helper (tessivane-html's children): where it runs, what it may
// reach, and the environment it starts with.
//
// STUB: the least that keeps the launcher working (a plain fork, descriptors closed, a short
// list of variables kept); the confinement module replaces it.

#include <sys/types.h>

#include <span>
#include <string>
#include <vector>

namespace kit {

/// What a helper's confinement achieved.
struct HtmlConfinement {
    bool userNamespace = false, networkNamespace = false, pidNamespace = false;
    int landlockAbi = 0;
    bool noCapabilities = false, seccomp = false;
    std::string failure;
    std::string describe() const;
};

/// Like fork(), in new user/net/pid namespaces where allowed; 0 in the child, pid in the parent,
/// -1 on failure. Works from a multithreaded parent.
pid_t forkHtmlHelperChild(HtmlConfinement& confinement);
/// In the child before reading its first untrusted byte: closes all descriptors but 0,1,2 and
/// keepFds, limits, capabilities, Landlock, seccomp. False (failure set) if a required step failed:
/// then the child must not serve (exit with a status the application reports as a refusal).
bool confineHtmlHelper(std::span<const int> keepFds, HtmlConfinement& confinement);
/// The helper's environment: a minimal one made from the application's.
std::vector<std::string> htmlHelperEnvironment(const std::vector<std::string>& appEnvironment);

} // namespace kit
