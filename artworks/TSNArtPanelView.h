#pragma once

// The art panel: a back button, Add (the artworks list) and the Color, Opacity and Shadow tools
// of the artwork element being edited. A pick in the artworks list closes the list and goes to
// the delegate, which adds the artwork to the canvas.

#include "tools/TSNPanelView.h"

#include <memory>

class TSNArtPanelView;
class TSNArtworksProvider;
class TSNDrawableElementView;
class TSNSVGArtwork;

class TSNArtPanelDelegate {
public:
    virtual ~TSNArtPanelDelegate() = default;
    virtual void artPanelDidAddArtwork(TSNArtPanelView& panel,
                                       const std::shared_ptr<TSNSVGArtwork>& artwork) = 0;
    virtual void artPanelBackPressed(TSNArtPanelView& panel) = 0;
};

class TSNArtPanelView : public TSNPanelView {
public:
    explicit TSNArtPanelView(std::shared_ptr<TSNArtworksProvider> artworksProvider);

    const std::shared_ptr<TSNArtworksProvider>& artworksProvider() const { return m_artworksProvider; }
    const std::shared_ptr<TSNDrawableElementView>& elementViewToEdit() const {
        return m_elementViewToEdit;
    }
    /// Stores the element and re-targets the open tool to it.
    void setElementViewToEdit(std::shared_ptr<TSNDrawableElementView> element);

    std::shared_ptr<TSNArtPanelDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNArtPanelDelegate>& delegate) { m_delegate = delegate; }

    void setupContents() override;
    void backButtonPressed();

private:
    std::shared_ptr<TSNPanelElementView> addPanelElement();
    void addPanelElementChanged(TSNPanelElementView& button);

    std::shared_ptr<TSNArtworksProvider> m_artworksProvider;
    std::shared_ptr<TSNDrawableElementView> m_elementViewToEdit;
    std::weak_ptr<TSNArtPanelDelegate> m_delegate;
};
