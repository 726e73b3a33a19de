#pragma once

// The crop screen through which every picked photo passes before it reaches the editor.
//
// A least form for now: it shows the image with a Done and a Back button; Done hands the image on
// unchanged to the completion, Back removes the screen. The finished screen keeps this interface.

#include "app/TSNLayoutViewController.h"
#include "platform/gfx/Image.h"

#include <functional>
#include <memory>

class PlaceholderView;

class TSNCropViewController : public TSNLayoutViewController {
public:
    using CropCompletion = std::function<void(const gfx::Image&)>;

    /// controllerWithImageToCrop: a crop screen for `image`.
    static std::shared_ptr<TSNCropViewController> controllerWithImageToCrop(const gfx::Image& image);
    explicit TSNCropViewController(gfx::Image image);

    const gfx::Image& imageToCrop() const { return m_imageToCrop; }

    /// Called with the cropped image on Done. The screen never removes itself on Done: the
    /// completion's owner moves on.
    void setCropCompletion(CropCompletion completion) { m_cropCompletion = std::move(completion); }

    void loadView() override;

    /// The Done and Back buttons' actions.
    void donePressed();
    void backPressed();

private:
    gfx::Image m_imageToCrop;
    CropCompletion m_cropCompletion;
    bool m_done = false;
};
