#pragma once

// Background work and the end of the process.
//
// Pool workers, serial and operation queues and own threads are never joined: a job may still
// run when the program returns from main. The exit then destroys static objects (font caches,
// registries, library state) while such a job may still be inside one of them, which reads freed
// memory or crashes. `endBackgroundWork` closes that window: called before the statics go, no
// job starts any more and the ones running are waited for. Queued jobs are kept and never run.
//
// The application calls it as `main` returns, every test program after its last test; the
// thread pool also calls it from an exit handler, the last resort for other programs (it runs
// before the statics made before the pool are destroyed, not those made after).

namespace base {

/// True once the process has begun to end background work. A job that works through a backlog
/// (samples, thumbnails) checks it between items and leaves the rest, so that the end does not
/// wait for work no one will see. Any thread.
bool backgroundWorkEnding();

/// How long the end of the process waits for jobs still running, in seconds.
inline constexpr double kBackgroundWorkExitLimit = 10.0;

/// Stops background work for the end of the process and waits up to `limitSeconds` for the jobs
/// running now. Returns true when none runs any more; false (and one log line) when some job
/// still ran at the limit. Idempotent; any thread, but meant for the main thread at the end.
bool endBackgroundWork(double limitSeconds = kBackgroundWorkExitLimit);

} // namespace base
