#pragma once

// The first screen of a launch while photo access is undecided: it greets the user, explains why
// the photos are needed and offers "Sure". The first tap opens room in the middle of the screen
// and asks for access; once the question has been answered the parts move back, the answer is
// reported and the photo roll of album 0 fades in over the screen; then notification
// registration starts and, when access was granted, the in-app messages.
//
// When access has been decided elsewhere before "Sure" (the permissions screen, another
// instance), no end-of-request notification comes: the screen answers from the status at hand.

#include "app/TSNLayoutViewController.h"
#include "platform/base/Disposable.h"
#include "platform/kit/LayoutConstraint.h"

#include <memory>
#include <vector>

namespace kit {
class Button;
class ImageView;
class Label;
} // namespace kit

class TSNAccessLibraryViewController : public TSNLayoutViewController {
public:
    static constexpr double kSlideDuration = 0.25;

    /// init.
    static std::shared_ptr<TSNAccessLibraryViewController> make();

    /// 78.5 points on the pad, 75.5 otherwise.
    static double slideDistance();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    /// The "Sure" button's action: slides the parts apart, then asks for access. Once.
    void onSure();
    /// The same as onSure (what code and tests call).
    void allowAccessPressed() { onSure(); }
    /// Handler of the end of the access request (any thread): update on the main queue.
    void updatePhotosNotification();
    /// The question has been answered (main thread): see the header comment. Once.
    void update();

    bool isBlockSure() const { return m_isBlockSure; }
    const std::shared_ptr<kit::Button>& sureButton() const { return m_sureButton; }
    const std::shared_ptr<kit::ImageView>& imageView() const { return m_imageView; }
    /// The gap between the band and the button, and between the prompt and the band.
    double sureGap() const;
    double descriptionGap() const;

private:
    std::shared_ptr<TSNAccessLibraryViewController> self();

    base::DisposeBag m_disposeBag;
    bool m_isBlockSure = false;
    bool m_updated = false;
    std::shared_ptr<kit::ImageView> m_imageView;
    std::shared_ptr<kit::Button> m_sureButton;
    std::vector<std::shared_ptr<kit::LayoutConstraint>> m_sureVConstraints;
    std::vector<std::shared_ptr<kit::LayoutConstraint>> m_descrVConstraint;
};
