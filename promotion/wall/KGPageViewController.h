#pragma once

// The base of the wall's page controllers: it knows its page name and the wall, keeps a
// background picture behind its content, reloads when the wall's content update renews its page
// ("KGKitegridPageWasUpdatedNotification" for its page) and announces each appearance
// ("KGKitegridPageWasViewedNotification"), which the page observer takes as the page seen.
//
// On its own it is the empty page: its preload completes at once. Main thread.

#include "promotion/wall/KGBaseViewController.h"

#include "platform/base/Disposable.h"
#include "platform/kit/ImageView.h"

#include <memory>
#include <string>

class KGKitegridViewController;
class KGSocialAgent;

class KGPageViewController : public KGBaseViewController {
public:
    explicit KGPageViewController(std::string page);

    const std::string& kgPage() const { return m_page; }
    void setKgPage(std::string page) { m_page = std::move(page); }
    std::shared_ptr<KGKitegridViewController> kitegridController() const {
        return m_kitegridController.lock();
    }
    void setKitegridController(std::weak_ptr<KGKitegridViewController> controller) {
        m_kitegridController = std::move(controller);
    }
    gfx::Image backgroundImage() const;
    void setBackgroundImage(const gfx::Image& image);

    /// The page's content was renewed: subclasses reload, then call the base, which announces
    /// the page as viewed when it is on screen.
    virtual void pageDidUpdated();
    /// The controller that presents the wall's sheets: the delegate's answer, else the wall.
    std::shared_ptr<kit::ViewController> presentingControllerForSheets() const;

    void loadView() override;
    void viewDidLoad() override;
    void initiatePreloading() override { completePreloading(); }
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

protected:
    void postPageViewed();
    void backgroundToBack();

private:
    std::string m_page;
    std::weak_ptr<KGKitegridViewController> m_kitegridController;
    std::weak_ptr<kit::ImageView> m_backgroundImageView;
    base::ScopedDisposable m_updateObservation;
};
