#pragma once

// One page of the wall on screen: a header strip (the delegate's own, or the default header
// filled with the page's title, "Done" and the next page's name) and the page's controller below
// it, embedded once its preload completed (again after a memory warning that unloaded the
// unit's view). The unit's preload completes with its page's; a page the catalogue does not
// know has no controller, and its unit shows the header alone. The delegate's backgrounds are
// asked again before every rotation. Main thread.

#include "promotion/wall/KGBaseViewController.h"
#include "promotion/wall/KGKitegridControllerDelegate.h"

#include <memory>
#include <string>

class KGDefaultHeaderView;
class KGKitegridViewController;
class KGPageViewController;

class KGUnitViewController : public KGBaseViewController {
public:
    KGUnitViewController(std::string page, const std::shared_ptr<KGKitegridViewController>& wall);

    const std::string& page() const { return m_page; }
    /// The page's controller; null for a page the catalogue does not know.
    const std::shared_ptr<KGPageViewController>& pageController() const { return m_pageController; }
    std::shared_ptr<kit::View> headerView() const { return m_headerView.lock(); }
    std::shared_ptr<IKGKitegridControllerDelegate> delegate() const;

    void closeBackButtonTouchUpInside();
    void pageSwitchButtonTouchUpInside();

    gfx::Rect calculatePageFrame() const;

    void viewDidLoad() override;
    void initiatePreloading() override;
    void viewWillLayoutSubviews() override;

protected:
    void willTransitionToSize(gfx::Size size,
                              const std::shared_ptr<kit::TransitionCoordinator>& coordinator) override;

private:
    void setupHeader();
    void configureDefaultHeader(KGDefaultHeaderView& header);
    void addHeaderView(const std::shared_ptr<kit::View>& header);
    void adjustHeaderFrame();
    void setupUnitBackgrounds();

    std::string m_page;
    std::weak_ptr<KGKitegridViewController> m_kitegridController;
    std::shared_ptr<KGPageViewController> m_pageController;
    std::weak_ptr<kit::View> m_headerView;
};
