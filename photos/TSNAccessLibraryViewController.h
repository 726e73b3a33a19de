#pragma once

// The screen shown at launch while photo access is undecided. Its button asks for access (the
// application delegate's activateLibrary); once the question has been answered it reports the
// answer, hands over to a photo roll of album 0 with the container's fade, starts notification
// registration and, when access was granted, the in-app messages.
//
// A plain stand-in for the finished access screen: a title, a line of text and the button.

#include "app/TSNLayoutViewController.h"
#include "platform/base/Disposable.h"

#include <memory>

class PlaceholderView;

class TSNAccessLibraryViewController : public TSNLayoutViewController {
public:
    /// init.
    static std::shared_ptr<TSNAccessLibraryViewController> make();

    void loadView() override;
    void viewDidLoad() override;

    /// The button: asks for photo access.
    void allowAccessPressed();
    /// The question has been answered (main thread): see the header comment. Once.
    void authorizationDidEnd();

    std::shared_ptr<PlaceholderView> contentView() const;

private:
    base::DisposeBag m_disposeBag;
    bool m_ended = false;
};
