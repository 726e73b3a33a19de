/*
 * Builds the sheet's view in code: a dimmed full-screen root, a rounded card holding the title and
 * one row per choice, and a separate rounded Cancel row below it. Rows, Cancel and taps on the
 * root all lead into finish(), which lets only the first of them through, dismisses the sheet and
 * then runs the chosen handler. viewDidLayoutSubviews places Cancel at the bottom and the card
 * just above it, so the card grows upward with the number of choices.
 */
#include "share/VXRActionSheetController.h"

#include "platform/kit/Button.h"
#include "platform/kit/Event.h"
#include "platform/kit/Label.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/typeset/Font.h"

namespace {

class DimmingView : public kit::View {
public:
    std::function<void()> onTapOutside;
    std::weak_ptr<kit::View> card;

    // Copies the handler before calling it, so the running closure stays alive even if the call
    // replaces or clears onTapOutside.
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override {
        kit::View::touchesEnded(touches, event);
        if (onTapOutside) {
            auto handler = onTapOutside;
            handler();
        }
    }
};

} // namespace

std::shared_ptr<VXRActionSheetController>
VXRActionSheetController::make(std::string title, std::vector<Choice> choices,
                               std::function<void()> cancelHandler) {
    auto sheet = std::make_shared<VXRActionSheetController>(std::move(title), std::move(choices),
                                                            std::move(cancelHandler));
    sheet->setModalPresentationStyle(kit::ModalPresentationStyle::OverFullScreen);
    return sheet;
}

VXRActionSheetController::VXRActionSheetController(std::string title, std::vector<Choice> choices,
                                                   std::function<void()> cancelHandler)
    : m_sheetTitle(std::move(title)), m_choices(std::move(choices)),
      m_cancelHandler(std::move(cancelHandler)) {}

void VXRActionSheetController::loadView() {
    auto root = std::make_shared<DimmingView>();
    root->setBackgroundColor(gfx::Color(0, 0, 0, 0.4));
    // The closures kept by the view and the buttons hold the controller weakly; the controller
    // owns the view, so strong captures would form a cycle.
    std::weak_ptr<VXRActionSheetController> weakSelf =
        std::static_pointer_cast<VXRActionSheetController>(shared_from_this());
    root->onTapOutside = [weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->cancel();
        }
    };
    setView(root);

    m_card = kit::View::make();
    m_card->setBackgroundColor(gfx::Color(0.97, 0.97, 0.97, 1));
    m_card->layer()->setCornerRadius(12);
    m_card->setClipsToBounds(true);
    root->addSubview(m_card);

    m_titleLabel = kit::Label::make();
    m_titleLabel->setText(m_sheetTitle);
    m_titleLabel->setFont(typeset::Font::named("Roboto-Regular", 13));
    m_titleLabel->setTextColor(gfx::Color(0.45, 0.45, 0.45, 1));
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    m_card->addSubview(m_titleLabel);

    auto makeRow = [](const std::string& title, bool bold) {
        auto button = kit::Button::make();
        button->setTitle(title);
        button->setTitleColor(gfx::Color(0.0, 0.48, 1.0, 1));
        button->setTitleFont(typeset::Font::named(bold ? "Roboto-Bold" : "Roboto-Regular", 18));
        button->setBackgroundColor(gfx::Color(1, 1, 1, 1));
        return button;
    };
    // Each row's closure captures its index, and choose() looks up the handler in m_choices at tap
    // time.
    for (std::size_t i = 0; i < m_choices.size(); ++i) {
        auto row = makeRow(m_choices[i].title, false);
        row->addAction(kit::ControlEvents::TouchUpInside,
                       [weakSelf, i](kit::Control&, kit::ControlEvents) {
                           if (const auto self = weakSelf.lock()) {
                               self->choose(i);
                           }
                       });
        m_card->addSubview(row);
        m_rows.push_back(row);
    }
    m_cancel = makeRow("Cancel", true);
    m_cancel->layer()->setCornerRadius(12);
    m_cancel->setClipsToBounds(true);
    m_cancel->addAction(kit::ControlEvents::TouchUpInside,
                        [weakSelf](kit::Control&, kit::ControlEvents) {
                            if (const auto self = weakSelf.lock()) {
                                self->cancel();
                            }
                        });
    root->addSubview(m_cancel);
    // Cancel goes last in m_rows, after the choice rows, so m_rows[i] for i below m_choices.size()
    // is a choice row.
    m_rows.push_back(m_cancel);
}

void VXRActionSheetController::viewDidLayoutSubviews() {
    kit::ViewController::viewDidLayoutSubviews();
    const auto bounds = view()->bounds();
    // Example: a 375 by 667 view with a title and two choices gives width 359 and card height 36 +
    // 2 × 50 = 136, with Cancel at y 609 and the card at y 465.
    const double width = bounds.size.width - 2 * kMargin;
    const double titleHeight = m_sheetTitle.empty() ? 0 : 36;
    const double cardHeight = titleHeight + static_cast<double>(m_choices.size()) * kRowHeight;
    const double cancelTop = bounds.size.height - kMargin - kRowHeight;
    m_cancel->setFrame(gfx::Rect(kMargin, cancelTop, width, kRowHeight));
    m_card->setFrame(gfx::Rect(kMargin, cancelTop - kMargin - cardHeight, width, cardHeight));
    m_titleLabel->setFrame(gfx::Rect(0, 0, width, titleHeight));
    for (std::size_t i = 0; i < m_choices.size(); ++i) {
        // Each row starts 0.5 below its slot and is 0.5 shorter, so a hairline of the gray card
        // background shows between rows as a separator.
        m_rows[i]->setFrame(gfx::Rect(0, titleHeight + static_cast<double>(i) * kRowHeight + 0.5,
                                      width, kRowHeight - 0.5));
    }
}

void VXRActionSheetController::choose(std::size_t index) {
    // An out-of-range index returns before finish(), so the sheet stays open and can still be
    // chosen or cancelled.
    if (index >= m_choices.size()) {
        return;
    }
    finish(m_choices[index].handler);
}

void VXRActionSheetController::cancel() { finish(m_cancelHandler); }

void VXRActionSheetController::finish(std::function<void()> handler) {
    // Only the first choice or cancel gets through; later taps, such as during the dismissal
    // animation, do nothing.
    if (m_finished) {
        return;
    }
    m_finished = true;
    // The strong reference keeps the controller alive until the handler has run after dismissal.
    auto self = shared_from_this();
    auto run = [self, handler = std::move(handler)] {
        if (handler) {
            handler();
        }
    };
    // With a presenter, the handler waits for the animated dismissal to finish; without one, it
    // runs at once.
    if (const auto presenter = presentingViewController()) {
        presenter->dismissViewController(true, run);
    } else {
        run();
    }
}
