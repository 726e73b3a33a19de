#pragma once

// The art panel: a back button, Add (the artworks list) and the Color, Opacity and Shadow tools
// of the artwork element being edited.
//
// This is its least form: the artworks list does not exist yet, so Add only marks its button;
// the colour, opacity and shadow tools work. The full panel keeps these names and messages.

#include "tools/TSNPanelView.h"

#include "platform/kit/Button.h"

#include <memory>
#include <vector>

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
    void setElementViewToEdit(std::shared_ptr<TSNDrawableElementView> element);

    std::shared_ptr<TSNArtPanelDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNArtPanelDelegate>& delegate) { m_delegate = delegate; }

    void setupContents() override;
    void backButtonPressed();

private:
    std::shared_ptr<TSNPanelElementView> toolElement(const char* icon, const char* title,
                                                     TSNToolFactory factory);

    std::shared_ptr<TSNArtworksProvider> m_artworksProvider;
    std::shared_ptr<TSNDrawableElementView> m_elementViewToEdit;
    std::weak_ptr<TSNArtPanelDelegate> m_delegate;
};
