#pragma once

// A sheet of choices that slides up from the bottom of the screen over a dimmed background:
// a title, one row per choice and a Cancel row. A tap on a row takes the sheet away and then
// runs that row's handler; Cancel or a tap on the dimmed background runs the cancel
// handler. Each handler runs at most once, and only one of them per sheet.
// The activity sheet and the application chooser are built on it.

#include "platform/kit/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {
class Button;
class Label;
} // namespace kit

class VXRActionSheetController : public kit::ViewController {
public:
    static constexpr double kRowHeight = 50;
    static constexpr double kMargin = 8;

    struct Choice {
        std::string title;
        std::function<void()> handler;
    };

    static std::shared_ptr<VXRActionSheetController>
    make(std::string title, std::vector<Choice> choices, std::function<void()> cancelHandler);
    VXRActionSheetController(std::string title, std::vector<Choice> choices,
                             std::function<void()> cancelHandler);

    const std::vector<Choice>& choices() const { return m_choices; }
    /// The rows in the order of choices(), then the Cancel row (after the view loaded).
    const std::vector<std::shared_ptr<kit::Button>>& rowButtons() const { return m_rows; }
    std::shared_ptr<kit::Button> cancelButton() const { return m_cancel; }

    /// Chooses as a tap does (index into choices()); out of range is ignored.
    void choose(std::size_t index);
    void cancel();

    void loadView() override;
    void viewDidLayoutSubviews() override;

protected:
    /// Replaces the choices (before the view loads).
    void setChoices(std::vector<Choice> choices) { m_choices = std::move(choices); }
    void setCancelHandler(std::function<void()> handler) { m_cancelHandler = std::move(handler); }

private:
    void finish(std::function<void()> handler);

    std::string m_sheetTitle;
    std::vector<Choice> m_choices;
    std::function<void()> m_cancelHandler;
    bool m_finished = false;

    std::shared_ptr<kit::View> m_card;
    std::shared_ptr<kit::Label> m_titleLabel;
    std::vector<std::shared_ptr<kit::Button>> m_rows;
    std::shared_ptr<kit::Button> m_cancel;
};
