#pragma once

// The editing screen: the photo with the canvas of text and artwork elements over it.
//
// A least form for now: it shows the photo it was given. The finished screen keeps this interface.

#include "app/TSNLayoutViewController.h"
#include "platform/gfx/Image.h"

#include <memory>

class TSNEditorViewController : public TSNLayoutViewController {
public:
    static std::shared_ptr<TSNEditorViewController> make();

    /// editImage: the photo to edit; a null image is ignored.
    void editImage(const gfx::Image& image);
    const gfx::Image& imageToEdit() const { return m_imageToEdit; }

    void loadView() override;

private:
    gfx::Image m_imageToEdit;
};
