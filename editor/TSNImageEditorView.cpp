/*
 * Keeps the photo view in step with its adjustment model. make() subscribes to the model's redraw
 * pulse and attaches a renderer whose display view fills this view. Each true pulse passes the
 * processed recipe to renderImage, which refits the frame constraints when the picture's ratio
 * changes and hands the recipe to the renderer at the model's screen scale.
 */
#include "editor/TSNImageEditorView.h"

#include "platform/kit/ConstraintMaker.h"
#include "platform/kit/ViewAnimation.h"

#include <cmath>

std::shared_ptr<TSNImageEditorView> TSNImageEditorView::make() {
    // These steps run after construction because both pass sharedView() on.
    auto view = std::make_shared<TSNImageEditorView>();
    view->subscribeToModel();
    view->setupImageRender();
    return view;
}

TSNImageEditorView::TSNImageEditorView() : m_imageEditor(TSNImageEditor::make()) {
    setClipsToBounds(true);
}

TSNImageEditorView::~TSNImageEditorView() {
    m_processedImageDisposable.dispose();
}

void TSNImageEditorView::subscribeToModel() {
    std::weak_ptr<TSNImageEditorView> weakSelf =
        std::static_pointer_cast<TSNImageEditorView>(sharedView());
    // Only true pulses redraw. The weak capture keeps the subscription from holding the view
    // alive, so a pulse after the view is gone does nothing.
    m_processedImageDisposable = m_imageEditor->needDisplay().subscribe([weakSelf](bool value) {
        if (!value) {
            return;
        }
        if (const auto self = weakSelf.lock()) {
            self->renderImage(self->m_imageEditor->processedImage());
        }
    });
}

void TSNImageEditorView::setupImageRender() {
    m_imageRender = TSNImageRender::make();
    m_imageRender->presentInView(sharedView());
}

void TSNImageEditorView::presentInView(const std::shared_ptr<kit::View>& view) {
    if (view) {
        view->addSubview(sharedView());
    }
}

void TSNImageEditorView::updateImage(const gfx::Image& image) {
    m_imageEditor->resetConfigs();
    m_imageEditor->setImageToEdit(image);
    m_imageEditor->setNeedDisplay(true);
    // The second pulse goes through a weak pointer, so it does nothing if the model is gone by
    // then.
    std::weak_ptr<TSNImageEditor> weakEditor = m_imageEditor;
    base::DispatchQueue::main().after(kSecondRenderDelay, [weakEditor] {
        if (const auto editor = weakEditor.lock()) {
            editor->setNeedDisplay(true);
        }
    });
}

void TSNImageEditorView::renderImage(const imaging::Recipe& image) {
    const imaging::Extent extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) {
        return;
    }
    const double width = extent.rect().width;
    const double height = extent.rect().height;
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
        return;
    }
    // For example, a 4000 x 3000 picture gives 1.3333. A 400 x 300 frame matches it and is kept,
    // while a 300 x 300 frame differs by 0.3333 and is refitted. An empty frame is always
    // refitted, which also avoids dividing by zero.
    const double ratio = width / height;
    const gfx::Size size = bounds().size;
    const bool noFrame = !(size.width > 0) || !(size.height > 0);
    if (noFrame || std::abs(ratio - size.width / size.height) > kRatioTolerance) {
        updateFrameWithSidesRatio(ratio);
    }
    m_imageRender->renderImage(image, m_imageEditor->screenScale());
}

void TSNImageEditorView::updateFrameWithSidesRatio(double ratio) {
    const auto container = superview();
    if (!container || !std::isfinite(ratio) || !(ratio > 0)) {
        return;
    }
    const auto self = sharedView();
    // The required constraints keep the ratio and keep the frame inside the container. The
    // high-priority equalities then grow it as far as those allow, so for ratio 2 in a 400 x 400
    // container the frame is 400 x 200.
    m_frameConstraints = kit::remakeConstraints(*this, [&](kit::ConstraintMaker& make) {
        make.width().equalTo(self->heightAnchor()).multipliedBy(ratio);
        make.width().lessThanOrEqualTo(container);
        make.height().lessThanOrEqualTo(container);
        make.centerX().equalTo(container);
        make.centerY().equalTo(container).offset(-m_bottomOffset);
        make.width().equalTo(container).priority(kit::Strength::kHigh);
        make.height().equalTo(container).priority(kit::Strength::kHigh);
    });
    // The fifth entry of the returned list is kept for setBottomOffset; it is null when the list
    // is shorter.
    m_centerYConstraint = m_frameConstraints.size() > 4 ? m_frameConstraints[4] : nullptr;
    container->layoutIfNeeded();
}

void TSNImageEditorView::setBottomOffset(double offset, bool animated) {
    // The offset is stored before the superview check, so a later refit still applies it.
    m_bottomOffset = offset;
    const auto container = superview();
    if (!container) {
        return;
    }
    if (m_centerYConstraint) {
        m_centerYConstraint->setConstant(-offset);
    }
    kit::ViewAnimation::animate(animated ? 0.25 : 0.0, [container] { container->layoutIfNeeded(); });
}
