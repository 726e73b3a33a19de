#pragma once

// The screen shown until the application's own screens exist: the background colour of full
// screens with the application's name in the middle. Every finished tap adds one to a counter
// shown under the name, and each finger on the screen gets a dot, so input can be seen working
// (the window smoke test relies on the counter).

#include "platform/kit/View.h"

#include <map>
#include <string>

class PlaceholderView : public kit::View {
public:
    PlaceholderView(const gfx::Rect& frame, std::string name);

    int tapCount() const { return m_taps; }

    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesMoved(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) override;

private:
    void track(const kit::TouchSet& touches, bool down);

    std::string m_name;
    int m_taps = 0;
    std::map<std::uint64_t, gfx::Point> m_fingers;
};
