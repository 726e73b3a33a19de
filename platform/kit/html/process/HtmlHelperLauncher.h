#pragma once

// The page helper launcher (tessivane-html --launcher --fd N), the process every page's helper
// is forked from, so that a page never waits for a program to start and set up its fonts. The
// application starts it once (with an argument vector and the minimal environment of
// htmlHelperEnvironment) and speaks HtmlLauncherProtocol.h with it on descriptor N.
//
// It sets up the fonts, the text system, the glyph masks and the code a page runs once
// (warmHtmlPageServer), says it is ready, then for each StartHelper forks a helper that shares
// all of that copy-on-write. The helper keeps nothing of the launcher's but its own socket:
// it closes the rest, takes the limits of HtmlHelperLimits.h for itself (death with the
// launcher, the memory budget over what it holds now, the processor budgets), is confined
// (HtmlHelperSandbox.h) before it reads a byte of the page, and serves that one page on its
// socket as a helper does (HtmlPageServer.h: Ready, then the page protocol). A helper that
// cannot be confined does not serve: it ends with kExitNotConfined (HtmlHelperLimits.h).
//
// The launcher reaps every helper it started and tells the application how each ended (its exit
// code, or the signal), as the application can wait only for its own children; the application
// names a helper by the request that started it, and the launcher signals only a helper it has
// not reaped (the application's EndHelper, its own watch), whose pid is certainly still that
// helper's. It also watches each helper's processor clock (every 5 ms while one may run a
// request, every 25 ms while all wait), where code run in a helper cannot reach it, against an
// allowance only the application moves: its start's before its first request (kHtmlStartSeconds,
// or what the application asks), then, with each GrantHelper the application sends just before
// it sends the helper a request, what the helper had taken (or its allowance, when less) plus
// its idle allowance (kHtmlIdleSeconds, or what the application asks) plus
// kHtmlWatchRequestFactor times the request's budget; and with each HelperAnswered, once the
// application has the request's whole answer, what the helper had taken plus its idle allowance
// at most (htmlwire/HtmlLimits.h). One past its allowance is ended (SIGKILL), reported as out
// of time: a request costs at most 1.25 times its budget plus the idle allowance, and a helper
// that spins once its request is answered at most the idle allowance. Its standard input and
// output are /dev/null (and its standard error, outside sanitized builds), and it keeps no
// descriptor of the application's but its socket. A start request naming a program to play the
// helper is taken only in builds with tests; elsewhere it is refused (EPERM). It ends when the
// application closes the socket, and dies with the application; its helpers die with it.
//
// Single-threaded where it matters: it forks from its main thread, after the warm-up is done,
// so that no lock of the libraries it set up is held by a thread the helper does not have.

namespace kit {

/// Serves the application on `fd` until it closes the socket; the process's exit status.
/// `logConfinement`: the first helper logs what confines it.
int serveHtmlHelperLauncher(int fd, bool logConfinement);

} // namespace kit
