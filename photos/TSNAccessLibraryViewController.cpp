#include "photos/TSNAccessLibraryViewController.h"

#include "analytics/TSNStats.h"
#include "app/PlaceholderView.h"
#include "app/TSNAppDelegate.h"
#include "app/TSNNavigationChildController.h"
#include "photos/TSNSelectImageViewController.h"
#include "photos/VXRPhotoLibrary.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/Localization.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/Screen.h"
#include "promotion/messages/TSNNotecastManager.h"

std::shared_ptr<TSNAccessLibraryViewController> TSNAccessLibraryViewController::make() {
    return std::make_shared<TSNAccessLibraryViewController>();
}

void TSNAccessLibraryViewController::loadView() {
    auto content = std::make_shared<PlaceholderView>(kit::Screen::main().bounds());
    content->setTitle(base::localized("Your Photos"));
    content->setLines({base::localized("Allow access to your photos"),
                       base::localized("to add captions to them.")});
    std::weak_ptr<TSNAccessLibraryViewController> weakSelf =
        std::static_pointer_cast<TSNAccessLibraryViewController>(shared_from_this());
    content->setButton(base::localized("Allow Access"), [weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->allowAccessPressed();
        }
    });
    setView(content);
}

void TSNAccessLibraryViewController::viewDidLoad() {
    TSNLayoutViewController::viewDidLoad();
    std::weak_ptr<TSNAccessLibraryViewController> weakSelf =
        std::static_pointer_cast<TSNAccessLibraryViewController>(shared_from_this());
    // Posted on the answering thread: the work belongs to the main thread.
    m_disposeBag.add(base::NotificationCenter::defaultCenter().observe(
        VXRPhotosDidEndAuthorizationNotification, nullptr, [weakSelf](const base::Notification&) {
            base::DispatchQueue::main().async([weakSelf] {
                if (const auto self = weakSelf.lock()) {
                    self->authorizationDidEnd();
                }
            });
        }));
}

std::shared_ptr<PlaceholderView> TSNAccessLibraryViewController::contentView() const {
    return std::dynamic_pointer_cast<PlaceholderView>(viewIfLoaded());
}

void TSNAccessLibraryViewController::allowAccessPressed() {
    if (const auto delegate = TSNAppDelegate::shared()) {
        delegate->activateLibrary();
    }
}

void TSNAccessLibraryViewController::authorizationDidEnd() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    const auto keep = shared_from_this();
    const bool granted = VXRPhotoLibrary::hasPhotosPermission();
    TSNStats::logPhotoLibraryPermissionWithAccess(granted);
    if (const auto container =
            std::dynamic_pointer_cast<TSNNavigationChildController>(navigationController())) {
        container->setChildViewControllerDefaultTransition(TSNSelectImageViewController::make(0));
    }
    if (const auto delegate = TSNAppDelegate::shared()) {
        delegate->activateFirebase();
    }
    if (granted) {
        TSNNotecastManager::instance().start();
    }
}
