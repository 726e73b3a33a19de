#pragma once

namespace base {

/// Priority of a global queue, and the lane a serial queue's or operation queue's tasks run in.
enum class QueuePriority { High, Default, Low, Background };

} // namespace base
