#pragma once

// The controller of the in-app message's full-window view (NQ3BannerView): a tap on the banner
// reports a trigger to the delegate, a tap on the cross a cancel. Its status bar and supported
// orientations are those of VXRModestViewController for its master orientation (portrait and
// upside down, mask 6, unless it is a landscape one). The messages client makes it,
// presents it over the top-most screen and ends the show with hideAnimatedWithCompletion.
// Main thread.

#include "platform/kit/GestureRecognizer.h"
#include "promotion/messages/NQ3BannerView.h"
#include "ui/VXRModestViewController.h"

#include <functional>
#include <memory>

class NQ3BannerViewController;

/// Both methods optional (the defaults do nothing).
class INQ3BannerViewControllerDelegate {
public:
    virtual ~INQ3BannerViewControllerDelegate() = default;
    virtual void bannerViewControllerDidTrigger(NQ3BannerViewController& controller) {
        static_cast<void>(controller);
    }
    virtual void bannerViewControllerDidCancel(NQ3BannerViewController& controller) {
        static_cast<void>(controller);
    }
};

class NQ3BannerViewController : public VXRModestViewController {
public:
    static std::shared_ptr<NQ3BannerViewController> make();

    NQ3BannerView& bannerView();

    void setDelegate(const std::shared_ptr<INQ3BannerViewControllerDelegate>& delegate) {
        m_delegate = delegate;
    }

    /// Stores the orientation as the base does (its supported orientations) and hands it to the
    /// view.
    void setMasterOrientation(std::int64_t orientation);
    void setImage(gfx::Image image) { bannerView().setImage(std::move(image)); }
    gfx::Image image() { return bannerView().image(); }
    void setIsImageLandscape(bool landscape) { bannerView().setIsImageLandscape(landscape); }
    bool isImageLandscape() { return bannerView().isImageLandscape(); }
    void setHideCloseButton(bool hidden) { bannerView().setHideCloseButton(hidden); }
    bool hideCloseButton() { return bannerView().hideCloseButton(); }
    void setDisplaySize(gfx::Size size) { bannerView().setDisplaySize(size); }
    gfx::Size displaySize() { return bannerView().displaySize(); }

    void hideAnimatedWithCompletion(std::function<void()> completion);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    /// The banner takes the keys while it shows; the responder it took them from gets them back.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

    /// The actions (also what the tap and the cross send).
    void bannerTap();
    void closeTap();

private:
    std::weak_ptr<INQ3BannerViewControllerDelegate> m_delegate;
    std::shared_ptr<kit::GestureRecognizerDelegateFunctions> m_tapDelegate;
    std::weak_ptr<kit::Responder> m_previousFirstResponder;
    bool m_hadKeys = false;
};
