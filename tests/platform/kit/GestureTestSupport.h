#pragma once

// Shared pieces of the gesture tests: a visible window with synthetic fingers, a view that logs
// its touch handlers, and a recorder of recognizer actions, all writing to one log.

#include "KitTestSupport.h"

#include "platform/kit/Fingers.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace kittest {

using Log = std::vector<std::string>;

/// Logs "<name> began|moved|ended|cancelled".
class LoggingView : public kit::View {
public:
    LoggingView(const gfx::Rect& frame, std::string name, std::shared_ptr<Log> log)
        : kit::View(frame), m_name(std::move(name)), m_log(std::move(log)) {}

    void touchesBegan(const kit::TouchSet&, const kit::Event&) override { add("began"); }
    void touchesMoved(const kit::TouchSet&, const kit::Event&) override { add("moved"); }
    void touchesEnded(const kit::TouchSet&, const kit::Event&) override { add("ended"); }
    void touchesCancelled(const kit::TouchSet&, const kit::Event&) override { add("cancelled"); }

private:
    void add(const char* what) { m_log->push_back(m_name + " " + what); }

    std::string m_name;
    std::shared_ptr<Log> m_log;
};

class GestureTest : public KitTest {
protected:
    GestureTest() {
        m_window = kit::Window::make(gfx::Rect(0, 0, 400, 600));
        m_window->makeKeyAndVisible();
        runUntilIdle();
    }

    /// A logging view added to `parent` (the window when null).
    std::shared_ptr<LoggingView> addView(const gfx::Rect& frame, const std::string& name,
                                         kit::View* parent = nullptr) {
        auto view = std::make_shared<LoggingView>(frame, name, m_log);
        (parent ? parent : m_window.get())->addSubview(view);
        return view;
    }

    /// An action that logs "<name> <state>".
    kit::GestureRecognizer::Action record(const std::string& name) {
        return [log = m_log, name](kit::GestureRecognizer& recognizer) {
            log->push_back(name + " " + kit::gestureStateName(recognizer.state()));
        };
    }

    template <typename Recognizer>
    std::shared_ptr<Recognizer> attach(kit::View& view, const std::string& name) {
        auto recognizer = std::make_shared<Recognizer>(record(name));
        view.addGestureRecognizer(recognizer);
        return recognizer;
    }

    /// The log with runs of the same entry collapsed ("x changed" x5 -> "x changed").
    Log collapsed() const {
        Log out;
        for (const auto& entry : *m_log) {
            if (out.empty() || out.back() != entry) {
                out.push_back(entry);
            }
        }
        return out;
    }

    std::shared_ptr<Log> m_log = std::make_shared<Log>();
    std::shared_ptr<kit::Window> m_window;
    kit::Fingers m_fingers;
};

} // namespace kittest
