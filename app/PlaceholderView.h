#pragma once

// The content of a screen that stands in for one still to be built: the background of full
// screens, a title, a few lines of text, an optional picture and an optional button. The button
// lights up while a finger is on it and runs its action when the finger leaves it inside, so a
// click visibly does something.

#include "platform/gfx/Image.h"
#include "platform/kit/View.h"

#include <functional>
#include <string>
#include <vector>

class PlaceholderView : public kit::View {
public:
    static constexpr double kButtonWidth = 220;
    static constexpr double kButtonHeight = 50;

    explicit PlaceholderView(const gfx::Rect& frame = {});

    void setTitle(std::string title);
    const std::string& title() const { return m_title; }
    void setLines(std::vector<std::string> lines);
    const std::vector<std::string>& lines() const { return m_lines; }
    /// The picture, fitted into the lower part of the screen; a null image shows none.
    void setImage(gfx::Image image);
    /// A button in the middle of the screen; an empty title removes it.
    void setButton(std::string title, std::function<void()> action);
    const std::string& buttonTitle() const { return m_buttonTitle; }
    bool isButtonHighlighted() const { return m_highlighted; }
    /// The button's frame in the view's coordinates.
    gfx::Rect buttonFrame() const;

    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override;
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesMoved(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::TouchSet& touches, const kit::Event& event) override;

private:
    bool insideButton(const kit::TouchSet& touches) const;
    void setHighlighted(bool highlighted);

    std::string m_title;
    std::vector<std::string> m_lines;
    gfx::Image m_image;
    std::string m_buttonTitle;
    std::function<void()> m_action;
    bool m_tracking = false;
    bool m_highlighted = false;
};
