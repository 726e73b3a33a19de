#pragma once

// The text panel: a back button, Add, and the Font, Align, Color, Opacity and Shadow buttons,
// each opening its tool on the text element being edited. An open tool follows the element the
// user activates on the canvas.

#include "tools/TSNPanelView.h"

#include "content/TSNFont.h"
#include "platform/kit/Button.h"

#include <memory>
#include <vector>

class TSNDrawableElementView;
class TSNTextPanelView;

class TSNTextPanelDelegate {
public:
    virtual ~TSNTextPanelDelegate() = default;
    virtual void textPanelAddPressed(TSNTextPanelView& panel) = 0;
    virtual void textPanelBackPressed(TSNTextPanelView& panel) = 0;
};

class TSNTextPanelView : public TSNPanelView {
public:
    /// A second press of Add this soon after the press that added a text (a double click) adds
    /// nothing: the second text would lie exactly on the first, where nobody can see it. The
    /// presses are timed by when they were made (their touches' input times).
    static constexpr double kAddRepeatInterval = 0.5;

    explicit TSNTextPanelView(std::shared_ptr<TSNFontsCollection> fontsCollection);

    const std::shared_ptr<TSNFontsCollection>& fontsCollection() const { return m_fontsCollection; }
    const std::shared_ptr<TSNDrawableElementView>& elementViewToEdit() const {
        return m_elementViewToEdit;
    }
    /// Stores the element and re-targets the open tool to it.
    void setElementViewToEdit(std::shared_ptr<TSNDrawableElementView> element);

    std::shared_ptr<TSNTextPanelDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TSNTextPanelDelegate>& delegate) { m_delegate = delegate; }

    void setupContents() override;
    std::vector<std::shared_ptr<kit::View>> textPanelElements();
    std::shared_ptr<kit::Button> backButton();
    std::shared_ptr<TSNPanelElementView> addPanelElement();
    std::shared_ptr<TSNPanelElementView> fontPanelElement();
    void backButtonPressed();

private:
    std::shared_ptr<TSNPanelElementView> toolElement(const char* icon, const char* title,
                                                     TSNToolFactory factory);

    std::shared_ptr<TSNFontsCollection> m_fontsCollection;
    std::shared_ptr<TSNDrawableElementView> m_elementViewToEdit;
    std::weak_ptr<TSNTextPanelDelegate> m_delegate;
    double m_lastAddTime = -1;
};
